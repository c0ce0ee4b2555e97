/*
 * Turns a folder into a sorted list of recordings for display. The extension decides whether a
 * file is listed and under which category; its metadata and name fill the item, and a recording's
 * header, when readable, replaces the label. Problems are handled quietly: a file that cannot be
 * examined is left out, and a scan that breaks off keeps what it had found.
 */
#include "app/records/recordings_list.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "session/record/recording.hpp"

namespace calv {

std::string_view file_extension(std::string_view name) {
  // "a.tar.log" gives "log", while ".enr" gives nothing because its dot comes first. Case is kept,
  // so "x.LOG" is not recognised by scan_recordings.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool scan_recordings(const std::filesystem::path& entry, RecordingItem& item) {
  const std::string name = entry.filename().string();
  const std::string_view ext = file_extension(name);
  // Views a string literal, so the item can keep it after this function returns.
  std::string_view category;
  if (ext == "enr") {
    category = "Terminal";
  } else if (ext == "mkv") {
    category = "Vidéo";
  } else if (ext == "log") {
    category = "Texte";
  } else {
    return false;
  }
  struct stat st {};
  // The item is written from here on, so a false return leaves it untouched. stat follows symbolic
  // links: size and time are those of the target.
  if (::stat(entry.c_str(), &st) != 0) return false;
  item.path = entry;
  item.size = static_cast<std::uint64_t>(st.st_size);
  item.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  item.category = category;
  // The stem without the time stamp its name starts with, "_" read as spaces.
  const std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size() - 1);
  std::string label(stem);
  // Drops the first 20 bytes if the cut falls on a character boundary; a UTF-8 continuation byte
  // at that place keeps the whole stem. Shorter stems also stay whole, and one of exactly 20 bytes
  // gives an empty label.
  if (stem.size() == 20 || (stem.size() > 20 && (static_cast<unsigned char>(stem[20]) & 0xC0) != 0x80))
    label = std::string(stem.substr(20));
  std::replace(label.begin(), label.end(), '_', ' ');
  item.label = std::move(label);
  if (ext == "enr") {
    // Without a readable header the item stays listed, with the label from its file name and the
    // "Terminal" category.
    if (auto h = read_header_line(entry, 65536)) {
      item.label = fmt::format("{} \u2014 {}", h->name, h->target);
      if (h->kind == "image") item.category = "Images";
    }
  }
  return true;
}

std::vector<RecordingItem> show_recordings_list(const std::filesystem::path& folder) {
  std::vector<RecordingItem> items;
  std::error_code ec;
  // The error-code forms are used here and in the loop so that a missing or unreadable folder does
  // not throw.
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return items;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    RecordingItem item;
    if (scan_recordings(it->path(), item)) items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const RecordingItem& a, const RecordingItem& b) { return a.modified_ns > b.modified_ns; });
  return items;
}

std::string recording_size_text(std::uint64_t bytes) {
  // Rounds up, so 1 byte shows as "1 Ko" and 1025 bytes as "2 Ko"; 1572864 bytes show as "1.5 Mo".
  if (bytes < 1'048'576) return fmt::format("{} Ko", (bytes + 1023) / 1024);
  return fmt::format("{:.1f} Mo", static_cast<double>(bytes) / 1'048'576.0);
}

}  // namespace calv

// What sessions leave in the log folder, as the recordings dialog lists it: recordings
// (.enr), videos (.mkv) and text logs (.log), newest first, labelled from their names or,
// for recordings, from their header line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace calv {

struct RecordingItem {
  std::filesystem::path path;
  std::string label;
  std::int64_t modified_ns = 0;  // modification time, ns since 1970 UTC
  std::string_view category;     // "Texte", "Terminal", "Vidéo" or "Images"
  std::uint64_t size = 0;
};

// The text after the last "." of the name; empty for a name whose only "." is its first
// character, or without a ".".
std::string_view file_extension(std::string_view name);

// One directory entry as an item; false to skip it.
bool scan_recordings(const std::filesystem::path& entry, RecordingItem& item);

// The folder's items sorted by modification time, newest first (stable); an unreadable
// folder gives none.
std::vector<RecordingItem> show_recordings_list(const std::filesystem::path& folder);

// "{} Ko" rounded up under 1 MiB, else "{:.1} Mo".
std::string recording_size_text(std::uint64_t bytes);

}  // namespace calv

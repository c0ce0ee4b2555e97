// The OpenSSH client configuration: every concrete Host alias, with what its first block
// gives, read through the files the configuration includes (at most 65, each once).
#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "ext_import/import_source.hpp"
#include "ext_import/import_text.hpp"
#include "ext_import/parsers.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"

namespace calv {

namespace fs = std::filesystem;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// OpenSSH reads a "#" that begins a word outside double quotes as the start of a comment
// ("Host a b # note", "Port 4242 #c").
std::string_view without_comment(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') quoted = !quoted;
    // A "#" inside a word stays: in "Host web#1" it follows "b", so the line is returned whole.
    if (c == '#' && !quoted && (i == 0 || is_blank(line[i - 1]) || line[i - 1] == '=')) return line.substr(0, i);
  }
  return line;
}

// The views point into `text` and are valid only as long as it is. Runs of blanks give no empty
// word.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// This works on the path's text without touching the disk: "conf/./a" and "conf/a" become equal,
// so the check for files already read recognises both spellings.
fs::path normal(const fs::path& p) { return p.lexically_normal(); }

// The lines of one file: Host blocks become records (first values win), Include lines add to
// `included`.
void read_config_text(std::string_view text, ParsedSessions& out, std::unordered_map<std::string, std::size_t>& by_key,
                      std::vector<fs::path>& included) {
  // Indices of the records the current Host line created. Indices survive the growth of
  // `out.records`, where pointers would not. While the list is empty, settings apply to nothing,
  // as before the first Host line of a file.
  std::vector<std::size_t> block;
  for (std::string_view line : text_lines(text)) {
    line = trim_white(line);
    if (line.empty() || line.front() == '#') continue;
    line = trim_white(without_comment(line));
    // The keyword ends at a blank or at "=". "Port = 2222" gives the keyword "port" and the rest
    // "= 2222"; dropping the "=" leaves a blank, hence the second trim below.
    std::size_t cut = 0;
    while (cut < line.size() && !is_blank(line[cut]) && line[cut] != '=') ++cut;
    std::string keyword = ascii_lower(line.substr(0, cut));
    std::string_view arg = trim_white(line.substr(cut));
    while (!arg.empty() && arg.front() == '=') arg.remove_prefix(1);
    arg = trim_white(arg);
    while (!arg.empty() && arg.front() == '"') arg.remove_prefix(1);
    while (!arg.empty() && arg.back() == '"') arg.remove_suffix(1);

    if (keyword == "host") {
      block.clear();
      for (std::string_view pattern : words(arg)) {
        // Wildcard and negated patterns name no single machine, so they create no record. A block
        // made only of them leaves `block` empty and its settings unused.
        if (pattern.find_first_of("*?!") != std::string_view::npos) continue;
        std::string key = to_lower_full(pattern);
        // `by_key` is shared by all the files of one import, so an alias met again stays out of
        // the block and its later settings cannot alter the first record.
        if (by_key.contains(key)) continue;
        ImportRecord r = imported_entry("SSH", EntryKind::Ssh, pattern, pattern, 22, key);
        // Host and name start out equal; the "hostname" branch reads that equality as "not set
        // yet".
        r.name = std::string(pattern);
        r.host = std::string(pattern);
        // The index is taken before the record is appended, when the size is still the position
        // the record will get.
        by_key.emplace(std::move(key), out.records.size());
        block.push_back(out.records.size());
        out.records.push_back(std::move(r));
      }
    } else if (keyword == "match") {
      // Without this, the settings under a Match line would go to the Host block above it.
      block.clear();
    } else if (keyword == "include") {
      for (std::string_view word : words(arg)) {
        fs::path p = expand_home(word);
        // A relative path is resolved against ~/.ssh, not against the folder of the including
        // file.
        if (!p.is_absolute()) {
          const char* home = std::getenv("HOME");
          p = fs::path(home ? home : "") / ".ssh" / p;
        }
        std::string last = p.filename().string();
        // Only the last path component is expanded, at its first "*": "work-*.conf" splits into
        // the prefix "work-" and the suffix ".conf".
        std::size_t star = last.find('*');
        if (star == std::string::npos) {
          included.push_back(p);
          continue;
        }
        std::string prefix = last.substr(0, star);
        std::string suffix = last.substr(star + 1);
        std::vector<fs::path> matches;
        std::error_code ec;
        fs::directory_iterator it(p.parent_path(), ec);
        if (ec) continue;
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
          if (ec) break;
          std::string name = it->path().filename().string();
          std::error_code rec;
          if (!it->is_regular_file(rec) || rec) continue;
          // The length test keeps prefix and suffix from sharing characters: "ab*ba" must not
          // match "aba", which is 3 characters long where 4 are needed.
          if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
          matches.push_back(it->path());
        }
        // The order matters because the first file to name an alias decides its record.
        std::sort(matches.begin(), matches.end());
        included.insert(included.end(), matches.begin(), matches.end());
      }
    } else if (keyword == "hostname") {
      for (std::size_t i : block)
        if (out.records[i].host == out.records[i].name) out.records[i].host = std::string(arg);
    } else if (keyword == "port") {
      // An unreadable number becomes 22, which leaves the record at its default.
      std::uint16_t port = parse_u16(arg).value_or(22);
      for (std::size_t i : block)
        if (out.records[i].port == 22) out.records[i].port = port;
    } else if (keyword == "user") {
      for (std::size_t i : block)
        if (out.records[i].username.empty()) out.records[i].username = std::string(arg);
    } else if (keyword == "proxyjump") {
      // "none" is a keyword and not a host, so it must not be stored as a jump.
      if (iequals_ascii(arg, "none")) continue;
      for (std::size_t i : block)
        if (out.records[i].ssh_jump.empty()) out.records[i].ssh_jump = std::string(arg);
    } else if (keyword == "identityfile") {
      std::string key_file = expand_home(arg).string();
      for (std::size_t i : block)
        if (out.records[i].key_file.empty()) out.records[i].key_file = key_file;
    }
  }
}

}  // namespace

ParsedSessions parse_ssh_config_text(std::string_view text) {
  ParsedSessions out;
  std::unordered_map<std::string, std::size_t> by_key;
  std::vector<fs::path> included;
  read_config_text(text, out, by_key, included);
  return out;
}

// Files are read depth first from a stack, sharing `out` and `by_key`. A file's own aliases are
// recorded before those of the files it includes, wherever its Include lines stand.
ParseResult parse_ssh_config(std::string_view path) {
  const fs::path start{std::string(path)};
  std::vector<fs::path> stack{start};
  std::vector<fs::path> read;
  ParsedSessions out;
  std::unordered_map<std::string, std::size_t> by_key;  // alias lower-cased -> record

  while (!stack.empty()) {
    fs::path file = std::move(stack.back());
    stack.pop_back();
    fs::path norm = normal(file);
    // This also ends circular includes: a file that includes itself is popped a second time and
    // dropped.
    if (std::find(read.begin(), read.end(), norm) != read.end()) continue;
    if (read.size() >= kMaxSshConfigFiles) continue;
    // The file is noted before it is read, so one that cannot be opened also counts towards the
    // limit.
    read.push_back(norm);
    auto bytes = read_import_file(file.string());
    if (!bytes) {
      // Only the starting file is required; an included file that cannot be read is passed over.
      if (norm == normal(start)) return fail(std::move(bytes.error()));
      continue;
    }
    std::string text = decode_text_bom(*bytes);
    std::vector<fs::path> included;
    read_config_text(text, out, by_key, included);
    // Pushing in reverse makes the first included file the next one popped. For includes a and b,
    // b is pushed, then a, so a and whatever it includes are read before b.
    for (auto it = included.rbegin(); it != included.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

}  // namespace calv

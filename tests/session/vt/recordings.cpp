/*
 * Loads a fixed list of recordings whole into memory, in list order, and throws at the first file
 * that cannot be opened.
 */
#include "recordings.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace calv::vt_test {

std::vector<Recording> load_recordings() {
  // The oracle tests look up "infocmp_walk" by name, so renaming it breaks them.
  static const char* const names[] = {"vim",     "less",     "htop",    "mc",          "mc_acs",      "ls_color",
                                      "git_log", "man",      "bash_prompt", "infocmp_walk"};
  std::vector<Recording> out;
  for (const char* name : names) {
    const std::string path = std::string(CALV_TEST_DATA) + "/recordings/" + name + ".vt";
    // Binary mode prevents newline translation: the walk is split on exact "|\r\r\n" bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing recording " + path);
    out.push_back({name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
  }
  return out;
}

}  // namespace calv::vt_test

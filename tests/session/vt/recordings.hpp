// The recorded program output shared by the oracle tests (see recordings/record.sh).
#pragma once

#include <string>
#include <vector>

namespace calv::vt_test {

struct Recording {
  std::string name;
  std::string bytes;
};

// Every recording, read from recordings/<name>.vt next to the tests.
std::vector<Recording> load_recordings();

}  // namespace calv::vt_test

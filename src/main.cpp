// Process entry. The window (GUI shell and App) is not built yet: for now the executable
// answers --version and says that the window is missing.
#include <cstdio>
#include <string_view>

#include "askpass/askpass_helper.hpp"
#include "base/signals.hpp"

int main(int argc, char** argv) {
  calv::ignore_sigpipe();
  // Started by ssh or sftp as their askpass program: relay the prompt and end.
  if (auto code = calv::askpass_helper_main(argc, argv)) return *code;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::puts("calvanesse 0.12.4");
      return 0;
    }
  }
  std::fputs("Calvanesse : la fenêtre n'est pas encore disponible dans cette version.\n", stderr);
  return 1;
}

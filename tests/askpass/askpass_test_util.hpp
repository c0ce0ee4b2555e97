#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace calv::test {

// Connects to 127.0.0.1:port; -1 on failure.
int connect_loopback(std::uint16_t port);
void send_text(int fd, const std::string& text);
// Reads until the peer closes or `timeout_ms` passes; nullopt on time-out.
std::optional<std::string> read_until_close(int fd, int timeout_ms);

struct Run {
  int code = -1;
  std::string out;
};
// Runs this test binary with one argument and extra environment, collecting stdout.
Run run_self(const std::string& arg, const std::vector<std::pair<std::string, std::string>>& env);
// The same with another program.
Run run_program(const std::string& path, const std::string& arg,
                const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace calv::test

/*
 * Gives the sftp tests a self-removing scratch folder, small file helpers and a way to drive a
 * session. Sessions here advance only when poll() is called, so the waiting helpers all go through
 * one loop that polls, tests a condition and sleeps briefly.
 */
#include "sftp_util.hpp"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace calv::test {

TempDir::TempDir() {
  char tmpl[] = "/tmp/calv_sftp_XXXXXX";
  path = ::mkdtemp(tmpl);
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal through ec instead of throwing from a
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

Result<SftpSession> start_local_sftp() {
  return SftpSession::start({"-D", kSftpServer}, {{"LC_ALL", "C.UTF-8"}});
}

bool poll_until(SftpSession& s, const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until) {
    s.poll();
    // Tested after poll(), so even a condition that already holds costs one poll.
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool settle(SftpSession& s) {
  // An ended session also counts as settled; callers needing a live one must check that
  // separately.
  return poll_until(s, [&] { return s.ended || !s.busy(); });
}

bool wait_ended(SftpSession& s) {
  return poll_until(s, [&] { return s.ended; });
}

void write_file(const std::filesystem::path& p, const std::string& content) {
  std::ofstream f(p, std::ios::binary);
  f << content;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> listing_names(const SftpSession& s) {
  std::vector<std::string> v;
  for (const SftpEntry& e : s.listing) v.push_back(e.name);
  return v;
}

}  // namespace calv::test

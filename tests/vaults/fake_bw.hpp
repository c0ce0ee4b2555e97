// fake_bw.py installed as `bw` first on this process's PATH, in a temporary folder of its own,
// with its vault file and the log of its runs (see fake_bw.py). Set up before the test starts
// threads: it changes the process's environment.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace calv::testing {

// One run of the fake, as it saw itself.
struct BwRun {
  std::vector<std::string> args;     // without the program
  std::vector<std::string> cmdline;  // its /proc/self/cmdline
  std::vector<std::string> environ;  // its /proc/self/environ

  // The arguments before "--nointeraction", joined with spaces.
  std::string command() const {
    std::string out;
    for (const std::string& a : args) {
      if (a == "--nointeraction") break;
      out += out.empty() ? a : " " + a;
    }
    return out;
  }
  std::optional<std::string> env(std::string_view name) const {
    for (const std::string& e : environ)
      if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=') return e.substr(name.size() + 1);
    return std::nullopt;
  }
};

class FakeBw {
 public:
  // `script`: the path of fake_bw.py.
  explicit FakeBw(const std::filesystem::path& script) {
    char tmpl[] = "/tmp/calv-bw-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::copy_file(script, program());
    std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "/usr/bin:/bin";
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    ::setenv("FAKE_BW_LOG", (dir_ / "runs.jsonl").c_str(), 1);
    ::setenv("FAKE_BW_VAULT", (dir_ / "vault.json").c_str(), 1);
  }
  FakeBw(const FakeBw&) = delete;
  FakeBw& operator=(const FakeBw&) = delete;
  ~FakeBw() {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("FAKE_BW_LOG");
    ::unsetenv("FAKE_BW_VAULT");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path program() const { return dir_ / "bin" / "bw"; }
  void write_vault(const nlohmann::json& vault) const { std::ofstream(dir_ / "vault.json") << vault.dump(); }

  std::vector<BwRun> runs() const {
    std::vector<BwRun> out;
    std::ifstream in(dir_ / "runs.jsonl");
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json j = nlohmann::json::parse(line);
      out.push_back({j["args"].get<std::vector<std::string>>(), j["cmdline"].get<std::vector<std::string>>(),
                     j["environ"].get<std::vector<std::string>>()});
    }
    return out;
  }
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const BwRun& r : runs()) out.push_back(r.command());
    return out;
  }
  void forget_runs() const {
    std::error_code ec;
    std::filesystem::remove(dir_ / "runs.jsonl", ec);
  }

 private:
  std::filesystem::path dir_;
  std::string old_path_;
};

}  // namespace calv::testing

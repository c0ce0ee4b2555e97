// The vault stand-ins (fake_vault.py for HashiCorp Vault, fake_password_safe.py for
// BeyondTrust Password Safe) started on 127.0.0.1 for one test, with the requests they
// received read back from their log.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/spawn.hpp"

namespace calv::testing {

// One line of the script's log. Each optional stays empty when the log has no string for that
// header, so a header that was not logged differs from one logged as an empty string.
struct VaultRequest {
  std::string method, path, body;
  std::optional<std::string> token;   // X-Vault-Token
  std::optional<std::string> auth;    // Authorization
  std::optional<std::string> cookie;  // Cookie
};

// Owns the Python process for as long as the object lives. Requests come back through the log
// file, which requests() parses afresh on each call.
class FakeVault {
 public:
  // `config` as the script documents it; `dir` holds its files.
  FakeVault(const nlohmann::json& config, const std::filesystem::path& dir, std::string script = "fake_vault.py")
      : log_(dir / (script + ".jsonl")) {
    const std::filesystem::path conf = dir / (script + ".json");
    std::ofstream(conf) << config.dump();
    // Creates the log, or empties an old one, before the script starts, so a test that sends
    // nothing reads an empty list.
    std::ofstream(log_).flush();
    SpawnOptions o;
    o.argv = {"python3", std::string(CALV_FIXTURES) + "/../vaults/" + script, conf.string(), log_.string()};
    o.out = Stdio::pipe();
    auto child = spawn(o);
    if (!child) {
      // The ASSERT macros cannot be used in a constructor, so the failure is recorded and port_
      // stays 0.
      ADD_FAILURE() << child.error();
      return;
    }
    child_ = std::move(*child);
    // The script's first line of output is its port. Reading blocks until that line is complete,
    // so url() is usable once the constructor returns. If the script ends early the line stays
    // empty, atoi() gives 0 and the check below fails.
    std::string line;
    char c = 0;
    while (::read(child_.stdout_pipe().get(), &c, 1) == 1 && c != '\n') line += c;
    port_ = std::atoi(line.c_str());
    EXPECT_GT(port_, 0) << "the fake vault did not start";
  }
  ~FakeVault() {
    child_.kill(SIGKILL);
    (void)child_.wait();
  }
  FakeVault(const FakeVault&) = delete;
  FakeVault& operator=(const FakeVault&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<VaultRequest> requests() const {
    std::vector<VaultRequest> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      auto j = nlohmann::json::parse(line);
      VaultRequest r{j["method"], j["path"], j["body"], {}, {}, {}};
      auto text = [&](const char* name) -> std::optional<std::string> {
        auto it = j.find(name);
        // A null member must be caught here, because get<std::string>() throws on it.
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
      };
      r.token = text("token");
      r.auth = text("auth");
      r.cookie = text("cookie");
      out.push_back(std::move(r));
    }
    return out;
  }
  // "POST /v1/auth/userpass/login/alice", one per request in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const VaultRequest& r : requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  // Empties the log without restarting the process, so the cases of a loop share one server and
  // each sees its own requests.
  void clear() { std::ofstream(log_, std::ios::trunc).flush(); }

 private:
  std::filesystem::path log_;
  Child child_;
  int port_ = 0;
};

}  // namespace calv::testing

// A headless App (the dialogs' fixture) next to a real sshd on 127.0.0.1, shared by the
// tests that open SSH sessions from the App: the server lives for the whole test binary,
// frames run as the window runs them until a condition holds, and the largest number of
// prompts waiting at once is recorded along the way.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/dialogs/dialogs_fixture.hpp"
#include "support/sshd_server.hpp"

namespace calv::testing {

struct SshdAppFixture : DialogsFixture {
  static void SetUpTestSuite() { skip_reason = server.start(); }
  static void TearDownTestSuite() { server.stop(); }

  void SetUp() override {
    if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
    ASSERT_EQ(server.error, "");
    DialogsFixture::SetUp();
  }

  // An SSH entry for the test server with the host-key and authentication options in `options`.
  static Entry server_entry(std::uint64_t id, const std::string& options) {
    Entry e = entry(id, EntryKind::Ssh, "Serveur de test", std::nullopt);
    e.host = "127.0.0.1";
    e.port = server.port;
    e.username = calv::test::SshdServer::kUser;
    e.extra_args = options;
    return e;
  }

  // Frames, as the window runs them, until `done` holds (generous time-outs only catch
  // hangs). Between frames the wait lasts until something asks for the next one (a session's
  // output, a prompt from the askpass bridge, a process's end), at most a display frame.
  bool run_until(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(40)) {
    shell->waker().install(
        [this] {
          std::lock_guard lock(wake_mu);
          woken = true;
          wake_cv.notify_all();
        },
        std::thread::id());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      shell->step();
      prompts_seen = std::max(prompts_seen, app->dialogs.ask_prompts.size());
      if (done()) return true;
      if (shell->frame_due()) continue;
      std::unique_lock lock(wake_mu);
      wake_cv.wait_for(lock, std::chrono::milliseconds(16), [this] { return woken; });
      woken = false;
    }
    return done();
  }

  Session* session_of(std::uint64_t entry_id) const {
    for (const auto& s : app->sessions.sessions)
      if (s->entry_id == entry_id) return s.get();
    return nullptr;
  }
  static std::string screen(const Session* s) { return s && s->term() ? s->term()->screen().screen_text() : ""; }

  static inline calv::test::SshdServer server;
  static inline std::string skip_reason;
  std::size_t prompts_seen = 0;  // the most prompts waiting at once
  std::mutex wake_mu;
  std::condition_variable wake_cv;
  bool woken = false;
};

}  // namespace calv::testing

// The housekeeping step on a real App: reachability monitoring against real listeners on
// 127.0.0.1, the sleep and idle locks, the clipboard and the password display, the status
// line's expiry.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <imgui.h>

#include <functional>
#include <thread>

#include "app/dialogs/dialogs_fixture.hpp"
#include "base/fd.hpp"

namespace calv::testing {
namespace {

using namespace std::chrono_literals;

// A TCP listener on 127.0.0.1 that can stop and start again on the same port.
struct Listener {
  UniqueFd fd;
  std::uint16_t port = 0;
  Listener() { start(); }
  void start() {
    fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd.get(), 64), 0);
    ASSERT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len), 0);
    port = ntohs(a.sin_port);
  }
  void stop() { fd.reset(); }
};

struct Tick : DialogsFixture {
  std::optional<std::uint32_t> x_idle;

  // The window on `data` with the X server's idle time replaced by `x_idle`.
  App& start_tick(const Data& data, std::optional<std::string> master = std::nullopt) {
    if (master) {
      write_encrypted(data, *master);
    } else {
      StoreOpen o = Store::open(data_file());
      EXPECT_TRUE(o.store.save(data).has_value());
    }
    shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [&](ShellCreateContext& cc) {
      AppEnv env = env_for(folder(), clock);
      env.idle_ms = [this] { return x_idle; };
      auto a = std::make_unique<App>(cc, AppStart{}, env);
      app = a.get();
      return a;
    });
    if (master) {
      auto opened = app->doc.store.unlock(*master);
      EXPECT_TRUE(opened.has_value());
      app->doc.data = std::move(*opened);
      app->apply_ui_state();
    }
    shell->step();
    return *app;
  }
  std::string status() const { return app->window.status ? app->window.status->text : std::string(); }
  std::string clipboard() const {
    const char* t = ImGui::GetClipboardText();
    return t ? t : "";
  }
  // Frames until `done` holds (real probes answer from their threads); false after a minute,
  // which only a hang reaches.
  bool frames_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      // A frame runs when something asked for one (a probe's answer does), as in the window.
      if (shell->frame_due()) {
        shell->step();
      } else {
        std::this_thread::yield();
      }
    }
    return true;
  }
  // Frames until no probe is pending.
  void until_answered() {
    ASSERT_TRUE(frames_until([&] {
      bool pending = false;
      for (const auto& [id, r] : app->sessions.reachability) pending |= r.state == Reachability::State::Testing;
      return !pending && !app->sessions.reachability.empty();
    })) << "probes never answered";
  }
  Reachability::State state(std::uint64_t id) const { return app->sessions.reachability.at(id).state; }
  // The fake clock's wall seconds move on at the next frame only when a whole second has
  // accumulated: after this, the next frame carries no second of its own.
  void align_wall_clock() {
    auto total = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now_mono().time_since_epoch() - 1h);
    clock.advance(1000ms - total % 1000);
    shell->step();
  }
  static Data two_servers(std::uint16_t port_a, std::uint16_t port_b) {
    Data d;
    Entry a = entry(1, EntryKind::Ssh, "Alpha", std::nullopt);
    a.host = " 127.0.0.1 ";
    a.port = port_a;
    Entry b = entry(2, EntryKind::Telnet, "Bravo", std::nullopt);
    b.host = "127.0.0.1";
    b.port = port_b;
    Entry c = entry(3, EntryKind::Command, "Commande", std::nullopt);
    d.entries = {a, b, c};
    d.next_id = 3;
    d.settings.monitor = true;
    d.settings.monitor_minutes = 0;  // every minute
    return d;
  }
};

TEST_F(Tick, MonitoringReportsEntriesGoingDownAndComingBack) {
  Listener la, lb;
  App& a = start_tick(two_servers(la.port, lb.port));
  // The first pass starts at once; the first answers report nothing.
  ASSERT_TRUE(a.housekeeping.monitor_pass);
  until_answered();
  EXPECT_EQ(state(1), Reachability::State::Reachable);
  EXPECT_EQ(state(2), Reachability::State::Reachable);
  EXPECT_FALSE(a.sessions.reachability.contains(3));
  EXPECT_FALSE(a.window.status) << status();
  const std::size_t lines = log_size();

  la.stop();
  lb.stop();
  clock.advance(60s);
  shell->step();
  EXPECT_EQ(state(1), Reachability::State::Reachable) << "the last answer stays shown during a pass";
  until_answered();
  frames_until([&] { return state(1) == Reachability::State::Unreachable && state(2) == Reachability::State::Unreachable; });
  ASSERT_EQ(state(1), Reachability::State::Unreachable);
  ASSERT_EQ(state(2), Reachability::State::Unreachable);
  EXPECT_EQ(a.sessions.reachability.at(1).message, "Connection refused (os error 111)");
  EXPECT_TRUE(logged("Surveillance : Alpha ne répond plus"));
  EXPECT_TRUE(logged("Surveillance : Bravo ne répond plus"));
  EXPECT_TRUE(status().starts_with("Ne répond plus : ")) << status();
  EXPECT_EQ(a.window.status->kind, StatusKind::Error);

  la.start();
  lb.start();
  clock.advance(60s);
  shell->step();
  frames_until([&] { return state(1) == Reachability::State::Reachable && state(2) == Reachability::State::Reachable; });
  EXPECT_TRUE(logged("Surveillance : Alpha répond de nouveau"));
  EXPECT_TRUE(logged("Surveillance : Bravo répond de nouveau"));
  EXPECT_EQ(log_size(), lines + 4);
  EXPECT_TRUE(status().starts_with("Répond de nouveau : ")) << status();
}

TEST_F(Tick, ChangesOfOneFrameMakeOneStatusLine) {
  Data d = two_servers(1, 2);
  d.settings.monitor = false;
  App& a = start_tick(d);
  a.housekeeping.monitor_pass = true;
  a.housekeeping.monitor_started = a.now();
  a.sessions.reachability[1] = Reachability{Reachability::State::Reachable, 3, {}};
  a.sessions.reachability[2] = Reachability{Reachability::State::Reachable, 3, {}};
  a.sessions.reachability[7] = Reachability{Reachability::State::Unreachable, 0, "x"};
  auto& tx = a.housekeeping.monitor_results.tx;
  ASSERT_TRUE(tx.send(ProbeResult{1, fail("a")}));
  ASSERT_TRUE(tx.send(ProbeResult{2, fail("b")}));
  ASSERT_TRUE(tx.send(ProbeResult{7, 4}));  // an entry that no longer exists comes back
  shell->step();
  EXPECT_EQ(status(), "Ne répond plus : Alpha, Bravo") << "the down list wins the status line";
  EXPECT_TRUE(logged("Surveillance : Alpha ne répond plus"));
  EXPECT_TRUE(logged("Surveillance :  répond de nouveau"));
  EXPECT_EQ(a.sessions.reachability.at(7).millis, 4u);

  // Outside a pass, changes are only recorded.
  a.housekeeping.monitor_pass = false;
  a.window.status.reset();
  const std::size_t lines = log_size();
  ASSERT_TRUE(tx.send(ProbeResult{1, 9}));
  shell->step();
  EXPECT_EQ(state(1), Reachability::State::Reachable);
  EXPECT_EQ(log_size(), lines);
  EXPECT_FALSE(a.window.status);
}

TEST_F(Tick, ManualTestShowsPendingAtOnceWithItsOwnTimeOut) {
  Listener l;
  Data d = two_servers(l.port, l.port);
  d.settings.monitor = false;
  App& a = start_tick(d);
  a.dispatch(act::TestConnection{1});
  EXPECT_EQ(state(1), Reachability::State::Testing);
  EXPECT_FALSE(a.sessions.reachability.contains(2));
  until_answered();
  EXPECT_EQ(state(1), Reachability::State::Reachable);
  // A host left empty is not probed and keeps no state.
  a.doc.data->entries[1].host = "  ";
  a.dispatch(act::TestConnection{2});
  EXPECT_FALSE(a.sessions.reachability.contains(2));
}

TEST_F(Tick, WakingFromSleepLocksAnEncryptedVault) {
  struct Case {
    std::int64_t jump;
    bool master;
    bool lock_on_sleep;
    bool locked;
  };
  // The plain data file first: the later ones are encrypted over it.
  const Case cases[] = {{61, false, true, false}, {61, true, true, true}, {60, true, true, false},
                        {61, true, false, false}, {3600, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jump);
    Data d = tree();
    d.settings.lock_on_sleep = c.lock_on_sleep;
    App& a = c.master ? start_tick(d, "mot de passe maître") : start_tick(d);
    align_wall_clock();
    ASSERT_TRUE(a.doc.data);
    clock.set_unix(clock.now_unix() + c.jump);
    shell->step();
    EXPECT_EQ(!a.doc.data, c.locked);
    if (c.locked) {
      Result<Data> back = a.doc.store.unlock("mot de passe maître");
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->log.back().text, "Coffre verrouillé : retour de mise en veille");
    }
    shell.reset();
  }
}

TEST_F(Tick, IdleLockUsesTheXServersIdleTimeThenTheLastActivity) {
  Data d = tree();
  d.settings.auto_lock_on_idle = true;
  d.settings.auto_lock_minutes = 0;  // five minutes
  App& a = start_tick(d, "mot de passe maître");
  x_idle = 5 * 60'000 - 1;
  shell->step();
  ASSERT_TRUE(a.doc.data);
  x_idle = 5 * 60'000;
  shell->step();
  EXPECT_FALSE(a.doc.data);
  EXPECT_EQ(status(), "Coffre verrouillé après inactivité");
  shell.reset();

  // Without the X server's answer: the last key, text, wheel or button event counts, not a
  // pointer movement.
  d.settings.auto_lock_minutes = 1;
  x_idle.reset();
  App& b = start_tick(d, "mot de passe maître");
  clock.advance(50s);
  shell->step({ev::KeyEvent{Key::A, true, false, {}}});
  clock.advance(50s);
  shell->step({ev::PointerMoved{Vec2{3, 3}}});
  EXPECT_TRUE(b.doc.data) << "50 s since the key";
  clock.advance(10s);
  shell->step();
  EXPECT_FALSE(b.doc.data);
}

TEST_F(Tick, ClipboardIsClearedAfterTheDelayUnlessShiftWasHeld) {
  Data d = tree();
  d.entries[5].password = SecretString("s3cret");
  d.settings.clipboard_clear_seconds = 10;
  App& a = start_tick(d);
  a.dispatch(act::CopyPassword{kSsh});
  shell->step();
  EXPECT_EQ(clipboard(), "s3cret");
  clock.advance(9s);
  shell->step();
  EXPECT_EQ(clipboard(), "s3cret");
  clock.advance(1s);
  shell->step();
  EXPECT_EQ(clipboard(), "");
  EXPECT_FALSE(a.housekeeping.clipboard_clear_at);

  // Shift held in the frame of the copy keeps it.
  a.dispatch(act::CopyPassword{kSsh});
  shell->step({ev::KeyEvent{Key::Unknown, true, false, Modifiers{.shift = true}}});
  EXPECT_EQ(status(), "Copié (Maj enfoncée : pas d'effacement automatique)");
  clock.advance(60s);
  shell->step();
  EXPECT_EQ(clipboard(), "s3cret");
}

TEST_F(Tick, RevealedPasswordShowsForItsTime) {
  struct Case {
    std::uint32_t setting;
    int seconds;
  };
  const Case cases[] = {{0, 5}, {1000, 5}, {1, 1}, {720, 720}, {12, 12}};
  Data d = tree();
  App& a = start_tick(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    a.doc.data->settings.view_password_seconds = c.setting;
    a.dispatch(act::TogglePasswordReveal{});
    ASSERT_TRUE(a.nav.password_revealed);
    shell->step();  // the display time starts
    clock.advance(std::chrono::seconds(c.seconds) - 100ms);
    shell->step();
    EXPECT_TRUE(a.nav.password_revealed);
    clock.advance(100ms);
    shell->step();
    EXPECT_FALSE(a.nav.password_revealed);
  }
}

TEST_F(Tick, StatusLineDroppedAfterSevenSeconds) {
  App& a = start_tick(tree());
  a.set_status("bonjour", StatusKind::Info);
  clock.advance(6900ms);
  shell->step();
  EXPECT_TRUE(a.window.status);
  clock.advance(200ms);
  shell->step();
  EXPECT_FALSE(a.window.status);
}

}  // namespace
}  // namespace calv::testing

// The first RDP opening of a run while FreeRDP's version is still being asked: a stand-in
// `xfreerdp` first on PATH whose "/version" blocks on a FIFO until the test releases it. The
// frames go on meanwhile, the opening waits for the window's one lookup and then starts, and
// the remote-desktop settings show that same answer without asking again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/dialogs/dialogs_fixture.hpp"
#include "base/fd.hpp"
#include "support/file_text.hpp"

namespace calv::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFakeFreeRdp = R"sh(#!/bin/sh
d=$(dirname "$0")
if [ "$1" = /version ]; then
  echo asked >> "$d/asked"
  read go < "$d/gate"
  echo "This is FreeRDP version 2.11.7 (2.11.7)"
  exit 0
fi
printf '%s\n' "$@" > "$d/args"
cat > "$d/stdin"
exit 132
)sh";

struct RdpLookup : DialogsFixture {
  std::string dir;
  std::string saved_path;
  void SetUp() override {
    DialogsFixture::SetUp();
    char tmpl[] = "/tmp/calv-rdp-lookup-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::ofstream(dir + "/xfreerdp") << kFakeFreeRdp;
    std::filesystem::permissions(dir + "/xfreerdp", std::filesystem::perms::owner_all);
    ASSERT_EQ(::mkfifo((dir + "/gate").c_str(), 0600), 0);
    if (const char* p = std::getenv("PATH")) saved_path = p;
    ::setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    release();
    ::setenv("PATH", saved_path.c_str(), 1);
    DialogsFixture::TearDown();
    std::filesystem::remove_all(dir);
  }
  // Lets the waiting "/version" answer, once it reads the FIFO. Returns whether it did.
  bool release() {
    if (released || dir.empty() || ::access((dir + "/asked").c_str(), F_OK) != 0) return false;
    released = wait_until([&] {
      UniqueFd fd(::open((dir + "/gate").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      return fd && ::write(fd.get(), "go\n", 3) == 3;
    });
    return released;
  }
  int asked() const {
    const std::string a = file_text(dir + "/asked");
    return static_cast<int>(std::count(a.begin(), a.end(), '\n'));
  }
  bool released = false;
  // The tree with an RDP entry "Bureau" (id 40) that has its user and password.
  static Data with_rdp() {
    Data d = tree();
    Entry rdp = entry(40, EntryKind::Rdp, "Bureau", std::nullopt);
    rdp.host = "srv-01";
    rdp.username = "alice";
    rdp.password.assign("pw");
    d.entries.push_back(rdp);
    d.next_id = 41;
    return d;
  }
};

TEST_F(RdpLookup, TheFirstOpeningWaitsForTheLookupWhileFramesGoOn) {
  start_on(with_rdp());
  // The window asked for FreeRDP's version as it started, on a thread of its own.
  ASSERT_TRUE(wait_until([&] { return asked() == 1; }));

  app->open_session(*find(40), true, std::nullopt);
  // The interface thread did not ask (it would still be waiting on the FIFO, or have run a
  // second "/version" killed at its time limit and opened the session).
  for (int i = 0; i < 5; ++i) shell->step();
  EXPECT_EQ(app->sessions.sessions.size(), 0u);
  EXPECT_EQ(app->sessions.rdp_waiting.size(), 1u);
  EXPECT_EQ(asked(), 1);
  ASSERT_TRUE(app->window.status);
  EXPECT_EQ(app->window.status->text, "Connexion à Bureau…");
  EXPECT_FALSE(app->sessions.freerdp.answer());

  ASSERT_TRUE(release());
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return !app->sessions.sessions.empty();
  }));
  EXPECT_TRUE(app->sessions.rdp_waiting.empty());
  Session& s = *app->sessions.sessions.back();
  ASSERT_TRUE(s.rdp());
  EXPECT_EQ(s.rdp()->command().program, dir + "/xfreerdp");
  EXPECT_EQ(s.rdp()->command().major, 2);
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return s.ended();
  }));
  EXPECT_EQ(s.status_label(), "Identifiants refusés");
  EXPECT_TRUE(file_text(dir + "/args").starts_with("/v:srv-01:3389\n/u:alice\n")) << file_text(dir + "/args");
  EXPECT_EQ(file_text(dir + "/stdin"), "pw\n") << "version 2: the password on standard input";

  // A second opening and the settings' client card use the same answer: "/version" ran once.
  app->open_session(*find(40), true, std::nullopt);
  EXPECT_EQ(app->sessions.sessions.size(), 2u) << "opened at once, the version being known";
  const std::optional<std::optional<FreeRdpProgram>> found = app->sessions.freerdp.answer();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, (FreeRdpProgram{dir + "/xfreerdp", 2}));
  EXPECT_EQ(asked(), 1);
}

// Screenshot mode's mosaic with a remote desktop waits for the lookup before it sets its view
// up: the frames meanwhile are not counted, and once the answer comes the RDP session opens with
// the terminals, the first terminal's tab is the one shown and the first pane has the keyboard,
// however slow the lookup was.
TEST_F(RdpLookup, TheScreenshotMosaicIsSetUpOnceTheLookupAnswered) {
  ::setenv("ZV_SHOT_VIEW", "split-rdp", 1);
  ::setenv("ZV_SHOT_URL", "127.0.0.1:3389", 1);
  ::setenv("ZV_SHOT_FRAMES", "500", 1);
  App& a = start(AppStart{dir + "/vue.png", false});
  ASSERT_TRUE(wait_until([&] { return asked() == 1; }));
  for (int i = 0; i < 5; ++i) shell->step();
  EXPECT_TRUE(a.sessions.sessions.empty());
  EXPECT_TRUE(a.sessions.rdp_waiting.empty());
  EXPECT_LE(a.shot.shot_frame, 1u);

  ASSERT_TRUE(release());
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return a.sessions.sessions.size() == 4;
  }));
  EXPECT_EQ(a.sessions.sessions.back()->name, "Bureau distant");
  EXPECT_TRUE(a.sessions.rdp_waiting.empty());
  EXPECT_EQ(a.nav.main_view, MainView::of_session(900));
  EXPECT_EQ(a.shown_session(), std::optional<std::uint64_t>(900));
  EXPECT_EQ(a.mosaic.active_pane, 0u);
  EXPECT_LE(a.shot.shot_frame, 3u);
  for (const char* k : {"ZV_SHOT_VIEW", "ZV_SHOT_URL", "ZV_SHOT_FRAMES"}) ::unsetenv(k);
}

TEST_F(RdpLookup, WithoutFreeRdpTheOpeningSaysHowToInstallIt) {
  ::setenv("PATH", "/nonexistent", 1);
  start_on(with_rdp());
  app->open_session(*find(40), true, std::nullopt);
  EXPECT_TRUE(app->sessions.rdp_waiting.empty());
  EXPECT_TRUE(app->sessions.sessions.empty());
  ASSERT_TRUE(app->window.status);
  EXPECT_EQ(app->window.status->text,
            "Impossible d'ouvrir Bureau : FreeRDP est introuvable. Installez-le avec : sudo apt install freerdp3-x11 "
            "(Debian/Ubuntu), sudo dnf install freerdp (Fedora) ou sudo pacman -S freerdp (Arch)");
}

}  // namespace
}  // namespace calv::testing

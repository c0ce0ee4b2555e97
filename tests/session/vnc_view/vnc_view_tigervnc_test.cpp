// The VNC session and its view against a real Xtigervnc on 127.0.0.1, driven through the
// headless twin's FrameInput, with the truth read on the server's display: the grabbed frame
// against `xwd -root`, keys, text, Ctrl+Alt+Del, the wheel and the modifier release as xev
// sees them, a paste as xclip reads the server's clipboard, and a closed session leaving no
// thread behind.
#include <gtest/gtest.h>
#include <dirent.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "../vnc/vnc_peer.hpp"
#include "shell/headless_shell.hpp"
#include "support/wait.hpp"
#include "ui/ui_driver.hpp"
#include "vnc_client.hpp"

using namespace calv;
using namespace calv::test;
using calv::testing::VncClient;
using calv::testing::wait_for;
using calv::testing::wait_until;

namespace {

constexpr Modifiers kCtrl{true, false, false, false};
constexpr Modifiers kShift{false, true, false, false};

int thread_count() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// Key and button events as xev printed them: "KeyPress 0x61", "ButtonPress 4".
std::vector<std::string> xev_events(const std::string& log) {
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  static const std::regex block(R"((KeyPress|KeyRelease|ButtonPress|ButtonRelease) event[^]*?(keysym (0x[0-9a-f]+)|button (\d+)))");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out.push_back(m[1].str() + " " + (m[3].matched ? m[3].str() : m[4].str()));
  }
  return out;
}

class VncViewTigerVnc : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xtigervnc", "xwd", "xsetroot", "xev", "xclip", "xwininfo"})
      if (!have_program(p)) GTEST_SKIP() << p << " is not installed";
    server = std::make_unique<TigerVnc>(dir, "None", "Bureau de test");
    ASSERT_TRUE(server->ready()) << "Xtigervnc did not start";
    HeadlessOptions o;
    o.size = {1000, 600};
    shell = std::make_unique<HeadlessShell>(o, [&](ShellCreateContext& cc) {
      auto c = std::make_unique<VncClient>();
      c->session = VncSession::start("127.0.0.1", server->port(), SecretString(), 1, cc.waker);
      client = c.get();
      return c;
    });
    ui = std::make_unique<UiDriver>(*shell, [this]() -> const std::vector<UiElement>& { return none; });
    ASSERT_TRUE(frames_until([&] { return s().status().kind == VncStatus::Kind::Active && s().texture != 0; },
                             "the session connected and drawn"));
  }
  void TearDown() override {
    ui.reset();
    shell.reset();
    server.reset();
  }
  VncSession& s() { return *client->session; }
  // Runs frames until `done` holds.
  template <typename F>
  ::testing::AssertionResult frames_until(F done, const std::string& what) {
    return wait_for(
        [&] {
          ui->frame();
          return done();
        },
        what);
  }
  // Waits until xev has printed `want` after the first `from` events; what it printed then.
  std::vector<std::string> xev_after(std::size_t from, const std::vector<std::string>& want) {
    std::vector<std::string> got;
    (void)wait_until([&] {
      ui->frame();
      got = xev_events(dir.path() + "/xev.log");
      got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(from, got.size())));
      std::size_t i = 0;
      for (const std::string& g : got)
        if (i < want.size() && g == want[i]) ++i;
      return i == want.size();
    });
    return got;
  }
  std::size_t xev_count() { return xev_events(dir.path() + "/xev.log").size(); }
  // Every want in order within got (the server may add its own modifier presses around a
  // symbol it had to map).
  static bool in_order(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    std::size_t i = 0;
    for (const std::string& g : got)
      if (i < want.size() && g == want[i]) ++i;
    return i == want.size();
  }

  TempDir dir;
  std::unique_ptr<TigerVnc> server;
  std::unique_ptr<HeadlessShell> shell;
  std::unique_ptr<UiDriver> ui;
  VncClient* client = nullptr;
  std::vector<UiElement> none;
};

}  // namespace

TEST_F(VncViewTigerVnc, TheGrabbedFrameIsTheServersOwnPicture) {
  ASSERT_TRUE(draw_pattern(dir.path(), server->display(), "#c03020", "#e0d070"));
  FrameGrabber grab = s().frame_grabber();
  std::optional<XPicture> want;
  long diff = -1;
  EXPECT_TRUE(frames_until(
      [&] {
        want = xwd_root(server->display());
        auto got = grab();
        if (!want || !got || got->width != int(want->width) || got->height != int(want->height)) return false;
        diff = 0;
        for (std::size_t i = 0; i < want->rgba.size(); i += 4) diff += std::memcmp(&got->pixels[i], &want->rgba[i], 4) != 0;
        return diff == 0;
      },
      "the grabbed frame equal to xwd -root"))
      << diff << " pixels differ";
  // The view's texture holds the same picture, drawn at its own size (640 x 480 fits).
  EXPECT_TRUE(frames_until(
      [&] {
        const RgbaImage* tex = shell->textures().pixels(s().texture_name());
        return tex && want && tex->pixels == want->rgba;
      },
      "the view's texture equal to xwd -root"));
  EXPECT_EQ(s().texture_width, 640u);
}

TEST_F(VncViewTigerVnc, KeysTextWheelAndCtrlAltDelArriveAsXevSeesThem) {
  ServerProcess xev({"stdbuf", "-oL", "xev", "-display", server->display(), "-geometry", "640x480+0+0"},
                    dir.path() + "/xev.log");
  ASSERT_TRUE(wait_for(
      [&] {
        return calv::testing::run_capture("xwininfo -display " + server->display() + " -name 'Event Tester' 2>/dev/null")
                   .find("IsViewable") != std::string::npos;
      },
      "xev's window"))
      << calv::testing::run_capture("cat " + dir.path() + "/xev.log; xwininfo -root -tree -display " + server->display());
  // The pointer over the middle of the picture, so over xev's window: keys go there.
  ui->frame({ev::PointerMoved{{500, 280}}});
  std::size_t from = xev_count();
  ui->click_at({500, 280});
  auto got = xev_after(from, {"ButtonPress 1", "ButtonRelease 1"});
  EXPECT_TRUE(in_order(got, {"ButtonPress 1", "ButtonRelease 1"}));

  // A symbol the server's keyboard lacks is mapped by the server to a spare key as it
  // arrives, and xev may read a press before it hears of the new map: the character is typed
  // again until a press of it is read with the map that has it.
  for (const auto& [text, sym] : {std::pair<const char*, const char*>{"é", "0xe9"}, {"€", "0x10020ac"}}) {
    const std::vector<std::string> want{std::string("KeyPress ") + sym, std::string("KeyRelease ") + sym};
    const bool seen = wait_for(
        [&] {
          from = xev_count();
          ui->type_text(text);
          (void)wait_until(
              [&] {
                ui->frame();
                return xev_count() >= from + 2;
              },
              std::chrono::seconds(10));
          got = xev_events(dir.path() + "/xev.log");
          got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(from, got.size())));
          return in_order(got, want);
        },
        text);
    EXPECT_TRUE(seen) << text << " " << ::testing::PrintToString(got);
  }

  from = xev_count();
  s().type_text("a\r\nb");
  const std::vector<std::string> typed{"KeyPress 0x61", "KeyRelease 0x61", "KeyPress 0xff0d", "KeyRelease 0xff0d",
                                       "KeyPress 0x62", "KeyRelease 0x62"};
  EXPECT_EQ(xev_after(from, typed), typed);

  from = xev_count();
  ui->frame({ev::KeyEvent{Key::Unknown, true, false, kCtrl}});
  ui->press_key(Key::A, kCtrl);
  ui->frame({ev::KeyEvent{Key::Unknown, false, false, {}}});
  const std::vector<std::string> ctrl_a{"KeyPress 0xffe3", "KeyPress 0x61", "KeyRelease 0x61", "KeyRelease 0xffe3"};
  EXPECT_EQ(xev_after(from, ctrl_a), ctrl_a);

  from = xev_count();
  s().send_ctrl_alt_del();
  const std::vector<std::string> cad{"KeyPress 0xffe3", "KeyPress 0xffe9", "KeyPress 0xffff",
                                     "KeyRelease 0xffff", "KeyRelease 0xffe9", "KeyRelease 0xffe3"};
  EXPECT_EQ(xev_after(from, cad), cad);

  from = xev_count();
  ui->frame({ev::Wheel{{0, 1}, {}}});
  ui->frame({ev::Wheel{{0, -2}, {}}});
  const std::vector<std::string> wheel{"ButtonPress 4", "ButtonRelease 4", "ButtonPress 5", "ButtonRelease 5"};
  EXPECT_EQ(xev_after(from, wheel), wheel);

  // Shift held, then the window loses the keyboard: Shift_L goes up on the server.
  from = xev_count();
  ui->frame({ev::KeyEvent{Key::Unknown, true, false, kShift}});
  ui->frame({ev::Focus{false}});
  const std::vector<std::string> shift{"KeyPress 0xffe1", "KeyRelease 0xffe1"};
  EXPECT_EQ(xev_after(from, shift), shift);
}

TEST_F(VncViewTigerVnc, APasteFillsTheServersClipboardInLatin1) {
  ui->click_at({500, 280});
  ImGui::SetClipboardText("5 € é");
  ui->frame({ev::KeyEvent{Key::Unknown, true, false, kCtrl}, ev::KeyEvent{Key::V, true, false, kCtrl}});
  ui->frame({ev::KeyEvent{Key::V, false, false, kCtrl}, ev::KeyEvent{Key::Unknown, false, false, {}}});
  std::string clip;
  EXPECT_TRUE(frames_until(
      [&] {
        clip = calv::testing::run_capture("xclip -o -selection clipboard -display " + server->display() + " 2>/dev/null");
        return clip == "5 ? é";
      },
      "the server's clipboard"))
      << clip;
}

TEST_F(VncViewTigerVnc, ClosingEndsTheWorkerAndItsWriterAndDropsTheirLateEnd) {
  // The view's threads: the worker and its writer, on top of the shell's.
  const int with_session = thread_count();
  s().close();
  EXPECT_EQ(s().status(), (VncStatus{VncStatus::Kind::Ended, "Session fermée"}));
  EXPECT_TRUE(wait_for([&] { return thread_count() <= with_session - 2; }, "the worker and writer threads gone"))
      << thread_count() << " threads, " << with_session << " before closing";
  ui->frame();
  EXPECT_EQ(s().status().text, "Session fermée") << "the worker's own end text is dropped";
}

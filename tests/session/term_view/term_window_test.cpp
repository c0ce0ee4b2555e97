// The terminal view in the real window under a private Xvfb, with real programs on a
// pseudo-terminal and the person's input made by xdotool: typing into /bin/sh, the
// scrollback with Shift+PageUp, the 256 colours and the attributes probed in a screenshot,
// a window resize reaching `stty size`, a paste read back by a program in raw mode, and a
// selection copied to the X clipboard and read back by xclip. Screenshots are left in the
// build folder (term_window_*.png).
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "session/term/term_session.hpp"
#include "session/term_view/term_view.hpp"
#include "session/term_view/term_client.hpp"
#include "shell/gui_shell.hpp"
#include "support/xvfb.hpp"
#include "theme/fonts.hpp"
#include "theme/theme.hpp"

namespace fs = std::filesystem;
using namespace calv;
using calv::testing::run_capture;
using calv::testing::TermClient;
using calv::testing::TestXvfb;
using namespace std::chrono_literals;

namespace {

// What the interface thread publishes after every frame, and what the test thread asks of it.
struct Shared {
  // Guards the fields below. The waker is the exception: it is set before the driver thread exists
  // and not changed afterwards, so the driver reads it without the lock.
  std::mutex mu;
  std::condition_variable cv;
  std::shared_ptr<Waker> waker;
  // Published.
  std::uint64_t window = 0;
  int frames = 0;
  std::vector<std::string> shown;  // the rows the view shows, trailing blanks removed
  std::size_t scroll_offset = 0;
  unsigned cols = 0, rows = 0;
  std::vector<std::pair<unsigned, unsigned>> sizes;  // every size the recording heard of
  float origin_x = 0, origin_y = 0, cell_w = 0, cell_h = 0;
  float width = 0, height = 0;
  bool ended = false;
  // Cleared before each request, so a non-null value means a new image. The pointer is shared, so
  // the driver can keep the image after releasing the lock.
  std::shared_ptr<const RgbaImage> shot;
  // Asked.
  bool want_shot = false;
  // Unlike want_shot this is not cleared once acted on: each later frame sends the close command
  // again.
  bool want_close = false;
};

struct SizeSink : TermOutputSink {
  Shared* shared;
  explicit SizeSink(Shared* s) : shared(s) {}
  void write(std::string_view) override {}
  void close() override {}
  // Takes the mutex, which is not recursive, so a resize must not be triggered from inside the
  // per-frame hook in run(), which holds the same lock.
  void resized(unsigned c, unsigned r) override {
    std::lock_guard lock(shared->mu);
    shared->sizes.emplace_back(c, r);
  }
};

// Rows are numbered from the oldest scrollback line, with the live screen after them. With 100
// rows of scrollback and an offset of 23, the first row shown is 77. Clamping the offset to the
// scrollback size keeps the unsigned subtraction from wrapping.
std::vector<std::string> shown_rows(TermSession& s) {
  const VtScreen& sc = s.screen();
  std::size_t sb = sc.scrollback.size();
  std::size_t off = std::min(term_view_state(s).scroll_offset, sb);
  std::vector<std::string> out;
  for (unsigned i = 0; i < sc.rows; ++i) {
    std::size_t abs = sb - off + i;
    const VtRow* row = sc.absolute_row(abs);
    if (!row) break;
    // Both ends are inclusive, hence cols - 1. The text comes back without its trailing blanks, so
    // the prompt "$ " is matched by the tests as "$".
    std::string t = sc.selection_text(VtPos{abs, 0}, VtPos{abs, sc.cols - 1});
    out.push_back(t);
  }
  return out;
}

// The test's side: xdotool, waits on what the window shows, screenshots.
class Driver {
 public:
  explicit Driver(Shared& s) : s_(s) {}

  // Waits (generously) until `pred` holds on the published state.
  bool wait(const std::function<bool(Shared&)>& pred, std::chrono::seconds timeout = 30s) {
    // The predicate runs with the mutex held, so it must read the state it is given and not lock
    // again. It is tested again after each frame's notification. The lock is released on return,
    // so a later read may already see a newer frame.
    std::unique_lock lock(s_.mu);
    return s_.cv.wait_for(lock, timeout, [&] { return pred(s_); });
  }
  bool wait_row(const std::string& text, std::chrono::seconds timeout = 30s) {
    // The whole row must be equal, not just contain the text: "ok" does not match the echoed
    // command "$ echo ok", only the command's output.
    bool ok = wait([&](Shared& s) { return std::find(s.shown.begin(), s.shown.end(), text) != s.shown.end(); },
                   timeout);
    if (!ok) {
      // What the view showed instead, for the failure's message.
      std::lock_guard lock(s_.mu);
      std::cerr << "no row \"" << text << "\" in:\n";
      for (const auto& r : s_.shown) std::cerr << "  |" << r << "|\n";
    }
    return ok;
  }
  bool wait_row_starting(const std::string& prefix, std::chrono::seconds timeout = 30s) {
    return wait(
        [&](Shared& s) {
          // rfind with position 0 can only match at the start of the row, which makes it a prefix
          // test.
          return std::any_of(s.shown.begin(), s.shown.end(),
                             [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
        },
        timeout);
  }
  // Returns a copy of the first matching row, or an empty string. It locks separately from the
  // wait before it, so the row must still be on view by then.
  std::string row_starting(const std::string& prefix) {
    std::lock_guard lock(s_.mu);
    for (const auto& r : s_.shown)
      if (r.rfind(prefix, 0) == 0) return r;
    return {};
  }
  // Runs xdotool (bounded in time) and lets the window see the result.
  void xdo(const std::string& args) {
    // The arguments pass through a shell, so callers quote text with spaces themselves. A hung
    // xdotool is killed after 20 seconds and gives a non-zero status, which is recorded as a
    // failure without stopping the script.
    std::string cmd = "timeout 20 xdotool " + args + " >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << cmd;
  }
  std::string window_hex() {
    std::lock_guard lock(s_.mu);
    // The id is written in decimal, a form xdotool accepts as a window argument.
    return fmt::format("{}", s_.window);
  }
  // The later key and type commands name no window, so their input goes to whichever one has the
  // focus. This has to run before them.
  void focus() {
    xdo("mousemove --window " + window_hex() + " 300 300");
    xdo("windowfocus --sync " + window_hex());
  }
  // The request crosses threads: the flag is set here, the next frame's hook sends the screenshot
  // command, and a following hook publishes the image. Returns null if none arrives before the
  // wait times out.
  std::shared_ptr<const RgbaImage> screenshot(const std::string& name) {
    {
      std::lock_guard lock(s_.mu);
      // Without this, a second call would find the previous image and return at once.
      s_.shot.reset();
      s_.want_shot = true;
    }
    // The flag is only looked at while a frame is drawn, and an idle window may not draw one by
    // itself.
    s_.waker->request_repaint();
    std::shared_ptr<const RgbaImage> img;
    if (wait([](Shared& s) { return s.shot != nullptr; })) {
      std::lock_guard lock(s_.mu);
      img = s_.shot;
    }
    // The file is only for people to look at, so a failed save is ignored; the tests probe the
    // image in memory.
    if (img) (void)save_png(*img, (fs::path(CALV_BUILD_DIR) / ("term_window_" + name + ".png")).string());
    return img;
  }
  void close() {
    {
      std::lock_guard lock(s_.mu);
      s_.want_close = true;
    }
    s_.waker->request_repaint();
  }
  Shared& shared() { return s_; }

 private:
  Shared& s_;
};

struct Rgb {
  int r, g, b;
};
// Coordinates are cut down to whole pixels, so 15.9 reads pixel 15. The caller must keep them
// inside the image.
Rgb pixel(const RgbaImage& img, float x, float y) {
  const std::uint8_t* p = img.px(static_cast<int>(x), static_cast<int>(y));
  return {p[0], p[1], p[2]};
}
::testing::AssertionResult near(Rgb got, Rgba want, int tolerance, const std::string& what) {
  // Each channel is compared on its own and the tolerance is inclusive. Alpha is not compared, so
  // a translucent colour has to be blended with over() first.
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << what << ": got " << got.r << "," << got.g << "," << got.b << " want "
                                       << int(want.r) << "," << int(want.g) << "," << int(want.b);
}
// `top` over `bottom` with top's alpha.
Rgba over(Rgba top, Rgba bottom) {
  // Adding 127 before dividing rounds to the nearest value. For example 242 at alpha 153 over 12
  // gives (37026 + 1224 + 127) / 255 = 150.
  auto mix = [&](int a, int b) { return static_cast<std::uint8_t>((a * top.a + b * (255 - top.a) + 127) / 255); };
  return Rgba{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
}

// Each test gets an X server and a scratch directory of its own. A missing tool skips the test,
// while an installed Xvfb that does not start fails it.
class TermWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = std::make_unique<TestXvfb>();
    if (!xvfb_->present()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xvfb_->started()) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // The process id separates test processes running side by side, and the counter separates the
    // tests within one process.
    dir_ = fs::temp_directory_path() / fmt::format("calv_term_window_{}_{}", ::getpid(), counter_++);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when the directory has not been chosen yet.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Opens the window on a session running `command` and runs `script` on a thread of its own
  // while the window's loop runs here.
  void run(const std::string& command, const std::function<void(Driver&)>& script) {
    // Lives on this stack frame while the sink, the hook and the driver thread all refer to it, so
    // the thread must be joined before this function returns.
    Shared shared;
    std::thread driver_thread;
    ShellOptions o;
    o.title = "Terminal";
    o.persist_state = false;
    o.state_dir = dir_;
    auto result = run_shell("calvanesse-test", o, [&](ShellCreateContext& cc) {
      static const FontSet fonts = collect_fonts();  // fontconfig once per run
      install_font_set(ImGui::GetCurrentContext(), fonts, 1.0f);
      apply_theme(ImGui::GetCurrentContext(), true);
      shared.waker = cc.waker;
      shared.window = cc.x11_window.value_or(0);
      auto c = std::make_unique<TermClient>();
      // The fixed PS1 gives every shell the same prompt, which the scripts wait for.
      auto s = start_pty_terminal(command, {80, 24}, {{"PS1", "$ "}, {"ENV", ""}}, std::nullopt, 7, cc.waker);
      EXPECT_TRUE(s) << (s ? "" : s.error());
      // A failed start leaves the client without a session; the hook checks for that, and the
      // script's waits then run out.
      if (s) {
        c->session = std::move(*s);
        c->session->add_sink(std::make_unique<SizeSink>(&shared));
      }
      auto started = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
      // Runs on the interface thread in every frame. One lock covers the whole update, so the
      // driver never sees values from two different frames mixed together.
      c->extra = [&shared, started](ShellFrame& f, TermClient& tc) {
        std::lock_guard lock(shared.mu);
        ++shared.frames;
        if (tc.session) {
          shared.shown = shown_rows(*tc.session);
          shared.scroll_offset = term_view_state(*tc.session).scroll_offset;
          shared.cols = tc.session->screen().cols;
          shared.rows = tc.session->screen().rows;
          shared.ended = tc.session->status().ended();
          TermMetrics m = term_metrics(term_view_state(*tc.session).font_size);
          shared.cell_w = m.cell_w;
          shared.cell_h = m.cell_h;
          // Repeats the view's margins of 8 and 6 pixels and its rounding down. The centre of a
          // cell is then origin + (index + 0.5) * cell size, and a change to the view's margins
          // must be made here too.
          shared.origin_x = std::floor(tc.last.rect.left + 8);
          shared.origin_y = std::floor(tc.last.rect.top + 6);
          // These are the right and bottom edges of the view in window coordinates; they equal its
          // size only when it starts at 0, 0.
          shared.width = tc.last.rect.right;
          shared.height = tc.last.rect.bottom;
        }
        for (const auto& img : f.screenshots()) shared.shot = img;
        if (shared.want_shot) {
          f.send(vc::Screenshot{});
          shared.want_shot = false;
        }
        // Never outlive a stuck test.
        if (shared.want_close || std::chrono::steady_clock::now() - *started > 90s) f.send(vc::Close{});
        shared.cv.notify_all();
      };
      // Started last, once the waker, the window id and the session are in place. Capturing the
      // script by reference is sound because run() joins the thread before it returns.
      driver_thread = std::thread([&shared, &script] {
        Driver d(shared);
        d.wait([](Shared& s) { return s.frames > 0 && s.window != 0; });
        d.focus();
        script(d);
        d.close();
      });
      return c;
    });
    // The thread does not exist if the shell failed before calling the creation function. The join
    // must come before the ASSERT, which returns early: destroying a joinable thread would
    // terminate the process.
    if (driver_thread.joinable()) driver_thread.join();
    ASSERT_TRUE(result) << result.error();
  }

  std::string write_file(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before a program is given its path.
    std::ofstream(p) << text;
    return p.string();
  }

  std::unique_ptr<TestXvfb> xvfb_;
  fs::path dir_;
  static inline int counter_ = 0;
};

}  // namespace

TEST_F(TermWindowTest, TypingIntoAShellShowsItsAnswer) {
  // Results are kept in locals and checked after run(), because an ASSERT inside the script would
  // leave only the lambda, not the test.
  bool prompt = false, answer = false;
  std::shared_ptr<const RgbaImage> shot;
  run("exec /bin/sh", [&](Driver& d) {
    prompt = d.wait_row("$");
    d.xdo("type --delay 40 'echo ok'");
    d.xdo("key Return");
    answer = d.wait_row("ok");
    shot = d.screenshot("echo_ok");
  });
  EXPECT_TRUE(prompt);
  EXPECT_TRUE(answer);
  ASSERT_TRUE(shot);
}

TEST_F(TermWindowTest, ShiftPageUpShowsOlderLinesAndTheHint) {
  bool done = false, scrolled = false;
  std::vector<std::string> shown;
  unsigned rows = 0;
  std::shared_ptr<const RgbaImage> shot;
  float width = 0;
  run("exec /bin/sh", [&](Driver& d) {
    d.wait_row("$");
    d.xdo("type --delay 30 'seq 1 500'");
    d.xdo("key Return");
    done = d.wait_row("500") && d.wait([](Shared& s) { return !s.shown.empty() && s.shown.back().empty() == false; });
    // The first prompt's row now reads "$ seq 1 500", so only the new prompt matches. Output has
    // finished by then, and nothing more shifts the rows.
    d.wait_row("$");
    d.xdo("key shift+Prior");
    scrolled = d.wait([](Shared& s) { return s.scroll_offset > 0; });
    {
      std::lock_guard lock(d.shared().mu);
      shown = d.shared().shown;
      rows = d.shared().rows;
      width = d.shared().width;
    }
    shot = d.screenshot("scrollback");
    d.xdo("key shift+Next");
    d.wait([](Shared& s) { return s.scroll_offset == 0; });
  });
  ASSERT_TRUE(done);
  ASSERT_TRUE(scrolled);
  // One page back: every row shown is a number, all below the ones of the live screen.
  ASSERT_EQ(shown.size(), rows);
  // Zero means no row read yet; the first row has nothing to follow, and each later one must be
  // exactly one higher.
  int previous = 0;
  for (const std::string& row : shown) {
    ASSERT_FALSE(row.empty());
    int n = std::atoi(row.c_str());
    EXPECT_GT(n, 0) << row;
    if (previous) {
      EXPECT_EQ(n, previous + 1) << row;
    }
    previous = n;
  }
  // With 24 rows the live screen holds 478 to 500 and the prompt. Paging back 23 rows puts 478 at
  // the bottom, just under the limit of 500 - 24 + 3 = 479.
  EXPECT_LT(previous, 500 - static_cast<int>(rows) + 3);
  ASSERT_TRUE(shot);
  // The hint's box at the top right, in its colour over the view's background.
  EXPECT_TRUE(near(pixel(*shot, width - 20, 9), over(term_colors::hint_box, term_colors::background), 6, "hint box"));
  EXPECT_TRUE(near(pixel(*shot, width - 5, 9), term_colors::background, 2, "right of the hint"));
}

TEST_F(TermWindowTest, TheColoursAndAttributesArePaintedWhereTheCellsAre) {
  // The cursor is hidden and the screen cleared so that nothing else covers a probed cell. Each
  // colour fills two cells, sixteen colours to a row. B holds a full block character, so the
  // centre of its cell shows the text colour.
  std::string script = write_file("couleurs.sh", R"(
printf '\033[?25l\033[H\033[2J'
i=0
while [ $i -lt 256 ]; do
  printf '\033[48;5;%dm  ' $i
  i=$((i+1))
  if [ $((i % 16)) -eq 0 ]; then printf '\033[0m\n'; fi
done
B=$(printf '\342\226\210')
printf '\033[1;31m%s\033[0m \033[1;38;5;1m%s\033[0m \033[1;38;5;9m%s\033[0m ' $B $B $B
printf '\033[1;38;2;10;200;30m%s\033[0m \033[2;38;5;15m%s\033[0m \033[7m \033[0m ' $B $B
printf '\033[8;44m%s\033[0m \033[4m   \033[0m \033[9m   \033[0m \033[38;5;196m%s\033[0m \033[3m%s\033[0m\n' $B $B $B
printf 'FIN\n'
)");
  bool printed = false;
  std::shared_ptr<const RgbaImage> shot;
  float ox = 0, oy = 0, cw = 0, ch = 0;
  // The sleep keeps the session from ending, and its last screen in place, while the screenshot is
  // taken.
  run("sh " + script + "; exec sleep 600", [&](Driver& d) {
    printed = d.wait_row("FIN");
    shot = d.screenshot("colours");
    std::lock_guard lock(d.shared().mu);
    ox = d.shared().origin_x;
    oy = d.shared().origin_y;
    cw = d.shared().cell_w;
    ch = d.shared().cell_h;
  });
  ASSERT_TRUE(printed);
  ASSERT_TRUE(shot);
  auto centre = [&](int col, int row) { return pixel(*shot, ox + (col + 0.5f) * cw, oy + (row + 0.5f) * ch); };
  for (int i = 0; i < 256; ++i) {
    // Colour 196, for example, is at row 12, column 8: 196 / 16 is 12 with 4 left over, and each
    // colour is two columns wide.
    int row = i / 16, col = 2 * (i % 16);
    EXPECT_TRUE(near(centre(col, row), term_palette(static_cast<std::uint8_t>(i)), 1, fmt::format("colour {}", i)));
  }
  // The samples follow the sixteen colour rows, separated by one plain space. Single cells stand
  // at columns 0 to 12 in steps of two, the underlined run covers 14 to 16, the struck one 18 to
  // 20, and the last two cells are 22 and 24.
  const int r = 16;
  const Rgba bg = term_colors::background, fg = term_colors::foreground;
  EXPECT_TRUE(near(centre(0, r), term_palette(9), 2, "bold red"));
  EXPECT_TRUE(near(centre(2, r), term_palette(9), 2, "bold 38;5;1"));
  EXPECT_TRUE(near(centre(4, r), term_palette(9), 2, "bold 38;5;9"));
  EXPECT_TRUE(near(centre(6, r), Rgba{10, 200, 30, 255}, 2, "bold RGB"));
  // Dim text keeps its colour and drops to 0.6 of full alpha, 153 of 255, so the expected pixel is
  // a blend with the background.
  EXPECT_TRUE(near(centre(8, r), over(Rgba{242, 242, 242, 153}, bg), 4, "dim"));
  EXPECT_TRUE(near(centre(10, r), fg, 1, "inverse"));
  // Hidden text is drawn in the colour of its own area, so the block cannot be told from the blue
  // around it.
  EXPECT_TRUE(near(centre(12, r), term_palette(4), 1, "hidden on blue"));
  EXPECT_TRUE(near(centre(14, r), bg, 1, "underlined space, centre"));
  EXPECT_TRUE(near(pixel(*shot, ox + 15.5f * cw, std::floor(oy + r * ch + ch - 1.5f)), fg, 2, "underline"));
  EXPECT_TRUE(near(pixel(*shot, ox + 19.5f * cw, std::floor(oy + r * ch + 0.55f * ch)), fg, 2, "strike"));
  EXPECT_TRUE(near(centre(22, r), Rgba{255, 0, 0, 255}, 2, "colour 196"));
  EXPECT_TRUE(near(centre(24, r), fg, 2, "italic has no effect"));
}

TEST_F(TermWindowTest, ResizingTheWindowSendsOneSizeChangeThatSttyFollows) {
  std::vector<std::pair<unsigned, unsigned>> sizes;
  bool resized = false, answered = false;
  unsigned cols = 0, rows = 0;
  run("exec /bin/sh", [&](Driver& d) {
    d.wait_row("$");
    d.xdo("windowsize --sync " + d.window_hex() + " 1100 700");
    resized = d.wait([](Shared& s) { return s.sizes.size() >= 2; });
    {
      std::lock_guard lock(d.shared().mu);
      cols = d.shared().cols;
      rows = d.shared().rows;
    }
    d.xdo("type --delay 30 'stty size'");
    d.xdo("key Return");
    // stty prints rows before columns, the reverse of the pairs in the size log.
    answered = d.wait_row(fmt::format("{} {}", rows, cols));
    std::lock_guard lock(d.shared().mu);
    sizes = d.shared().sizes;
  });
  ASSERT_TRUE(resized);
  EXPECT_TRUE(answered) << rows << " " << cols;
  ASSERT_EQ(sizes.size(), 2u);  // the first frame's, then the resize's: never one per frame
  EXPECT_EQ(sizes[1], (std::pair<unsigned, unsigned>{cols, rows}));
  // Both comparisons rely on the window opening larger than the 1100 x 700 it is resized to.
  EXPECT_LT(sizes[1].first, sizes[0].first);
  EXPECT_LT(sizes[1].second, sizes[0].second);
}

TEST_F(TermWindowTest, APasteReachesARawModeProgramInsideOneBracketAndAltKeysOnce) {
  if (::access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed";
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  // PRET is printed only after raw mode is set, so nothing is pasted while the terminal could
  // still translate it. The bytes are reported in hex because control characters would not survive
  // as text on a row. The final q only ends the second loop and is cut from the report.
  std::string reader = write_file("lecteur.py", R"(
import os, sys, termios, tty
fd = sys.stdin.fileno()
old = termios.tcgetattr(fd)
tty.setraw(fd)
os.write(1, b'\x1b[?2004hPRET\r\n')
buf = b''
while not buf.endswith(b'\x1b[201~'):
    buf += os.read(fd, 4096)
os.write(1, b'COLLE:' + buf.hex().encode() + b'\r\n')
keys = b''
while not keys.endswith(b'q'):
    keys += os.read(fd, 4096)
os.write(1, b'TOUCHES:' + keys[:-1].hex().encode() + b'\r\n')
termios.tcsetattr(fd, termios.TCSADRAIN, old)
)");
  // Holds both kinds of line ending, each expected to arrive as a single carriage return, and a
  // closing bracket sequence whose ESC must be dropped.
  std::string clip = write_file("presse-papiers.txt", std::string("un\r\ndeux\ntrois\x1b[201~quatre"));
  std::string pasted, keys;
  run("python3 " + reader + "; exec sleep 600", [&](Driver& d) {
    d.wait_row("PRET");
    std::system(("xclip -selection clipboard -i " + clip + " >/dev/null 2>&1").c_str());
    d.xdo("key ctrl+v");
    if (d.wait_row_starting("COLLE:")) pasted = d.row_starting("COLLE:");
    d.xdo("key alt+b");
    d.xdo("key ctrl+Left");
    d.xdo("type q");
    if (d.wait_row_starting("TOUCHES:")) keys = d.row_starting("TOUCHES:");
  });
  auto hex = [](const std::string& s) {
    std::string out;
    // Going through unsigned char keeps bytes above 127 from turning negative, and two digits per
    // byte match what Python's hex() prints.
    for (unsigned char c : s) out += fmt::format("{:02x}", c);
    return out;
  };
  // The report is 6 + 2 * 36 = 78 characters long and is read from a single row, so the view must
  // be at least 78 columns wide.
  EXPECT_EQ(pasted, "COLLE:" + hex("\x1b[200~un\rdeux\rtrois[201~quatre\x1b[201~"));
  // The literal is split because "\x1bb" would be read as one longer hex escape.
  EXPECT_EQ(keys, "TOUCHES:" + hex("\x1b" "b" "\x1b[1;5D"));
}

TEST_F(TermWindowTest, CopyPutsTheSelectionOnTheXClipboard) {
  if (::access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed";
  std::string copied;
  bool shown = false;
  run("printf 'selection : calvanesse-copie\\n'; exec sleep 600", [&](Driver& d) {
    shown = d.wait_row("selection : calvanesse-copie");
    float ox, oy, cw, ch;
    {
      std::lock_guard lock(d.shared().mu);
      ox = d.shared().origin_x;
      oy = d.shared().origin_y;
      cw = d.shared().cell_w;
      ch = d.shared().cell_h;
    }
    auto at = [&](int col) {
      return fmt::format("{} {}", static_cast<int>(ox + (col + 0.5f) * cw), static_cast<int>(oy + 0.5f * ch));
    };
    const std::string win = "mousemove --sync --window " + d.window_hex() + " ";
    // "selection : " takes columns 0 to 11, so the 16 characters to copy run from column 12 to 27,
    // both included. The stop at column 20 gives the drag a movement in between.
    d.xdo(win + at(12));
    d.xdo("mousedown 1");
    d.xdo(win + at(20));
    d.xdo(win + at(27));
    d.xdo("mouseup 1");
    d.xdo("key ctrl+c");
    // The window must keep running to answer xclip: ask from here, the loop runs there.
    for (int i = 0; i < 50 && copied.empty(); ++i) {
      copied = run_capture("timeout 10 xclip -o -selection clipboard 2>/dev/null");
      // An empty answer means the copy has not reached the clipboard yet, so it is asked again, at
      // most 50 times.
      if (copied.empty()) std::this_thread::sleep_for(100ms);
    }
    d.screenshot("copy");
  });
  EXPECT_TRUE(shown);
  EXPECT_EQ(copied, "calvanesse-copie");
}

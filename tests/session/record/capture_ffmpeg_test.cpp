// Videos written by the real ffmpeg and read back by ffprobe: the odd-sized picture cropped
// to even, a new playable file at every size change (also twice within one second of a
// fake clock), files readable by their owner only, and a fragmented MP4 that still plays
// after the program that fed it was killed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "paced_clock.hpp"
#include "record_files.hpp"
#include "session/record/capture.hpp"
#include "support/wait.hpp"

namespace calv {
namespace {

using test::TempDir;

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool have_ffmpeg() { return run("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null && echo yes") == "yes"; }

// "codec,width,height,frames" of the first video stream, as ffprobe reads it by decoding.
std::string probe(const std::filesystem::path& file) {
  return run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
             "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + file.string() + "' 2>/dev/null");
}

RgbaImage picture(int w, int h, int shade) {
  RgbaImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.px(x, y);
      p[0] = static_cast<std::uint8_t>(x + shade);
      p[1] = static_cast<std::uint8_t>(y * 2);
      p[2] = static_cast<std::uint8_t>(shade * 7);
      p[3] = 255;
    }
  return img;
}

// A grabber that gives pictures of the sizes `sizes` picks by call number, counting calls.
struct Feed {
  std::atomic<int> calls{0};
  std::function<std::pair<int, int>(int)> sizes;
  FrameGrabber grabber() {
    return FrameGrabber([this] {
      const int n = calls++;
      auto [w, h] = sizes(n);
      return std::optional<RgbaImage>(picture(w, h, n));
    });
  }
};

struct FfmpegVideo : ::testing::Test {
  void SetUp() override {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  }
};

TEST_F(FfmpegVideo, AnOddPictureBecomesAnEvenH264VideoOfEveryFrame) {
  TempDir dir;
  auto feed = std::make_shared<Feed>();
  feed->sizes = [](int) { return std::pair{1281, 801}; };
  CaptureRequest rq;
  rq.mode = CaptureMode::mp4(10);
  rq.folder = dir.path / "Vidéos" / "Calvanesse";
  rq.name = "video-Fenêtre";
  rq.grabber = feed->grabber();
  CaptureHandle h = start_capture(std::move(rq));
  ASSERT_TRUE(testing::wait_until([&] { return feed->calls >= 12; }));
  const auto files = h.stop();
  ASSERT_TRUE(h.finished());
  ASSERT_EQ(files.size(), 1u);
  struct stat st{};
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Every picture the grabber gave was written before the stop flag was looked at.
  EXPECT_EQ(probe(files[0]), fmt::format("h264,1280,800,{}", feed->calls.load()));
}

TEST_F(FfmpegVideo, EverySizeChangeStartsAPlayableFileEvenTwiceInOneSecond) {
  TempDir dir;
  auto feed = std::make_shared<Feed>();
  // Five frames each of three sizes at 30 frames a second, on a clock that stays within its
  // first second: both changes fall in the same second.
  feed->sizes = [](int n) { return n < 5 ? std::pair{64, 48} : n < 10 ? std::pair{81, 61} : std::pair{96, 72}; };
  test::PacedClock pc;
  CaptureRequest rq;
  rq.mode = CaptureMode::matroska(30);
  rq.folder = dir.path;
  rq.name = "Poste VNC";
  rq.grabber = feed->grabber();
  rq.clock = &pc.clock;
  CaptureHandle h = start_capture(std::move(rq));
  ASSERT_TRUE(pc.started());
  for (int n = 1; n < 15; ++n) ASSERT_TRUE(pc.to(std::chrono::milliseconds(33 * n)));
  const auto files = h.stop();
  ASSERT_TRUE(testing::wait_for([&] { return h.finished(); }, "the capture thread to end"));
  ASSERT_EQ(feed->calls.load(), 15);
  ASSERT_EQ(files.size(), 3u);
  const std::string names[] = {"2023-11-14_22-13-20_Poste_VNC.mkv", "2023-11-14_22-13-20_Poste_VNC-2.mkv",
                               "2023-11-14_22-13-20_Poste_VNC-3.mkv"};
  const std::string expected[] = {"h264,64,48,5", "h264,80,60,5", "h264,96,72,5"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(files[i], dir.path / names[i]);
    EXPECT_EQ(probe(files[i]), expected[i]) << files[i];
    struct stat st{};
    ASSERT_EQ(::stat(files[i].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << files[i];
  }
}

// The victim: started by the test below as a process of its own, it films until killed.
TEST(FfmpegVideoVictim, FilmsUntilKilled) {
  const char* dir = std::getenv("CALV_CAPTURE_VICTIM_DIR");
  if (!dir) GTEST_SKIP() << "run by FfmpegVideo.AFragmentedMp4PlaysAfterTheProgramWasKilled";
  auto feed = std::make_shared<Feed>();
  feed->sizes = [](int) { return std::pair{160, 120}; };
  CaptureRequest rq;
  rq.mode = CaptureMode::mp4(30);
  rq.folder = dir;
  rq.name = "victime";
  rq.grabber = feed->grabber();
  CaptureHandle h = start_capture(std::move(rq));
  testing::wait_until([&] { return feed->calls >= 20; });
  test::spit(std::filesystem::path(dir) / "fed", "");
  for (;;) ::pause();
}

TEST_F(FfmpegVideo, AFragmentedMp4PlaysAfterTheProgramWasKilled) {
  TempDir dir;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("CALV_CAPTURE_VICTIM_DIR", dir.path.c_str(), 1);
    ::execl(self, self, "--gtest_filter=FfmpegVideoVictim.FilmsUntilKilled", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  const bool fed = testing::wait_until([&] { return std::filesystem::exists(dir.path / "fed"); });
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(fed) << "the victim never fed its frames";
  std::filesystem::path video;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().extension() == ".mp4") video = e.path();
  ASSERT_FALSE(video.empty());
  // The encoder sees the end of its input and closes its last fragment.
  std::string seen;
  EXPECT_TRUE(testing::wait_until([&] {
    seen = probe(video);
    return seen.starts_with("h264,160,120,") && seen != "h264,160,120,0";
  })) << seen;
}

}  // namespace
}  // namespace calv

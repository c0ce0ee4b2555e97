// Captures without a real encoder: the encoder's argument list, the picture fingerprint, the
// JPEG tables, file names that never repeat within a capture, the media folders; on a fake
// clock, the pace of image recordings and what they keep, and the frame schedule and file
// changes of videos through a stand-in encoder that keeps the raw frames; stand-ins that
// show the child's file mode mask and a hung encoder that never reads.
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <chrono>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "paced_clock.hpp"
#include "record_files.hpp"
#include "session/record/capture.hpp"
#include "session/record/media_dir.hpp"
#include "session/record/recording.hpp"
#include "support/wait.hpp"

namespace calv {
namespace {

using test::TempDir;

RgbaImage filled(int w, int h, std::uint8_t v) {
  RgbaImage img(w, h);
  std::fill(img.pixels.begin(), img.pixels.end(), v);
  return img;
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir, std::string_view ext) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ext) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A stand-in encoder: a shell script in `dir`.
std::string script(const std::filesystem::path& dir, const std::string& body) {
  const auto path = dir / "fake-ffmpeg";
  test::spit(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path.string();
}

TEST(CaptureArguments, MatroskaAndFragmentedMp4) {
  const std::vector<std::string> common = {"-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                           "1281x801", "-r", "4", "-i", "-", "-vf",
                                           "crop=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-preset"};
  auto mkv = common;
  mkv.insert(mkv.end(), {"ultrafast", "-crf", "32", "-pix_fmt", "yuv420p", "-f", "matroska", "/v/a.mkv"});
  EXPECT_EQ(ffmpeg_arguments(CaptureMode::matroska(4), 1281, 801, 4, "/v/a.mkv"), mkv);
  auto mp4 = common;
  mp4[9] = "10";
  mp4.insert(mp4.end(), {"veryfast", "-crf", "26", "-pix_fmt", "yuv420p", "-movflags", "frag_keyframe+empty_moov",
                         "-f", "mp4", "/v/a.mp4"});
  EXPECT_EQ(ffmpeg_arguments(CaptureMode::mp4(10), 1281, 801, 10, "/v/a.mp4"), mp4);
}

TEST(CaptureArguments, FrameRateClampedAndInterval) {
  struct Case {
    std::uint32_t asked, fps, ms;
  } cases[] = {{0, 1, 1000}, {1, 1, 1000}, {4, 4, 250}, {10, 10, 100}, {30, 30, 33}, {90, 30, 33}};
  for (const Case& c : cases) {
    EXPECT_EQ(capture_fps(CaptureMode::mp4(c.asked)), c.fps) << c.asked;
    EXPECT_EQ(frame_interval_ms(capture_fps(CaptureMode::mp4(c.asked))), c.ms) << c.asked;
  }
}

TEST(CaptureFingerprint, ReadsEverySixtyFirstPixelAndTheSize) {
  const RgbaImage base = filled(100, 10, 7);
  const std::uint64_t fp = picture_fingerprint(base);
  RgbaImage sampled = base;
  sampled.px(61, 0)[2] = 8;  // pixel 61 is read
  EXPECT_NE(picture_fingerprint(sampled), fp);
  RgbaImage skipped = base;
  skipped.px(60, 0)[0] = 8;  // pixel 60 is not
  EXPECT_EQ(picture_fingerprint(skipped), fp);
  // Same bytes, other shape.
  EXPECT_NE(picture_fingerprint(filled(10, 100, 7)), fp);
  // A last pixel cut short gives the bytes it has.
  RgbaImage odd = filled(62, 1, 7);
  odd.pixels.resize(61 * 4 + 2);
  RgbaImage odd2 = odd;
  odd2.pixels[61 * 4 + 1] = 9;
  EXPECT_NE(picture_fingerprint(odd), picture_fingerprint(odd2));
}

// The quantisation tables of the file: 64 values each, in zig-zag order.
std::vector<std::vector<int>> dqt_tables(const std::string& jpeg) {
  std::vector<std::vector<int>> out;
  for (std::size_t i = 2; i + 4 < jpeg.size();) {
    if (static_cast<unsigned char>(jpeg[i]) != 0xFF) break;
    const unsigned marker = static_cast<unsigned char>(jpeg[i + 1]);
    const std::size_t len = (static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]);
    if (marker == 0xDB) {
      for (std::size_t p = i + 4; p + 65 <= i + 2 + len; p += 65) {
        std::vector<int> t;
        for (std::size_t k = 0; k < 64; ++k) t.push_back(static_cast<unsigned char>(jpeg[p + 1 + k]));
        out.push_back(t);
      }
    }
    if (marker == 0xDA) break;
    i += 2 + len;
  }
  return out;
}

TEST(CaptureJpeg, QualitySixtyScalesTheStandardTablesToEightyPercent) {
  auto jpeg = encode_jpeg(filled(16, 16, 128), 60);
  ASSERT_TRUE(jpeg) << jpeg.error();
  ASSERT_EQ(jpeg->substr(0, 2), "\xFF\xD8");
  const auto tables = dqt_tables(*jpeg);
  ASSERT_EQ(tables.size(), 2u);
  // The first entries of the standard luminance (16) and chrominance (17) tables at 80 %.
  EXPECT_EQ(tables[0][0], (16 * 80 + 50) / 100);
  EXPECT_EQ(tables[1][0], (17 * 80 + 50) / 100);
  // Larger than the format allows, or inconsistent: refused.
  RgbaImage wide;
  wide.width = 70000;
  wide.height = 1;
  wide.pixels.resize(70000 * 4);
  EXPECT_FALSE(encode_jpeg(wide, 60));
  RgbaImage broken = filled(4, 4, 0);
  broken.pixels.resize(10);
  EXPECT_FALSE(encode_jpeg(broken, 60));
}

TEST(CaptureNames, APathIsNeverUsedTwiceInOneCapture) {
  TempDir dir;
  std::vector<std::filesystem::path> used;
  const auto a = dir.path / "2024-03-05_14-07-09_video-x.mp4";
  EXPECT_EQ(unused_path(a, used), a);
  EXPECT_EQ(unused_path(a, used), dir.path / "2024-03-05_14-07-09_video-x-2.mp4");
  test::spit(dir.path / "2024-03-05_14-07-09_video-x-3.mp4", "left by someone");
  EXPECT_EQ(unused_path(a, used), dir.path / "2024-03-05_14-07-09_video-x-4.mp4");
  // A name that exists on disk is not taken either.
  const auto b = dir.path / "other.mkv";
  test::spit(b, "");
  std::vector<std::filesystem::path> fresh;
  EXPECT_EQ(unused_path(b, fresh), dir.path / "other-2.mkv");
}

struct MediaDir : ::testing::Test {
  TempDir home;
  void SetUp() override {
    ::setenv("HOME", home.path.c_str(), 1);
    ::unsetenv("USERPROFILE");
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::create_directories(home.path / ".config");
  }
  void dirs(const std::string& text) { test::spit(home.path / ".config" / "user-dirs.dirs", text); }
  std::filesystem::path videos() { return user_media_dir("XDG_VIDEOS_DIR", {"Vidéos", "Videos"}); }
};

TEST_F(MediaDir, QuotedHomeValueOfAnExistingFolder) {
  std::filesystem::create_directories(home.path / "Films");
  dirs("# comment\nXDG_VIDEOS_DIR=\"$HOME/Films\"\nXDG_VIDEOS_DIR=\"$HOME/Autre\"\n");
  EXPECT_EQ(videos(), home.path / "Films" / "Calvanesse");
}

TEST_F(MediaDir, FallbacksInOrderThenTheLastOne) {
  dirs("XDG_VIDEOS_DIR=\"$HOME/Films\"\n");  // does not exist
  EXPECT_EQ(videos(), home.path / "Videos" / "Calvanesse");
  std::filesystem::create_directories(home.path / "Videos");
  std::filesystem::create_directories(home.path / "Vidéos");
  EXPECT_EQ(videos(), home.path / "Vidéos" / "Calvanesse");
  // The configuration folder from XDG_CONFIG_HOME.
  TempDir config;
  std::filesystem::create_directories(home.path / "Mes images");
  test::spit(config.path / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Mes images\"\n");
  ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
  EXPECT_EQ(user_media_dir("XDG_PICTURES_DIR", {"Images", "Pictures"}), home.path / "Mes images" / "Calvanesse");
  ::unsetenv("XDG_CONFIG_HOME");
}

// A grabber whose picture the test changes.
struct ScriptedScreen {
  std::mutex m;
  RgbaImage picture = filled(40, 30, 10);
  std::atomic<int> calls{0};
  FrameGrabber grabber() {
    return FrameGrabber([this] {
      ++calls;
      std::lock_guard lock(m);
      return std::optional<RgbaImage>(picture);
    });
  }
  void set(RgbaImage p) {
    std::lock_guard lock(m);
    picture = std::move(p);
  }
};

// A grabber on a fake clock: the picture is a flat shade the test sets (0: no picture), and
// every call notes the time it was asked at.
struct ClockedScreen {
  test::PacedClock& pc;
  int w = 40, h = 30;
  std::mutex m;
  int shade = 0;
  std::vector<int> asked_ms;
  explicit ClockedScreen(test::PacedClock& p) : pc(p) {}
  FrameGrabber grabber() {
    return FrameGrabber([this]() -> std::optional<RgbaImage> {
      std::lock_guard lock(m);
      asked_ms.push_back(static_cast<int>(pc.elapsed().count()));
      if (shade == 0) return std::nullopt;
      return filled(w, h, static_cast<std::uint8_t>(shade));
    });
  }
  void set(int s) {
    std::lock_guard lock(m);
    shade = s;
  }
  std::vector<int> asked() {
    std::lock_guard lock(m);
    return asked_ms;
  }
};

// Stops a capture on a fake clock and waits for its thread, which uses the clock, to end.
std::vector<std::filesystem::path> stop_and_join(CaptureHandle& h) {
  auto files = h.stop();
  EXPECT_TRUE(testing::wait_for([&] { return h.finished(); }, "the capture thread to end"));
  return files;
}

TEST(CaptureImages, OnePictureAnIntervalOnlyChangesRecordedStampedByTheClock) {
  struct Record {
    std::uint64_t ms;  // after the recording's creation
    int shade;
  };
  struct Case {
    const char* what;
    std::uint32_t interval_s;
    int first;  // the shade at the start
    // Shade set once the tick at the given time was handled, before the next one.
    std::vector<std::pair<int, int>> changes;
    int until_ms;
    std::vector<int> asked_ms;
    int created_ms;  // when the first changed picture created the recording
    std::vector<Record> records;
  } cases[] = {
      {"a static picture", 1, 10, {}, 3000, {0, 1000, 2000, 3000}, 0, {{0, 10}}},
      {"changes within an interval coalesce into the last",
       1,
       10,
       {{250, 20}, {500, 30}, {2250, 40}},
       3000,
       {0, 1000, 2000, 3000},
       0,
       {{0, 10}, {1000, 30}, {3000, 40}}},
      {"a change undone within the interval", 1, 10, {{250, 20}, {750, 10}}, 2000, {0, 1000, 2000}, 0, {{0, 10}}},
      {"two seconds apart", 2, 10, {{1000, 20}}, 4500, {0, 2000, 4000}, 0, {{0, 10}, {2000, 20}}},
      {"an interval of 0 counts as 1", 0, 10, {{250, 20}}, 1000, {0, 1000}, 0, {{0, 10}, {1000, 20}}},
      {"no picture at first", 1, 0, {{1250, 10}, {2500, 20}}, 3000, {0, 1000, 2000, 3000}, 2000, {{0, 10}, {1000, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    test::PacedClock pc;
    ClockedScreen screen(pc);
    screen.set(c.first);
    CaptureRequest rq;
    rq.mode = CaptureMode::images(c.interval_s);
    rq.folder = dir.path;
    rq.name = "Poste VNC";
    rq.target = "127.0.0.1:5900";
    rq.grabber = screen.grabber();
    rq.clock = &pc.clock;
    CaptureHandle h = start_capture(std::move(rq));
    ASSERT_TRUE(pc.started());
    for (int t = 250; t <= c.until_ms; t += 250) {
      ASSERT_TRUE(pc.to(std::chrono::milliseconds(t)));
      for (const auto& [after, shade] : c.changes)
        if (after == t) screen.set(shade);
    }
    EXPECT_TRUE(stop_and_join(h).empty()) << "image captures write no video files";
    EXPECT_EQ(screen.asked(), c.asked_ms);

    const auto recs = files_in(dir.path, ".enr");
    ASSERT_EQ(recs.size(), 1u);
    // The file is named after the clock's time at its creation.
    EXPECT_EQ(recs[0].filename().string().substr(0, 20),
              c.created_ms < 1000 ? "2023-11-14_22-13-20_" : "2023-11-14_22-13-22_");
    auto rec = read_recording(recs[0], nullptr);
    ASSERT_TRUE(rec) << rec.error();
    EXPECT_EQ(rec->header.kind, "image");
    EXPECT_EQ(rec->header.name, "Poste VNC");
    EXPECT_EQ(rec->header.target, "127.0.0.1:5900");
    EXPECT_EQ(rec->header.start, 1'700'000'000 + c.created_ms / 1000);
    ASSERT_EQ(rec->events.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      const RecordEvent& e = rec->events[i];
      EXPECT_EQ(e.kind, record_event::kImage);
      EXPECT_EQ(e.time_ms, c.records[i].ms) << i;
      auto jpeg = encode_jpeg(filled(40, 30, static_cast<std::uint8_t>(c.records[i].shade)), 60);
      ASSERT_TRUE(jpeg);
      EXPECT_TRUE(e.data == *jpeg) << "record " << i << " is not the picture of shade " << c.records[i].shade;
    }
  }
}

TEST(CaptureImages, SealedUnderTheKeyAndNothingWithoutAPicture) {
  TempDir dir;
  std::array<std::uint8_t, 32> bytes{};
  bytes[0] = 42;
  CaptureRequest rq;
  rq.mode = CaptureMode::images(1);
  rq.folder = dir.path;
  rq.name = "s";
  rq.key = SecretKey(bytes);
  rq.grabber = FrameGrabber([] { return std::optional<RgbaImage>(filled(3, 3, 1)); });
  CaptureHandle h = start_capture(std::move(rq));
  ASSERT_TRUE(testing::wait_until([&] { return files_in(dir.path, ".enr").size() == 1; }));
  h.stop();
  const SecretKey key(bytes);
  auto rec = read_recording(files_in(dir.path, ".enr")[0], &key);
  ASSERT_TRUE(rec) << rec.error();
  EXPECT_TRUE(rec->header.encrypted);
  EXPECT_EQ(rec->events.size(), 1u);

  // A grabber with no picture leaves no recording at all.
  TempDir empty;
  CaptureRequest none;
  none.mode = CaptureMode::images(1);
  none.folder = empty.path;
  std::atomic<int> asked{0};
  none.grabber = FrameGrabber([&] {
    ++asked;
    return std::optional<RgbaImage>();
  });
  CaptureHandle n = start_capture(std::move(none));
  ASSERT_TRUE(testing::wait_until([&] { return asked >= 2; }));
  n.stop();
  EXPECT_TRUE(files_in(empty.path, ".enr").empty());
}

TEST(CaptureVideo, TheEncoderRunsWithAnOwnerOnlyMaskAndSkipsThinPictures) {
  TempDir dir;
  // The stand-in writes its file mode mask into the output path, then reads every frame.
  const std::string fake = script(dir.path, "for last; do :; done\numask > \"$last\"\ncat > /dev/null");
  auto screen = std::make_shared<ScriptedScreen>();
  screen->set(filled(1, 50, 3));  // 1 pixel wide: skipped
  CaptureRequest rq;
  rq.mode = CaptureMode::mp4(30);
  rq.folder = dir.path / "videos";
  rq.name = "video-Fenêtre";
  rq.grabber = screen->grabber();
  rq.ffmpeg = fake;
  CaptureHandle h = start_capture(std::move(rq));
  ASSERT_TRUE(testing::wait_until([&] { return screen->calls >= 3; }));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "videos")) << "no file for a picture under 2 pixels";
  screen->set(filled(8, 8, 3));
  ASSERT_TRUE(testing::wait_until([&] { return files_in(dir.path / "videos", ".mp4").size() == 1; }));
  const auto files = h.stop();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().substr(19), "_video-Fenêtre.mp4");
  ASSERT_TRUE(testing::wait_until([&] { return !test::slurp(files[0]).empty(); }));
  EXPECT_EQ(test::slurp(files[0]), "0077\n");
  struct stat st{};
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Pictures for a video on a fake clock: the size of each call's picture comes from `size`,
// its bytes all equal the call's number, and a slow call moves the clock on by itself.
struct ClockedFeed {
  test::PacedClock& pc;
  std::function<std::pair<int, int>(int)> size;
  int slow_call = -1;
  std::chrono::milliseconds slow_for{0};
  std::mutex m;
  std::vector<int> asked_ms;
  ClockedFeed(test::PacedClock& p, std::function<std::pair<int, int>(int)> s) : pc(p), size(std::move(s)) {}
  FrameGrabber grabber() {
    return FrameGrabber([this]() -> std::optional<RgbaImage> {
      std::lock_guard lock(m);
      const int n = static_cast<int>(asked_ms.size());
      asked_ms.push_back(static_cast<int>(pc.elapsed().count()));
      if (n == slow_call) pc.clock.advance(slow_for);
      const auto [w, h] = size(n);
      return filled(w, h, static_cast<std::uint8_t>(n));
    });
  }
  std::vector<int> asked() {
    std::lock_guard lock(m);
    return asked_ms;
  }
};

// What the stand-in encoder received for a file: the pictures of calls `calls`, each of
// w × h pixels.
std::string frames(int w, int h, const std::vector<int>& calls) {
  std::string out;
  for (int n : calls) out += std::string(static_cast<std::size_t>(w) * h * 4, static_cast<char>(n));
  return out;
}

// A stand-in encoder that keeps the raw frames it is given in the output file.
constexpr const char* kKeepFrames = "for last; do :; done\ncat > \"$last\"";

// A video capture on the paced clock through the stand-in encoder `ffmpeg`.
CaptureHandle start_clocked_video(CaptureMode mode, const std::filesystem::path& folder, std::string name,
                                  FrameGrabber grabber, const std::string& ffmpeg, test::PacedClock& pc) {
  CaptureRequest rq;
  rq.mode = mode;
  rq.folder = folder;
  rq.name = std::move(name);
  rq.grabber = std::move(grabber);
  rq.ffmpeg = ffmpeg;
  rq.clock = &pc.clock;
  return start_capture(std::move(rq));
}

TEST(CaptureVideo, AFixedScheduleThatALateFrameDoesNotMove) {
  TempDir dir;
  test::PacedClock pc;
  ClockedFeed feed(pc, [](int) { return std::pair{8, 8}; });
  feed.slow_call = 3;  // asked at 300 ms, it takes until 550 ms
  feed.slow_for = std::chrono::milliseconds(250);
  CaptureHandle h = start_clocked_video(CaptureMode::mp4(10), dir.path / "videos", "video-Fenêtre", feed.grabber(),
                                        script(dir.path, kKeepFrames), pc);
  ASSERT_TRUE(pc.started());
  for (int t : {100, 200, 300, 600, 700, 800}) ASSERT_TRUE(pc.to(std::chrono::milliseconds(t)));
  const auto files = stop_and_join(h);
  // The frames due at 400 and 500 ms are taken at once after the late one, then the
  // schedule goes on at 600 ms.
  EXPECT_EQ(feed.asked(), (std::vector<int>{0, 100, 200, 300, 550, 550, 600, 700, 800}));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "2023-11-14_22-13-20_video-Fenêtre.mp4");
  EXPECT_TRUE(test::slurp(files[0]) == frames(8, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8}))
      << "every picture goes whole to the encoder, in order";
}

TEST(CaptureVideo, EachSizeChangeStartsAFileNamedByTheClockNeverTheSameTwice) {
  struct File {
    std::string name;
    int w, h;
    std::vector<int> calls;  // not an initializer_list: its array would die with the table's braces
  };
  struct Case {
    const char* what;
    std::uint32_t fps;
    std::function<std::pair<int, int>(int)> size;
    int calls;
    std::vector<File> files;
  } cases[] = {
      {"a resize in the next second",
       4,
       [](int n) { return n < 5 ? std::pair{8, 8} : std::pair{10, 6}; },
       7,
       {{"2023-11-14_22-13-20_v.mkv", 8, 8, {0, 1, 2, 3, 4}}, {"2023-11-14_22-13-21_v.mkv", 10, 6, {5, 6}}}},
      {"two resizes within one second",
       10,
       [](int n) { return n < 3 ? std::pair{8, 8} : n < 6 ? std::pair{10, 6} : std::pair{6, 4}; },
       8,
       {{"2023-11-14_22-13-20_v.mkv", 8, 8, {0, 1, 2}},
        {"2023-11-14_22-13-20_v-2.mkv", 10, 6, {3, 4, 5}},
        {"2023-11-14_22-13-20_v-3.mkv", 6, 4, {6, 7}}}},
      {"back to the first size",
       10,
       [](int n) { return n == 1 ? std::pair{10, 6} : std::pair{8, 8}; },
       3,
       {{"2023-11-14_22-13-20_v.mkv", 8, 8, {0}},
        {"2023-11-14_22-13-20_v-2.mkv", 10, 6, {1}},
        {"2023-11-14_22-13-20_v-3.mkv", 8, 8, {2}}}},
      {"a picture under 2 pixels is skipped without a new file",
       10,
       [](int n) { return n == 1 ? std::pair{1, 8} : n == 2 ? std::pair{8, 1} : std::pair{8, 8}; },
       4,
       {{"2023-11-14_22-13-20_v.mkv", 8, 8, {0, 3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    test::PacedClock pc;
    ClockedFeed feed(pc, c.size);
    CaptureHandle h = start_clocked_video(CaptureMode::matroska(c.fps), dir.path / "out", "v", feed.grabber(),
                                          script(dir.path, kKeepFrames), pc);
    ASSERT_TRUE(pc.started());
    const int interval = static_cast<int>(frame_interval_ms(c.fps));
    for (int n = 1; n < c.calls; ++n) ASSERT_TRUE(pc.to(std::chrono::milliseconds(n * interval)));
    const auto files = stop_and_join(h);
    ASSERT_EQ(feed.asked().size(), static_cast<std::size_t>(c.calls));
    ASSERT_EQ(files.size(), c.files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      const File& f = c.files[i];
      EXPECT_EQ(files[i], dir.path / "out" / f.name);
      EXPECT_TRUE(test::slurp(files[i]) == frames(f.w, f.h, f.calls)) << files[i];
    }
  }
}

TEST(CaptureVideo, PicturesLargerThanThePipeArriveWholeWhileTheirMemoryIsReused) {
  TempDir dir;
  // A reader in small pieces, slower than a picture is filled.
  const std::string fake = script(dir.path, "for last; do :; done\nexec dd bs=4096 status=none of=\"$last\"");
  test::PacedClock pc;
  // 1.5 MB a picture, more than a pipe holds; each call fills the memory of an earlier
  // picture with its own number. The first call takes a second, so the ten pictures due
  // meanwhile are taken back to back, each right after the one before went into the pipe.
  constexpr int kW = 640, kH = 600, kCalls = 11;
  constexpr std::size_t kBytes = std::size_t{kW} * kH * 4;
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto reused = std::make_shared<std::atomic<int>>(0);
  auto grabber = FrameGrabber::recycling([&pc, calls, reused](std::vector<std::uint8_t>& spare) {
    const int n = (*calls)++;
    if (n == 0) pc.clock.advance(std::chrono::seconds(1));
    if (spare.size() == kBytes) ++*reused;
    RgbaImage img;
    img.width = kW;
    img.height = kH;
    img.pixels = std::move(spare);
    img.pixels.resize(kBytes);
    std::fill(img.pixels.begin(), img.pixels.end(), static_cast<std::uint8_t>(n));
    return std::optional<RgbaImage>(std::move(img));
  });
  CaptureHandle h = start_clocked_video(CaptureMode::mp4(10), dir.path, "grand", std::move(grabber), fake, pc);
  ASSERT_TRUE(pc.started());
  const auto files = stop_and_join(h);
  ASSERT_EQ(calls->load(), kCalls);
  EXPECT_GE(reused->load(), kCalls - 3) << "the pictures' memory is handed back for the next ones";
  ASSERT_EQ(files.size(), 1u);
  const std::string got = test::slurp(files[0]);
  ASSERT_EQ(got.size(), kBytes * kCalls);
  for (int n = 0; n < kCalls; ++n) {
    EXPECT_EQ(std::string_view(got).substr(kBytes * n, kBytes).find_first_not_of(static_cast<char>(n)),
              std::string_view::npos)
        << "picture " << n << " was overwritten before the encoder read it";
  }
}

TEST(CaptureVideo, StopReturnsWithinAboutFiveSecondsWhenTheEncoderNeverReads) {
  TempDir dir;
  const std::string fake = script(dir.path, "exec tail -f /dev/null");
  CaptureRequest rq;
  rq.mode = CaptureMode::mp4(30);
  rq.folder = dir.path;
  rq.name = "hung";
  auto asked = std::make_shared<std::atomic<int>>(0);
  // One frame (2 MiB) is larger than the pipe holds (1 MiB at most): its write never
  // completes, and the thread gives the encoder up.
  rq.grabber = FrameGrabber([asked] {
    ++*asked;
    return std::optional<RgbaImage>(filled(1024, 512, 9));
  });
  rq.ffmpeg = fake;
  CaptureHandle h = start_capture(std::move(rq));
  ASSERT_TRUE(testing::wait_until([&] { return *asked >= 1; }));
  const auto started = std::chrono::steady_clock::now();
  const auto files = h.stop();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(20)) << "stop waits 5 seconds at most";
  EXPECT_EQ(files.size(), 1u);
  // The thread gives the stalled encoder up and ends on its own.
  EXPECT_TRUE(testing::wait_until([&] { return h.finished(); }));
}

}  // namespace
}  // namespace calv

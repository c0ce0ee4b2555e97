#include "session/record/capture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <stb_image_write.h>

#include "base/spawn.hpp"
#include "session/record/record_names.hpp"
#include "session/record/recording.hpp"

namespace calv {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace {

constexpr auto kStopWait = 5s;
constexpr auto kStopLook = 30ms;
constexpr auto kImageTick = 250ms;
// A child that takes no byte for this long after the stop flag is set is given up.
constexpr auto kStalledAfterStop = 5s;
// How long a child that was told the video ended may take to finish its file.
constexpr auto kFinishWait = 30s;
constexpr int kJpegQuality = 60;
// The pipe to ffmpeg: 1 MiB, the most an unprivileged process gets by default.
constexpr int kPipeBytes = 1 << 20;
// Buffers up to 32 MiB (a picture of 2560 × 1600 is 16 MiB) come from ffmpeg's heap, which
// keeps up to 256 MiB of freed memory instead of giving it back; that heap lies on huge pages
// where the system grants them on request (transparent huge pages in "madvise" mode), so that
// each picture read from the pipe and converted touches 2 MiB pages instead of 4 KiB ones: far
// fewer page faults and address-translation misses, the larger part of the encoder's cost
// beyond x264's own work. A C library without these settings ignores them.
constexpr const char* kFfmpegAllocator =
    "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456:glibc.malloc.hugetlb=1";

// Every 61st pixel, 4 bytes each.
constexpr std::size_t kFingerprintStride = 61 * 4;

void append_bytes(void* ctx, void* data, int size) {
  auto* out = static_cast<std::string*>(ctx);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

void add_file(CaptureShared& shared, const std::filesystem::path& path) {
  std::lock_guard lock(shared.files_mutex);
  shared.files.push_back(path);
}

// The pipe to an encoder. A picture at least as large as the pipe is handed over by
// reference (vmsplice): the encoder reads it straight from our memory, which spares the copy
// of every picture into the pipe. That memory must then stay as it is until the encoder has
// read it, which is certain once a further picture of that size has gone in after it: the
// pipe holds no more than its own size, all of it from the later picture.
class FramePipe {
 public:
  explicit FramePipe(int fd) : fd_(fd) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    // A picture is megabytes: a larger pipe wakes ffmpeg and this thread a few times per
    // picture instead of every 64 KiB (the system may refuse; the default stays).
    ::fcntl(fd_, F_SETPIPE_SZ, kPipeBytes);
    const int size = ::fcntl(fd_, F_GETPIPE_SZ);
    // Unknown size: every picture is copied.
    by_reference_from_ = size > 0 ? static_cast<std::size_t>(size) : SIZE_MAX;
  }

  // Sends the whole picture. False when the pipe fails, takes no byte, or stays full for 5
  // seconds once the capture is asked to stop (`stalled` tells that case). On success the
  // picture is held when the pipe may still refer to it, and the picture it no longer refers
  // to, if any, is given back for the grabber to fill.
  bool send(RgbaImage&& picture, const FrameGrabber& grabber, const CaptureShared& shared, bool& stalled) {
    bool by_reference = picture.pixels.size() >= by_reference_from_;
    if (!send_bytes(picture.pixels.data(), picture.pixels.size(), by_reference, shared, stalled)) {
      // Whatever the pipe still refers to goes with the pipe.
      if (by_reference) held_ = std::move(picture);
      return false;
    }
    if (!by_reference) {
      grabber.recycle(std::move(picture));
      return true;
    }
    if (held_) grabber.recycle(std::move(*held_));
    held_ = std::move(picture);
    return true;
  }

 private:
  bool send_bytes(const std::uint8_t* data, std::size_t size, bool& by_reference, const CaptureShared& shared,
                  bool& stalled) {
    std::size_t done = 0;
    bool full = false;
    Steady::time_point full_since{};
    while (done < size) {
      ssize_t n;
      if (by_reference) {
        iovec part{const_cast<std::uint8_t*>(data + done), size - done};
        n = ::vmsplice(fd_, &part, 1, SPLICE_F_NONBLOCK);
        if (n < 0 && (errno == EINVAL || errno == ENOSYS) && done == 0) {
          // Not spliceable after all: copied from now on.
          by_reference = false;
          by_reference_from_ = SIZE_MAX;
          continue;
        }
      } else {
        n = ::write(fd_, data + done, size - done);
      }
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        full = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (shared.stop.load()) {
          if (!full) {
            full = true;
            full_since = Steady::now();
          }
          if (Steady::now() - full_since >= kStalledAfterStop) {
            stalled = true;
            return false;
          }
        }
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    return true;
  }

  int fd_;
  std::size_t by_reference_from_;
  std::optional<RgbaImage> held_;
};

// Closes the child's input and waits for it to finish the file; a child that was found
// stalled, or that does not end within 30 seconds, is killed.
void finish_child(Child& child, bool stalled) {
  child.stdin_pipe().reset();
  if (stalled) child.kill(SIGKILL);
  const auto deadline = Steady::now() + kFinishWait;
  for (;;) {
    auto st = child.try_wait();
    if (!st || *st) return;
    if (Steady::now() >= deadline) {
      child.kill(SIGKILL);
      (void)child.wait();
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

void run_images(CaptureRequest& rq, CaptureShared& shared) {
  const Clock& clock = *rq.clock;
  const auto interval = std::chrono::seconds(std::max<std::uint32_t>(rq.mode.value, 1));
  std::optional<Recorder> recorder;
  std::uint64_t previous = 0;
  auto due = clock.now_mono();
  while (!shared.stop.load()) {
    if (const Clock::Mono now = clock.now_mono(); now >= due) {
      due = now + interval;
      std::optional<RgbaImage> picture = rq.grabber();
      if (picture && picture->width > 0 && picture->height > 0) {
        const std::uint64_t fp = picture_fingerprint(*picture);
        if (fp != previous) {
          if (!recorder) {
            auto created =
                Recorder::create(rq.folder, "image", rq.name, rq.target, rq.key ? &*rq.key : nullptr, clock);
            if (created) recorder.emplace(std::move(*created));
          }
          if (recorder) {
            if (auto jpeg = encode_jpeg(*picture, kJpegQuality)) recorder->write_event(record_event::kImage, *jpeg);
          }
          previous = fp;
        }
      }
      if (picture) rq.grabber.recycle(std::move(*picture));
    }
    clock.sleep_until(clock.now_mono() + kImageTick, shared.stop);
  }
  recorder.reset();
}

void run_video(CaptureRequest& rq, CaptureShared& shared) {
  const Clock& clock = *rq.clock;
  const std::uint32_t fps = capture_fps(rq.mode);
  const auto interval = std::chrono::milliseconds(frame_interval_ms(fps));
  const std::string_view ext = rq.mode.kind == CaptureMode::Kind::Matroska ? "mkv" : "mp4";
  std::optional<Child> child;
  // Declared after the child: it goes first, and the memory the pipe refers to stays
  // untouched until the child has stopped reading.
  std::optional<FramePipe> pipe;
  int child_w = 0, child_h = 0;
  bool stalled = false;
  std::vector<std::filesystem::path> used;
  auto due = clock.now_mono();
  while (!shared.stop.load()) {
    due += interval;
    std::optional<RgbaImage> picture = rq.grabber();
    if (picture && picture->width >= 2 && picture->height >= 2 && picture->valid()) {
      if (!child || picture->width != child_w || picture->height != child_h) {
        if (child) {
          finish_child(*child, false);
          child.reset();
          pipe.reset();
        }
        std::error_code ec;
        std::filesystem::create_directories(rq.folder, ec);
        // A second size change within the same second would give the same stamped name,
        // which ffmpeg (without -y) refuses: every file of a capture gets its own.
        const std::filesystem::path path = unused_path(recording_file_name(rq.folder, rq.name, ext, clock), used);
        add_file(shared, path);
        SpawnOptions opts;
        opts.argv.push_back(rq.ffmpeg);
        for (std::string& a : ffmpeg_arguments(rq.mode, picture->width, picture->height, fps, path))
          opts.argv.push_back(std::move(a));
        opts.in = Stdio::pipe();
        opts.out = Stdio::null();
        opts.err = Stdio::null();
        opts.umask = 077;  // the video is its owner's alone from its creation
        // ffmpeg reads each picture into a buffer of the same size; with glibc's default,
        // every buffer of a few megabytes is a fresh mapping, faulted in page by page and
        // given back at once. Kept in its heap instead, the same memory takes every picture.
        opts.env.emplace_back("GLIBC_TUNABLES", kFfmpegAllocator);
        if (auto started = spawn(opts)) {
          child.emplace(std::move(*started));
          pipe.emplace(child->stdin_pipe().get());
          child_w = picture->width;
          child_h = picture->height;
          ::chmod(path.c_str(), 0600);
        }
      }
      if (child) {
        if (!pipe->send(std::move(*picture), rq.grabber, shared, stalled)) break;
        picture.reset();
      }
    }
    // A picture not sent: its memory takes the next one.
    if (picture) rq.grabber.recycle(std::move(*picture));
    // A late frame does not move the later ones: behind the schedule, frames follow each
    // other without a pause until the due time lies ahead again.
    if (clock.now_mono() < due) clock.sleep_until(due, shared.stop);
  }
  if (child) finish_child(*child, stalled);
}

void capture_thread(CaptureRequest rq, std::shared_ptr<CaptureShared> shared) {
  if (!shared->stop.load()) {
    if (rq.mode.video()) {
      run_video(rq, *shared);
    } else {
      run_images(rq, *shared);
    }
  }
  if (rq.key) rq.key->wipe();
  rq.key.reset();
  shared->finished.store(true);
}

}  // namespace

CaptureHandle& CaptureHandle::operator=(CaptureHandle&& other) noexcept {
  if (this != &other) {
    if (shared_) shared_->stop.store(true);
    shared_ = std::move(other.shared_);
  }
  return *this;
}

CaptureHandle::~CaptureHandle() {
  if (shared_) shared_->stop.store(true);
}

std::vector<std::filesystem::path> CaptureHandle::stop() {
  if (!shared_) return {};
  shared_->stop.store(true);
  const auto deadline = Steady::now() + kStopWait;
  while (!shared_->finished.load() && Steady::now() < deadline) std::this_thread::sleep_for(kStopLook);
  std::lock_guard lock(shared_->files_mutex);
  return std::exchange(shared_->files, {});
}

CaptureHandle start_capture(CaptureRequest request) {
  auto shared = std::make_shared<CaptureShared>();
  try {
    std::thread(capture_thread, std::move(request), shared).detach();
  } catch (const std::system_error&) {
    // No thread: a capture that has already ended.
    shared->finished.store(true);
  }
  return CaptureHandle(shared);
}

std::uint32_t capture_fps(CaptureMode mode) { return std::clamp<std::uint32_t>(mode.value, 1, 30); }

std::uint32_t frame_interval_ms(std::uint32_t fps) { return 1000 / std::max<std::uint32_t>(fps, 1); }

std::vector<std::string> ffmpeg_arguments(CaptureMode mode, int width, int height, std::uint32_t fps,
                                          const std::filesystem::path& output) {
  const bool mkv = mode.kind == CaptureMode::Kind::Matroska;
  std::vector<std::string> a = {"-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgba",
                                "-s", fmt::format("{}x{}", width, height), "-r", std::to_string(fps),
                                "-i", "-", "-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264",
                                "-preset", mkv ? "ultrafast" : "veryfast", "-crf", mkv ? "32" : "26",
                                "-pix_fmt", "yuv420p"};
  if (mkv) {
    a.insert(a.end(), {"-f", "matroska"});
  } else {
    a.insert(a.end(), {"-movflags", "frag_keyframe+empty_moov", "-f", "mp4"});
  }
  a.push_back(output.string());
  return a;
}

std::uint64_t picture_fingerprint(const RgbaImage& picture) {
  constexpr std::uint64_t kOffset = 0xcbf29ce484222325ull;
  constexpr std::uint64_t kPrime = 0x100000001b3ull;
  std::uint64_t h = kOffset ^ static_cast<std::uint64_t>(static_cast<std::uint32_t>(picture.height)) ^
                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(picture.width)) << 32);
  const std::vector<std::uint8_t>& px = picture.pixels;
  for (std::size_t i = 0; i < px.size(); i += kFingerprintStride) {
    const std::size_t end = std::min(i + 4, px.size());
    for (std::size_t j = i; j < end; ++j) {
      h ^= px[j];
      h *= kPrime;
    }
  }
  return h;
}

Result<std::string> encode_jpeg(const RgbaImage& picture, int quality) {
  if (!picture.valid()) return fail("image vide ou incohérente");
  if (picture.width > 65535 || picture.height > 65535) return fail("image trop grande pour le JPEG");
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
  for (std::size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
    rgb.insert(rgb.end(), picture.pixels.begin() + static_cast<std::ptrdiff_t>(i),
               picture.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  std::string out;
  if (!stbi_write_jpg_to_func(append_bytes, &out, picture.width, picture.height, 3, rgb.data(), quality))
    return fail("encodage JPEG impossible");
  return out;
}

std::filesystem::path unused_path(const std::filesystem::path& candidate, std::vector<std::filesystem::path>& used) {
  auto taken = [&](const std::filesystem::path& p) {
    std::error_code ec;
    return std::find(used.begin(), used.end(), p) != used.end() || std::filesystem::symlink_status(p, ec).type() !=
                                                                        std::filesystem::file_type::not_found;
  };
  std::filesystem::path chosen = candidate;
  for (unsigned n = 2; taken(chosen); ++n) {
    chosen = candidate.parent_path() /
             fmt::format("{}-{}{}", candidate.stem().string(), n, candidate.extension().string());
  }
  used.push_back(chosen);
  return chosen;
}

}  // namespace calv

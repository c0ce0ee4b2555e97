// Captures of a graphical session or of the window: a thread that asks a frame grabber for
// the current picture at a steady pace and either keeps the pictures that changed as JPEG
// records of an image recording (.enr), or pipes every picture to an ffmpeg child that
// encodes a video. The starter keeps a CaptureHandle: a stop flag, a finished flag and the
// list of the video files started, the only things the thread shares with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/frame_grabber.hpp"
#include "base/result.hpp"
#include "base/rgba_image.hpp"
#include "base/secret.hpp"

namespace calv {

// What a capture produces: JPEG pictures in a recording taken every `value` seconds (at
// least 1), or a video at `value` frames a second, Matroska (ultrafast, crf 32) or
// fragmented MP4 (veryfast, crf 26).
struct CaptureMode {
  enum class Kind : std::uint8_t { Images, Matroska, Mp4 };
  Kind kind = Kind::Images;
  std::uint32_t value = 1;

  static CaptureMode images(std::uint32_t interval_s) { return {Kind::Images, interval_s}; }
  static CaptureMode matroska(std::uint32_t fps) { return {Kind::Matroska, fps}; }
  static CaptureMode mp4(std::uint32_t fps) { return {Kind::Mp4, fps}; }
  bool video() const { return kind != Kind::Images; }
  friend bool operator==(const CaptureMode&, const CaptureMode&) = default;
};

// What a capture thread shares with its starter.
struct CaptureShared {
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::mutex files_mutex;
  std::vector<std::filesystem::path> files;  // the video files, in the order started
};

// A running capture. Dropping it sets the stop flag without waiting for the thread.
class CaptureHandle {
 public:
  explicit CaptureHandle(std::shared_ptr<CaptureShared> shared) : shared_(std::move(shared)) {}
  CaptureHandle(CaptureHandle&&) noexcept = default;
  CaptureHandle& operator=(CaptureHandle&& other) noexcept;
  CaptureHandle(const CaptureHandle&) = delete;
  CaptureHandle& operator=(const CaptureHandle&) = delete;
  ~CaptureHandle();

  // Sets the stop flag, waits for the thread to finish (looking every 30 ms, at most 5 s)
  // and takes the list of video files out, leaving it empty.
  std::vector<std::filesystem::path> stop();
  bool finished() const { return shared_ && shared_->finished.load(); }

 private:
  std::shared_ptr<CaptureShared> shared_;
};

// Everything a capture thread is given; it owns the grabber and the key's copy.
struct CaptureRequest {
  CaptureMode mode;
  std::filesystem::path folder;
  std::string name;    // for file names and the recording's name
  std::string target;  // the recording's target
  std::optional<SecretKey> key;  // image recordings only
  FrameGrabber grabber;
  // The encoder, found through PATH; tests give a stand-in.
  std::string ffmpeg = "ffmpeg";
  // Paces the pictures, stamps the records and names the files; it must outlive the thread.
  // The waits on the encoder (a pipe that stays full, a child that does not exit) are
  // bounded in real time whatever the clock.
  const Clock* clock = &system_clock();
};

// Starts the detached capture thread.
CaptureHandle start_capture(CaptureRequest request);

// The encoder's arguments after the program name for a picture of `width` × `height` at
// `fps` frames a second written to `output`.
std::vector<std::string> ffmpeg_arguments(CaptureMode mode, int width, int height, std::uint32_t fps,
                                          const std::filesystem::path& output);
// The frame rate of a video mode (1 to 30; 0 counts as 1) and the milliseconds between frames.
std::uint32_t capture_fps(CaptureMode mode);
std::uint32_t frame_interval_ms(std::uint32_t fps);

// 64-bit FNV-1a over the height, the width and the 4 bytes of every 61st pixel.
std::uint64_t picture_fingerprint(const RgbaImage& picture);

// The picture without its alpha as a baseline JPEG file at `quality` (standard tables scaled
// as usual: 80 % at 60); an error beyond 65,535 pixels a side or for an inconsistent picture.
Result<std::string> encode_jpeg(const RgbaImage& picture, int quality);

// `candidate` when neither it exists nor `used` holds it; otherwise the first of
// "<stem>-2.<ext>", "<stem>-3.<ext>"… that is free in both. The chosen path joins `used`.
std::filesystem::path unused_path(const std::filesystem::path& candidate, std::vector<std::filesystem::path>& used);

}  // namespace calv

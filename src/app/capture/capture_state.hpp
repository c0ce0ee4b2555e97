// Captures the App runs: the captures of graphical sessions the recording policy started,
// the videos on demand of the window or of one session (with the crop that follows the
// session's place), the session screenshot waiting for the window's picture, and what the
// workers that finish videos and write screenshots report back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/control_server.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "launch/program_probes.hpp"
#include "session/record/capture.hpp"
#include "session/record/media_dir.hpp"
#include "session/x11/window_grabber.hpp"
#include "shell/frame_input.hpp"

namespace calv {

// One running video: of a session, or of the whole window (no session).
struct VideoCapture {
  std::optional<std::uint64_t> target;
  std::string label;  // the session's name, or "Fenêtre"
  Clock::Mono start{};
  CaptureHandle handle;
  std::shared_ptr<VideoCrop> crop;
};

// A session screenshot cut out of the next window picture.
struct PendingSessionShot {
  std::optional<OneShotSender<AiJson>> reply;  // none: the person asked
  std::uint64_t session = 0;
  Rect rect;  // in points, when asked
};

// A video whose capture a worker has seen to its end.
struct VideoStopped {
  std::string label;
  std::uint64_t seconds = 0;
  std::vector<std::filesystem::path> files;
  std::optional<OneShotSender<AiJson>> reply;
  bool by_ai = false;
};

// A screenshot a worker encoded and wrote.
struct ShotWritten {
  std::string session_name;
  std::filesystem::path folder;
  std::optional<std::filesystem::path> file;  // none when it could not be written
  std::string error;                          // why, without a file
  std::string png;
  int width = 0, height = 0;
  std::optional<std::string> text;  // a terminal's visible text
  std::optional<OneShotSender<AiJson>> reply;
  bool by_ai = false;
};

struct CaptureState {
  // Captures of graphical sessions by session id; dropping one stops it.
  std::map<std::uint64_t, CaptureHandle> session_captures;
  std::vector<VideoCapture> videos;
  std::optional<PendingSessionShot> pending_session_shot;
  Channel<VideoStopped> stopped = Channel<VideoStopped>::unbounded();
  Channel<ShotWritten> written = Channel<ShotWritten>::unbounded();
  // Whether ffmpeg can be run, the folders of videos and screenshots, and the encoder a
  // capture runs: the real ones by default, replaced by tests.
  std::function<bool()> ffmpeg_found = ffmpeg_available;
  std::function<std::filesystem::path()> videos_folder = [] {
    return user_media_dir("XDG_VIDEOS_DIR", {"Vidéos", "Videos"});
  };
  std::function<std::filesystem::path()> pictures_folder = [] {
    return user_media_dir("XDG_PICTURES_DIR", {"Images", "Pictures"});
  };
  std::string ffmpeg = "ffmpeg";
};

}  // namespace calv

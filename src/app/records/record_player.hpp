// The player of one session recording: its own clock (advanced each frame by the elapsed
// time times the speed), a terminal screen rebuilt from the output records up to the
// position, or the JPEG picture of the position for image recordings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/rgba_image.hpp"
#include "base/secret.hpp"
#include "session/record/recording.hpp"
#include "session/vt/vt_screen.hpp"

namespace calv {

struct RecordPlayer {
  std::string title;  // "{name} — {target}"
  RecordingHeader header;
  std::vector<RecordEvent> events;
  std::optional<std::size_t> shown_image;  // the 'j' event on screen
  bool has_texture = false;                // "rec_frame" holds that picture
  float picture_w = 0, picture_h = 0;      // its size in pixels
  VtScreen screen{80, 24};
  std::size_t applied = 0;    // events fed into `screen`
  std::uint64_t position = 0; // ms, in the records' time base
  Clock::Mono last_frame{};
  float speed = 1.0f;
  bool playing = true;

  std::uint64_t duration() const { return events.empty() ? 0 : events.back().time_ms; }
  bool terminal() const { return header.kind == "term"; }
};

// Reads the recording (with the key for a sealed one) and starts playing it from 0.
Result<RecordPlayer> load_recording_player(const std::filesystem::path& path, const SecretKey* key,
                                           Clock::Mono now);

// The clock step of a frame; true while playing (the caller asks for a frame within 50 ms).
bool advance_player(RecordPlayer& p, Clock::Mono now);

// Feeds the screen up to the position; from a new 80 x 24 screen after a move backwards.
void replay_terminal(RecordPlayer& p);

// The times of the pictures ('j' events), in order.
std::vector<std::uint64_t> recording_frames(const std::vector<RecordEvent>& events);

// The picture for the position: the last one at or before it, else the first one; none
// without pictures.
std::optional<std::size_t> image_for_position(const std::vector<RecordEvent>& events, std::uint64_t position);

// A JPEG (or any picture stb reads) as 8-bit RGBA; none when it does not decode.
std::optional<RgbaImage> decode_picture(std::string_view bytes);

// "1:15" under an hour, "1:02:03" from an hour on.
std::string play_time_text(std::uint64_t ms);
// "1×", "2×", "0.5×": the speed in its shortest form.
std::string speed_text(float speed);

// The controls' effects.
void toggle_playing(RecordPlayer& p);
void previous_image(RecordPlayer& p);
void next_image(RecordPlayer& p);

inline constexpr float kPlayerSpeeds[] = {1, 2, 4, 8, 16, 64};

}  // namespace calv

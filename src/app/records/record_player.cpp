/*
 * Loads a recording and moves a millisecond position through its events. Each frame,
 * advance_player moves the position first; then replay_terminal brings the emulated screen up to
 * it, or image_for_position picks the picture to decode. The controls just change the position and
 * the playing flag, and the next frame's replay or lookup catches up. Events are expected in
 * ascending time, since the last one gives the duration.
 */
#include "app/records/record_player.hpp"

#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

namespace calv {

Result<RecordPlayer> load_recording_player(const std::filesystem::path& path, const SecretKey* key,
                                           Clock::Mono now) {
  auto rec = read_recording(path, key);
  if (!rec) return fail(rec.error());
  RecordPlayer p;
  // Must come before the header is moved away on the next line.
  p.title = fmt::format("{} \u2014 {}", rec->header.name, rec->header.target);
  p.header = std::move(rec->header);
  p.events = std::move(rec->events);
  // Starts the clock at the load, so the first step does not count time since the clock's epoch.
  p.last_frame = now;
  return p;
}

bool advance_player(RecordPlayer& p, Clock::Mono now) {
  if (p.playing) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - p.last_frame).count();
    // A clock reading at or before the last one counts as no time, which avoids a huge unsigned
    // value.
    const std::uint64_t ms = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) / 1'000'000 : 0;
    const double step = static_cast<double>(ms) * static_cast<double>(p.speed);
    const std::uint64_t duration = p.duration();
    // Compared as doubles before the cast, because a step too large for the integer type could not
    // be converted. With a duration of 60000, 1000 ms at speed 64 gives 64000, so 60000 is added.
    const std::uint64_t add = step >= static_cast<double>(duration) ? duration : static_cast<std::uint64_t>(step);
    p.position = std::min(duration, p.position + add);
    if (p.position >= duration) p.playing = false;
  }
  // Updated while paused too; otherwise resuming would jump ahead by the length of the pause.
  p.last_frame = now;
  return p.playing;
}

void replay_terminal(RecordPlayer& p) {
  // A terminal cannot be unwound, so moving behind the last applied event starts over. With events
  // at 0, 500 and 900, position 600 applies two; going back to 400 resets the screen and replays
  // one.
  if (p.applied > 0 && p.position < p.events[p.applied - 1].time_ms) {
    p.screen = VtScreen(80, 24);
    p.applied = 0;
  }
  while (p.applied < p.events.size() && p.events[p.applied].time_ms <= p.position) {
    const RecordEvent& e = p.events[p.applied];
    if (e.kind == record_event::kOutput) {
      p.screen.feed(e.data);
    } else if (e.kind == record_event::kResize && e.data.size() >= 4) {
      // Two little-endian 16-bit numbers, columns then rows: bytes 2C 01 give 300. Clamping bounds
      // the screen a file can ask for, and a payload under 4 bytes is passed over.
      const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(e.data[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(e.data[at + 1])) << 8;
      };
      p.screen.resize(std::clamp(u16(0), 10u, 1000u), std::clamp(u16(2), 3u, 500u));
    }
    ++p.applied;
  }
  // Replies the emulator would send to a peer have no one to go to.
  p.screen.replies.clear();
}

std::vector<std::uint64_t> recording_frames(const std::vector<RecordEvent>& events) {
  std::vector<std::uint64_t> out;
  for (const RecordEvent& e : events)
    if (e.kind == record_event::kImage) out.push_back(e.time_ms);
  return out;
}

std::optional<std::size_t> image_for_position(const std::vector<RecordEvent>& events, std::uint64_t position) {
  // Both hold indexes into `events`, not picture numbers. With pictures at 1000 and 2000, position
  // 500 yields the first and 2500 the second.
  std::optional<std::size_t> last, first;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind != record_event::kImage) continue;
    if (!first) first = i;
    if (events[i].time_ms <= position) last = i;
  }
  return last ? last : first;
}

std::optional<RgbaImage> decode_picture(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT32_MAX) return std::nullopt;
  int w = 0, h = 0, n = 0;
  // The final 4 asks stb for RGBA whatever the source holds; `n` receives the source's own channel
  // count and is not used.
  stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                      &w, &h, &n, 4);
  if (!px) return std::nullopt;
  RgbaImage img(w, h);
  std::memcpy(img.pixels.data(), px, img.pixels.size());
  // The pixels were copied into `img`, so stb's buffer is released here.
  stbi_image_free(px);
  return img;
}

std::string play_time_text(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::string speed_text(float speed) { return fmt::format("{}×", speed); }

void toggle_playing(RecordPlayer& p) {
  // Pressing play at the end restarts from 0; otherwise the next advance_player would stop it at
  // once.
  if (p.position >= p.duration()) p.position = 0;
  p.playing = !p.playing;
}

void previous_image(RecordPlayer& p) {
  std::uint64_t to = 0;
  // Strictly earlier, so repeated presses keep moving. With pictures at 1000, 2000 and 3000,
  // position 2500 goes to 2000, then 1000, then 0.
  for (std::uint64_t t : recording_frames(p.events))
    if (t < p.position) to = t;
  p.position = to;
  p.playing = false;
}

// Past the last picture the position stays put, but playback still pauses.
void next_image(RecordPlayer& p) {
  for (std::uint64_t t : recording_frames(p.events)) {
    if (t > p.position) {
      p.position = t;
      break;
    }
  }
  p.playing = false;
}

}  // namespace calv

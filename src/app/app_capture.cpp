// Captures: the recording policy's capture of graphical sessions, videos of the window or of
// one session through ffmpeg, and PNG screenshots of sessions. The interface thread only
// starts, crops and stops; encoding, waiting for ffmpeg and writing files happen on workers
// that report through the capture channels, drained by the housekeeping step.
#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "ai/control_line.hpp"
#include "app/housekeeping/log_folder.hpp"
#include "base/files.hpp"
#include "model/helpers.hpp"
#include "model/tree_ops.hpp"
#include "session/record/record_names.hpp"
#include "shell/rgba_image.hpp"
#include "store/crypto.hpp"
#include "theme/theme.hpp"

namespace calv {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kShotNoSession = "Session introuvable (voir app_state)";
constexpr std::string_view kWindowVideoLabel = "Fenêtre";

// The reply is dropped once used, so a second call does nothing. Requests made by the person carry
// no reply and pass through here without effect.
void answer_once(std::optional<OneShotSender<AiJson>>& reply, AiJson value) {
  if (reply) (void)reply->send(std::move(value));
  reply.reset();
}

// Runs `fn` on a detached thread; without a thread, at once.
template <typename Fn>
void run_capture_worker(Fn fn) {
  try {
    std::thread(std::move(fn)).detach();
  } catch (const std::system_error&) {
    fn();
  }
}

// Written as a negated test so that NaN gives 0, as negative values do. The upper bound is applied
// in double because a float can't hold 4294967295 exactly and would round it up, out of range for
// the cast. 12.9 gives 12.
std::uint32_t crop_pixel(float v) {
  if (!(v > 0)) return 0;
  return static_cast<std::uint32_t>(std::min<double>(std::floor(static_cast<double>(v)), 4294967295.0));
}

}  // namespace

// ---- the recording policy for graphical sessions ----

void App::start_session_capture(Session& s, std::uint8_t sensitivity) {
  // The level comes from the settings, and a sensitive entry can raise it to images, never lower
  // it: a mode already at video stays at video. Below images nothing is captured.
  if (!doc.data) return;
  const Settings& st = doc.data->settings;
  std::uint8_t level = st.record_mode;
  if (st.record_sensitive && sensitivity > 0) level = std::max(level, record_mode::kTerminalsImages);
  if (level < record_mode::kTerminalsImages) return;
  // The built-in VNC client's frame buffer, or the window FreeRDP draws into (none while
  // the session has no container); embedded programs are never recorded.
  CaptureRequest rq;
  if (VncSession* vnc = s.vnc()) {
    rq.grabber = vnc->frame_grabber();
  } else if (RdpSession* rdp = s.rdp()) {
    rq.grabber = rdp->frame_grabber();
  }
  if (!rq.grabber) return;
  const bool video = level >= record_mode::kTerminalsVideo;
  // The search for ffmpeg is made when video is wanted, and its absence falls back to images
  // rather than to no recording.
  const bool ffmpeg = video && capture.ffmpeg_found();
  if (video && !ffmpeg) {
    log("Vidéo impossible (ffmpeg introuvable) : images enregistrées à la place");
    doc.dirty = true;
  }
  // An interval of 0 seconds in the settings is taken as 1.
  rq.mode = ffmpeg ? CaptureMode::matroska(4) : CaptureMode::images(std::max<std::uint32_t>(st.record_interval_s, 1));
  rq.folder = log_folder(st, doc.store.path());
  rq.name = s.name;
  rq.target = s.target;
  rq.key = doc.store.recording_key("enregistrements");
  rq.ffmpeg = capture.ffmpeg;
  // A capture the session held before is dropped, which stops it.
  capture.session_captures.insert_or_assign(s.id, start_capture(std::move(rq)));
}

// ---- videos on demand ----

Result<std::string> App::start_video(std::optional<std::uint64_t> target) {
  // Without a target the whole window is filmed. The refusals come before the passwords are hidden
  // and the capture starts, so a refused request changes nothing. On success the label is
  // returned, to name the video in an answer.
  if (!capture.ffmpeg_found())
    return fail(
        "Vidéo impossible : le programme ffmpeg n'est pas installé (Linux : paquet ffmpeg ; Windows : ffmpeg.exe dans "
        "le PATH).");
  // Needed for a session's video as well: its pictures are taken from the main window and cropped.
  if (!sessions.main_window_id) return fail("Fenêtre de l'application introuvable");
  // One video per target. Two empty targets compare equal, so the window counts as one target, and
  // it can be filmed while a session is.
  for (const VideoCapture& v : capture.videos)
    if (v.target == target) return fail("Déjà en cours d'enregistrement");
  std::string label(kWindowVideoLabel);
  if (target) {
    Session* s = find_session(*target);
    if (!s) return fail(std::string(kShotNoSession));
    // Without data the setting that allows it can't be read, and the AI is refused.
    if (ai.ai_frame && (!doc.data || (stored_sensitivity(s->entry_id) > 0 && !doc.data->settings.ai_allow_sensitive)))
      return fail("Entrée sensible : vidéo refusée à l'IA (réglable dans Paramètres › Sécurité)");
    label = s->name;
  }
  // Nothing revealed in clear is filmed for the AI.
  if (ai.ai_frame) hide_passwords_for_ai();
  // Shared by the grabber and the entry in the list of videos, so that the interface can move the
  // crop while the capture runs. Set here without the mutex because no grabber holds it yet.
  auto crop = std::make_shared<VideoCrop>();
  // A session's place is known before the first picture, which would otherwise be of the
  // whole window and make a short file of its own.
  if (target) crop->rect = session_crop(*target, pixels_per_point());
  CaptureRequest rq;
  rq.mode = CaptureMode::mp4(10);
  rq.folder = capture.videos_folder();
  rq.name = fmt::format("video-{}", label);
  rq.grabber = app_window_frame_grabber(crop, *sessions.main_window_id);
  rq.ffmpeg = capture.ffmpeg;
  capture.videos.push_back(VideoCapture{target, label, now(), start_capture(std::move(rq)), crop});
  // Besides ending the videos of finished sessions, this brings the crops up to date and asks for
  // the next repaint, which starts the regular updates.
  reap_finished_videos();
  if (doc.data) {
    log(fmt::format("Vidéo démarrée : {}", label));
    doc.dirty = true;
  }
  set_status(fmt::format("Vidéo en cours : {}", label), StatusKind::Info);
  return label;
}

// Takes the video off the list at once and leaves the wait to a worker, so success means the stop
// was begun. The reply is answered later by collect_capture_results with the files; when there is
// no such video it is answered here.
Result<void> App::stop_video(std::optional<std::uint64_t> target, std::optional<OneShotSender<AiJson>> reply) {
  auto it = std::find_if(capture.videos.begin(), capture.videos.end(),
                         [&](const VideoCapture& v) { return v.target == target; });
  if (it == capture.videos.end()) {
    constexpr std::string_view kNone = "Aucune vidéo en cours pour cette cible";
    answer_once(reply, ai_error_reply(kNone));
    return fail(std::string(kNone));
  }
  VideoCapture video = std::move(*it);
  capture.videos.erase(it);
  // Measured before the wait, so that the time ffmpeg takes to finish isn't counted.
  const auto seconds =
      static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(
                                                               now() - video.start).count()));
  // The wait for the capture's end (up to 5 seconds) is a worker's.
  set_status(fmt::format("Vidéo en cours d'arrêt : {}", video.label), StatusKind::Info);
  Sender<VideoStopped> tx = capture.stopped.tx;
  std::shared_ptr<Waker> wake = waker;
  auto handle = std::make_shared<CaptureHandle>(std::move(video.handle));
  // `by_ai` is taken now because the result is logged in a later frame, when the flag may have
  // another value.
  run_capture_worker([tx, wake, handle, label = video.label, seconds, by_ai = ai.ai_frame,
                reply = std::make_shared<std::optional<OneShotSender<AiJson>>>(std::move(reply))]() mutable {
    VideoStopped done{label, seconds, handle->stop(), std::move(*reply), by_ai};
    (void)tx.send(std::move(done));
    if (wake) wake->request_repaint();
  });
  return {};
}

// The errors go to the status line, as there is no caller to give them to.
void App::toggle_video(std::optional<std::uint64_t> target) {
  const bool running = std::any_of(capture.videos.begin(), capture.videos.end(),
                                   [&](const VideoCapture& v) { return v.target == target; });
  if (running) {
    if (auto r = stop_video(target, std::nullopt); !r) set_status(r.error(), StatusKind::Error);
  } else if (auto r = start_video(target); !r) {
    set_status(r.error(), StatusKind::Error);
  }
}

// Converts the session's rectangle from points to window pixels: a left edge at 10.5 with a factor
// of 1.5 gives 15.75, cut to 15. A remembered rectangle isn't enough, the session must also be
// among those drawn; otherwise the crop is a default one.
CropRect App::session_crop(std::uint64_t id, float factor) const {
  auto drawn_at = mosaic.session_rects.find(id);
  if (drawn_at == mosaic.session_rects.end() || !mosaic.drawn_sessions.contains(id)) return CropRect{};
  const Rect& r = drawn_at->second;
  return CropRect{crop_pixel(r.left * factor), crop_pixel(r.top * factor), crop_pixel(r.right * factor),
                  crop_pixel(r.bottom * factor)};
}

// Follows the sessions being filmed as their panes move, and stops the videos whose session has
// ended or is gone. Videos of the whole window are passed over and run until they are stopped
// explicitly.
void App::reap_finished_videos() {
  if (capture.videos.empty()) return;
  const float factor = pixels_per_point();
  std::vector<std::uint64_t> finished;
  for (VideoCapture& v : capture.videos) {
    if (!v.target) continue;
    const CropRect rect = session_crop(*v.target, factor);
    {
      // The capture may be reading the crop while it changes; the rectangle is computed beforehand
      // to keep the lock short.
      std::lock_guard lock(v.crop->mutex);
      v.crop->rect = rect;
    }
    const Session* s = find_session(*v.target);
    if (!s || s->ended()) finished.push_back(*v.target);
  }
  // Stopped after the loop, because stop_video erases from the list the loop walks through.
  for (std::uint64_t id : finished) (void)stop_video(id, std::nullopt);
  // Asked for again while there are videos, so that crops and ended sessions are noticed even when
  // nothing else causes a frame.
  if (waker) waker->request_repaint_within(100ms);
}

void App::stop_videos_at_exit() {
  // Every capture is told at once; then each is awaited (5 seconds at most each).
  std::vector<VideoCapture> videos = std::move(capture.videos);
  capture.videos.clear();
  for (VideoCapture& v : videos) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now() - v.start).count();
    // Waits on the calling thread, unlike stop_video, so that the files are finished and logged
    // before this returns.
    std::vector<std::filesystem::path> files = v.handle.stop();
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.string());
    if (doc.data) {
      log(fmt::format("Vidéo enregistrée : {} ({} s) → {}", v.label, std::max<std::int64_t>(seconds, 0),
                      fmt::join(names, ", ")));
      doc.dirty = true;
    }
  }
}

// ---- session screenshots ----

std::optional<RgbaImage> App::session_picture(const Session& s) const {
  // The grabber is made and called at once for a single picture. Terminals have no picture of
  // their own and end with nothing, which sends the caller to the window's picture.
  if (VncSession* vnc = s.vnc()) return vnc->frame_grabber()();
  if (RdpSession* rdp = s.rdp()) return rdp->frame_grabber()();
  if (EmbeddedApp* program = s.embedded()) {
    // The program's topmost child window, or its own window when it has none.
    if (std::optional<std::uint32_t> window = program->window()) return grab_window_frame(*window);
  }
  return std::nullopt;
}

// Tries the session's own picture, then a cut from the next window picture if it is drawn, then,
// for a terminal with a reply waiting, its text alone. The reply moves along with the request, and
// whichever step ends it answers.
void App::ai_session_screenshot(std::uint64_t id, std::optional<OneShotSender<AiJson>> reply) {
  Session* s = find_session(id);
  if (!s) {
    answer_once(reply, ai_error_reply(kShotNoSession));
    return;
  }
  // A waiting reply marks a request from the AI even outside a frame it drives.
  const bool by_ai = reply.has_value() || ai.ai_frame;
  if (by_ai) {
    if (!doc.data || (stored_sensitivity(s->entry_id) > 0 && !doc.data->settings.ai_allow_sensitive)) {
      if (doc.data) {
        // The flag is raised for this log line and then put back, since the request may have come
        // in outside an AI frame.
        const bool was = std::exchange(ai.ai_frame, true);
        log(fmt::format("Capture d'écran refusée à l'IA (entrée sensible) : {}", s->name));
        ai.ai_frame = was;
        doc.dirty = true;
      }
      set_status(fmt::format("« {} » est sensible : l'IA ne peut pas en capturer l'écran", s->name), StatusKind::Error);
      answer_once(reply, ai_error_reply("Entrée sensible : capture refusée à l'IA (réglable dans Paramètres › Sécurité)"));
      return;
    }
    hide_passwords_for_ai();
  }
  // A session's own picture: the VNC frame buffer (shown or not), FreeRDP's window or the
  // embedded program's window.
  if (std::optional<RgbaImage> picture = session_picture(*s)) {
    save_session_screenshot(id, std::move(*picture), std::move(reply));
    return;
  }
  auto rect = mosaic.session_rects.find(id);
  // The rectangle is kept in points; serve_pending_session_shot converts it with the scale of the
  // frame that brings the picture.
  if (mosaic.drawn_sessions.contains(id) && rect != mosaic.session_rects.end()) {
    // Cut out of the next window picture; an earlier request waiting there is dropped.
    capture.pending_session_shot = PendingSessionShot{std::move(reply), id, rect->second};
    if (frame_now) {
      frame_now->send(vc::Screenshot{});
      frame_now->request_repaint();
    }
    return;
  }
  if (TermSession* t = s->term(); t && reply) {
    answer_once(reply, ai_ok_reply(AiJson{{"note", "Session non affichée : texte seulement (activez son onglet pour une image)"},
                                     {"session", s->name},
                                     {"text", t->screen().screen_text()}}));
    return;
  }
  set_status_str("Capture impossible : affichez la session à l'écran", StatusKind::Error);
  answer_once(reply, ai_error_reply("Session non affichée : activez son onglet (ou son volet) puis réessayez"));
}

void App::save_session_screenshot(std::uint64_t id, RgbaImage picture, std::optional<OneShotSender<AiJson>> reply) {
  Session* s = find_session(id);
  if (!s) return;
  // Four bytes per pixel: 800 by 600 needs 1,920,000. Negative sizes are raised to 0 before the
  // cast, which would otherwise turn them into huge numbers.
  const std::size_t need =
      static_cast<std::size_t>(std::max(picture.width, 0)) * static_cast<std::size_t>(std::max(picture.height, 0)) * 4;
  if (picture.width <= 0 || picture.height <= 0 || picture.pixels.size() < need) return;
  // Bytes beyond the last pixel are dropped, so the encoder gets exactly the size announced.
  picture.pixels.resize(need);
  std::optional<std::string> text;
  // Read here and not in the worker, because the terminal's screen keeps changing on the interface
  // side.
  if (TermSession* t = s->term()) text = t->screen().screen_text();
  // Encoding and writing are the worker's; the result comes back to the housekeeping step.
  Sender<ShotWritten> tx = capture.written.tx;
  std::shared_ptr<Waker> wake = waker;
  auto shared_reply = std::make_shared<std::optional<OneShotSender<AiJson>>>(std::move(reply));
  run_capture_worker([tx, wake, shared_reply, picture = std::move(picture), text = std::move(text), name = s->name,
                folder_of = capture.pictures_folder, by_ai = shared_reply->has_value() || ai.ai_frame]() mutable {
    auto png = encode_png(picture);
    if (!png) return;  // the reply channel goes with the lambda, unanswered
    // Carries the encoded picture as well as the file's fate, so the reply can hold the image even
    // when the disk refused it. The folder is filled in either case, as the error message names
    // it.
    ShotWritten done;
    done.session_name = name;
    done.png.assign(reinterpret_cast<const char*>(png->data()), png->size());
    done.width = picture.width;
    done.height = picture.height;
    done.text = std::move(text);
    done.reply = std::move(*shared_reply);
    done.by_ai = by_ai;
    done.folder = folder_of();
    // With an error code the failure to create the folder is reported through `done.error` instead
    // of being thrown on the worker.
    std::error_code ec;
    std::filesystem::create_directories(done.folder, ec);
    const std::filesystem::path path = recording_file_name(done.folder, name, "png");
    if (ec) {
      done.error = fmt::format("{} (os error {})", ec.message(), ec.value());
    } else if (auto w = replace_file(path, path.string() + ".part", done.png); !w) {
      done.error = w.error();
    } else {
      done.file = path;
    }
    (void)tx.send(std::move(done));
    if (wake) wake->request_repaint();
  });
}

void App::serve_pending_session_shot(ShellFrame& frame) {
  if (!capture.pending_session_shot) return;
  const auto shots = frame.screenshots();
  // The picture asked for hasn't come yet: the request stays pending and another frame is
  // requested to look again.
  if (shots.empty() || !shots.front()) {
    frame.request_repaint();
    return;
  }
  // Taken out before the checks below, so a request is served once and can't come back at the next
  // frame.
  PendingSessionShot pending = std::move(*capture.pending_session_shot);
  capture.pending_session_shot.reset();
  const RgbaImage& image = *shots.front();
  const float ppp = frame.input().pixels_per_point > 0 ? frame.input().pixels_per_point : 1.0f;
  const std::uint32_t x0 = crop_pixel(pending.rect.left * ppp), y0 = crop_pixel(pending.rect.top * ppp);
  // The far edges are held to the picture. Points 100 to 500 at a scale of 1.5 make pixels 150 to
  // 750; in a picture 700 wide the cut runs from 150 to 700, 550 pixels.
  const std::uint32_t x1 = std::min(crop_pixel(pending.rect.right * ppp), static_cast<std::uint32_t>(std::max(image.width, 0)));
  const std::uint32_t y1 =
      std::min(crop_pixel(pending.rect.bottom * ppp), static_cast<std::uint32_t>(std::max(image.height, 0)));
  // Also covers a rectangle wholly outside the picture, where the unsigned subtraction below would
  // wrap around.
  if (x1 <= x0 || y1 <= y0 || !image.valid()) return;  // the reply goes unanswered
  RgbaImage cut(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
  // Copied row by row, since the rows of the cut are shorter than those of the window.
  for (int y = 0; y < cut.height; ++y) {
    std::copy_n(image.px(static_cast<int>(x0), static_cast<int>(y0) + y), static_cast<std::size_t>(cut.width) * 4,
                cut.px(0, y));
  }
  // Sets the alpha byte of each pixel, so the cut is opaque whatever the window's picture held
  // there.
  for (std::size_t i = 3; i < cut.pixels.size(); i += 4) cut.pixels[i] = 255;
  save_session_screenshot(pending.session, std::move(cut), std::move(pending.reply));
}

// Empties both channels on the interface thread, where the data, the log and the status line can
// be touched. Without data, as when it was locked meanwhile, nothing is logged, but the status and
// the reply still go out.
void App::collect_capture_results() {
  while (auto done = capture.stopped.rx.try_recv()) {
    std::vector<std::string> names;
    for (const auto& f : done->files) names.push_back(f.string());
    const std::string joined = fmt::format("{}", fmt::join(names, ", "));
    if (doc.data) {
      // The log line is written with the flag as it was at the request, then the current frame's
      // value is put back.
      const bool was = std::exchange(ai.ai_frame, done->by_ai);
      log(fmt::format("Vidéo enregistrée : {} ({} s) → {}", done->label, done->seconds, joined));
      ai.ai_frame = was;
      doc.dirty = true;
    }
    set_status(fmt::format("Vidéo enregistrée : {}", joined), StatusKind::Info);
    answer_once(done->reply, ai_ok_reply(AiJson{{"file", names}, {"seconds", done->seconds}}));
  }
  while (auto done = capture.written.rx.try_recv()) {
    if (doc.data) {
      const bool was = std::exchange(ai.ai_frame, done->by_ai);
      log(fmt::format("Capture d'écran : {}{}", done->session_name,
                      done->file ? fmt::format(" → {}", done->file->string()) : std::string()));
      ai.ai_frame = was;
      doc.dirty = true;
    }
    if (done->file) {
      set_status(fmt::format("Capture enregistrée : {}", done->file->string()), StatusKind::Info);
    } else {
      set_status(fmt::format("Capture non enregistrée ({}) : {}", done->folder.string(), done->error), StatusKind::Error);
    }
    // Built whether or not the file was written: a failure shows as a missing "file" key. "text"
    // is there for terminals.
    AiJson result{{"png_base64", base64_encode(done->png)},
                  {"width", done->width},
                  {"height", done->height},
                  {"session", done->session_name}};
    if (done->file) result["file"] = done->file->string();
    if (done->text) result["text"] = *done->text;
    answer_once(done->reply, ai_ok_reply(std::move(result)));
  }
}

}  // namespace calv

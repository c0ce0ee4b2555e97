// AI control in the window: switching it on and off (the control server and its discovery
// file), the requests the server hands over, answered once per frame, the window pictures
// they wait for and the AI's visible pointer.
#include <imgui.h>
#include <unistd.h>

#include <cmath>

#include <fmt/format.h>

#include "ai/discovery_file.hpp"
#include "app/ai/ai_input.hpp"
#include "app/app.hpp"
#include "app/workspace/layout_ops.hpp"
#include "model/activity_log.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"
#include "session/term_view/term_view_state.hpp"
#include "shell/rgba_image.hpp"
#include "store/crypto.hpp"
#include "theme/fonts.hpp"
#include "theme/theme.hpp"

namespace calv {

using namespace std::chrono_literals;

namespace {

// Returned as "note" in the app_state answer, so a client learns the coordinate unit before it
// sends pointer commands.
constexpr std::string_view kStateNote =
    "Les coordonnées sont en pixels de app_screenshot. Le pointeur de l'IA est virtuel : la souris de l'utilisateur "
    "n'est jamais déplacée.";
constexpr std::string_view kUnknownSession = "Session introuvable (voir app_state)";
constexpr std::string_view kLockedData = "Coffre verrouillé : l'utilisateur doit d'abord le déverrouiller.";

// Half away from zero, kept a floating-point number.
double round_px(float v) { return std::round(static_cast<double>(v)); }

// A non-finite value becomes null.
AiJson number(double v) { return std::isfinite(v) ? AiJson(v) : AiJson(nullptr); }

// Only the identity of the entry goes out here; host, user name and secrets stay out of app_state.
AiJson entry_summary_json(const Entry& e) {
  return AiJson{{"id", e.id}, {"name", e.name}, {"kind", kind_label(e.kind)}};
}

AiJson sessions_summary_json(const std::vector<std::unique_ptr<Session>>& sessions) {
  AiJson out = AiJson::array();
  for (const auto& s : sessions) {
    out.push_back(AiJson{{"id", s->id},
                         {"name", s->name},
                         {"kind", kind_label(s->entry_kind)},
                         {"state", s->status_label()},
                         {"running", !s->ended()}});
  }
  return out;
}

// A leaf without a session stays in the array as null rather than being skipped, so the panes
// after it keep their positions.
AiJson layout_json(const Layout& layout, std::size_t active, std::optional<std::uint64_t> zoomed) {
  AiJson panes = AiJson::array();
  for (const auto& leaf : collect_leaves(layout)) panes.push_back(leaf ? AiJson(*leaf) : AiJson(nullptr));
  return AiJson{{"panes", std::move(panes)},
                {"focused_pane", active},
                {"zoomed_session", zoomed ? AiJson(*zoomed) : AiJson(nullptr)}};
}

// Decides which commands go to handle_ai_data_tool, after the check that the data is loaded. A
// tool given a branch there but left out of this list would be answered as an unknown command.
bool is_data_tool(std::string_view cmd) {
  for (std::string_view t : {"list_entries", "select_entry", "open_session", "create_entry", "move_entry",
                             "sort_entries", "get_credentials", "import_sessions", "import_beyondtrust"})
    if (cmd == t) return true;
  return false;
}

// The result of the send is ignored, so callers go on the same way whether or not the client still
// waits.
void answer(OneShotSender<AiJson>& reply, AiJson value) { (void)reply.send(std::move(value)); }

// The picture for the AI: 8-bit RGBA, every alpha 255, as PNG in Base64.
AiJson screenshot_reply(const RgbaImage& image) {
  // Negative sizes are raised to 0 before the cast, since a negative int would turn into a huge
  // unsigned count. An 800 x 600 picture needs 1,920,000 bytes.
  const std::size_t need = static_cast<std::size_t>(std::max(image.width, 0)) *
                           static_cast<std::size_t>(std::max(image.height, 0)) * 4;
  // A buffer longer than needed is accepted, and the copy below takes just the first bytes. A
  // shorter one is refused, because that copy would read past its end.
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() < need) return ai_error_reply("Image invalide");
  RgbaImage opaque(image.width, image.height);
  std::copy_n(image.pixels.begin(), need, opaque.pixels.begin());
  // Alpha is the fourth byte of each pixel, hence offsets 3, 7, 11 and so on.
  for (std::size_t i = 3; i < need; i += 4) opaque.pixels[i] = 255;
  auto png = encode_png(opaque);
  if (!png) return ai_error_reply(png.error());
  return ai_ok_reply(AiJson{{"png_base64", base64_encode(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()))},
                            {"width", image.width},
                            {"height", image.height}});
}

}  // namespace

// ---- switching on and off ----

void App::set_ai_control(bool on) {
  // The server object is created once and kept. Switching off disables it, and switching on again
  // enables the same one, so the start-up steps below run only while no server is held.
  if (on) {
    if (!ai.control_server) {
      ControlServerOptions options;
      // The callback owns its copy of the waker instead of reaching through this object. It asks
      // for a frame, because requests are taken only when answer_ai_requests runs in one.
      options.repaint = [w = waker] {
        if (w) w->request_repaint();
      };
      auto started = ControlServer::start(std::move(options));
      if (!started) {
        set_status(fmt::format("Pilotage IA impossible : {}", started.error()), StatusKind::Error);
        return;
      }
      // Written before the server is stored in the member: on failure the member stays empty, the
      // enabled flag and the setting keep their values, and the next call starts from the
      // beginning.
      if (ai.discovery_path) {
        DiscoveryInfo info{::getpid(), (*started)->port(), (*started)->token()};
        if (auto written = write_discovery_file(*ai.discovery_path, info); !written) {
          set_status(fmt::format("Pilotage IA impossible : {}", written.error()), StatusKind::Error);
          return;  // the server is dropped: it stops accepting
        }
      }
      ai.control_server = std::move(*started);
    }
    ai.control_server->set_enabled(true);
    // Needed when a kept server is switched back on, since switching off removed the file. Right
    // after a first start it writes the same details again. A failure here doesn't stop the
    // switch.
    if (ai.discovery_path) {
      (void)write_discovery_file(*ai.discovery_path,
                                 DiscoveryInfo{::getpid(), ai.control_server->port(), ai.control_server->token()});
    }
    ai.ai_enabled = true;
  } else {
    if (ai.control_server) {
      ai.control_server->set_enabled(false);
      if (ai.discovery_path) remove_discovery_file(*ai.discovery_path);
    }
    ai.ai_enabled = false;
    ai.ai_pointer.reset();
    ai.ai_input.clear();  // queued replies included: their clients get the server's time-out
    // Clients still waiting for the user's decision are refused before the list is dropped;
    // clearing it alone would discard their callbacks without an answer.
    for (PendingAiClient& c : dialogs.pending_ai_clients)
      if (c.reply) c.reply(false);
    dialogs.pending_ai_clients.clear();
    // Acceptance doesn't outlive the switch: after the next activation a known key has to be
    // confirmed again, unless the settings turn confirmation off.
    ai.ai_accepted_keys.clear();
  }
  // Log line and unsaved mark come only with a real change, so a call that applies the stored
  // value leaves the document untouched. While the data is locked, only the running state changes.
  if (doc.data && doc.data->settings.ai_enabled != on) {
    doc.data->settings.ai_enabled = on;
    log(on ? "Pilotage par IA activé" : "Pilotage par IA désactivé");
    doc.dirty = true;
  }
}

// Resets each reveal flag held by the navigation, the editor and the assign dialog. Nothing puts
// them back after the picture, so the user has to reveal a password again.
void App::hide_passwords_for_ai() {
  nav.password_revealed = false;
  nav.reveal_started.reset();
  dialogs.editor.editor_show_secrets = false;
  if (dialogs.assign) dialogs.assign->reveal = false;
}

// ---- the frame's steps ----

void App::answer_ai_requests(ShellFrame& frame) {
  if (!ai.control_server) return;
  for (AiRequest& rq : ai.control_server->take_requests()) {
    // draw_ai_pointer measures the pointer's age from this time, so any request, even one that
    // doesn't move the pointer, makes it fully visible again.
    ai.last_ai_request = now();
    handle_ai_request(std::move(rq), frame);
  }
}

// Each branch either answers at once through ok or fail, or moves rq.reply into a queue that
// answers later. The two lambdas use that same sender, so neither may be called once it has been
// moved; that is why arguments are checked before anything is queued. cmd and args refer into rq
// and stay valid until the end.
void App::handle_ai_request(AiRequest rq, ShellFrame& frame) {
  // The scale is used as a divisor below, so a zero or negative value is replaced by 1. At a scale
  // of 1.5, the AI's pixel 300 is point 200.
  const float ppp = frame.input().pixels_per_point > 0 ? frame.input().pixels_per_point : 1.0f;
  const std::string& cmd = rq.cmd;
  const AiJson& args = rq.args;
  auto fail = [&](std::string_view text) { answer(rq.reply, ai_error_reply(text)); };
  auto ok = [&](AiJson result) { answer(rq.reply, ai_ok_reply(std::move(result))); };
  auto repaint = [&] { frame.request_repaint(); };
  // Pixels as the AI gave them, through points and back (single precision).
  auto px = [&](Vec2 p) { return AiJson::array({number(p.x * ppp), number(p.y * ppp)}); };
  // A missing or unknown name means the primary button. So does "middle" where the caller doesn't
  // allow it, as for click_element.
  auto pointer_button = [&](bool middle_allowed) {
    const std::string b = ai_text_arg(args, "button").value_or("");
    if (b == "right") return PointerButton::Secondary;
    if (middle_allowed && b == "middle") return PointerButton::Middle;
    return PointerButton::Primary;
  };

  // Accepted at once if the settings ask for no confirmation or the key was accepted before;
  // otherwise the reply waits with the dialog. With the data locked the setting can't be read, so
  // only a known key avoids the question.
  if (cmd == "__hello") {
    std::string who = ai_text_arg(args, "who").value_or("Programme inconnu");
    std::optional<std::string> key = ai_text_arg(args, "key");
    if (doc.data && !doc.data->settings.ai_confirm_clients) return ok_hello(rq.reply, true);
    if (key && ai.ai_accepted_keys.contains(*key)) return ok_hello(rq.reply, true);
    // The sender is held through a shared pointer so that the callback stored with the pending
    // client can be copied while they all answer through the same sender.
    auto shared = std::make_shared<OneShotSender<AiJson>>(std::move(rq.reply));
    dialogs.pending_ai_clients.push_back(PendingAiClient{
        std::move(who), key.value_or(""), [shared](bool allowed) { (void)shared->send(AiJson{{"ok", allowed}}); }});
    return;
  }
  // Works while the data is locked too: the selection is then null and the entry count 0, but
  // sessions are still listed. Sizes are points times scale, so a width of 1280 points at 1.5 is
  // reported as 1920.
  if (cmd == "app_state") {
    const Vec2 size = frame.input().screen_size;
    AiJson selected = nullptr;
    if (doc.data && nav.selected) {
      if (const Entry* e = doc.entries.find(*doc.data, *nav.selected)) selected = entry_summary_json(*e);
    }
    // Holds either this text or, when a session is shown, that session's id; clients must expect
    // both types.
    AiJson active_tab = "accueil";
    if (nav.main_view.kind == MainView::Kind::Session) active_tab = nav.main_view.session;
    return ok(AiJson{{"locked", !doc.data.has_value()},
                     {"width", round_px(size.x * ppp)},
                     {"height", round_px(size.y * ppp)},
                     {"pixels_per_point", number(ppp)},
                     {"selected", std::move(selected)},
                     {"entries", doc.data ? doc.data->entries.size() : 0},
                     {"sessions", sessions_summary_json(sessions.sessions)},
                     {"active_tab", std::move(active_tab)},
                     {"split", mosaic.layout ? layout_json(*mosaic.layout, mosaic.active_pane, mosaic.zoomed_pane)
                                             : AiJson(nullptr)},
                     {"session_fullscreen", sessions.session_fullscreen},
                     {"window_fullscreen", sessions.window_fullscreen},
                     {"note", kStateNote}});
  }
  if (cmd == "app_screenshot") {
    // No password shown in clear reaches a picture for the AI.
    if (!doc.data || !doc.data->settings.ai_allow_passwords) hide_passwords_for_ai();
    // The reply waits here until answer_ai_screenshots finds a picture in this or a later frame.
    // Requests that arrive meanwhile join the list and share that picture.
    ai.pending_screenshots.push_back(std::move(rq.reply));
    frame.send(vc::Screenshot{});
    return repaint();
  }
  if (cmd == "app_ui_elements") {
    // Lowering both the filter and the labels makes the search ignore case. An empty filter lets
    // every labelled element through.
    const std::string filter = to_lower_full(ai_text_arg(args, "contains").value_or(""));
    AiJson list = AiJson::array();
    for (const UiElement& e : drawn.ui_elements) {
      if (e.label.empty()) continue;
      if (!filter.empty() && to_lower_full(e.label).find(filter) == std::string::npos) continue;
      const Rect r = e.rect;
      // Each value is rounded on its own, so x + w can miss the right edge by a pixel: left 0.4
      // and right 10.8 at scale 1 give x 0 and w 10, though the edge rounds to 11. The centre
      // comes from the unrounded edges and can be passed to mouse_click.
      list.push_back(AiJson{{"label", e.label},
                            {"kind", e.kind},
                            {"x", round_px(r.left * ppp)},
                            {"y", round_px(r.top * ppp)},
                            {"w", round_px((r.right - r.left) * ppp)},
                            {"h", round_px((r.bottom - r.top) * ppp)},
                            {"center_x", round_px((r.left + r.right) * 0.5f * ppp)},
                            {"center_y", round_px((r.top + r.bottom) * 0.5f * ppp)}});
    }
    return ok(AiJson{{"elements", std::move(list)}});
  }
  // Pointer commands don't act here. They are queued together with their reply, and the repaint
  // makes sure a frame comes to play them.
  if (cmd == "mouse_move" || cmd == "mouse_click" || cmd == "mouse_scroll") {
    const auto p = ai_point_arg(args, ppp);
    if (!p) return fail("x et y sont requis");
    if (cmd == "mouse_move") {
      queue_ai_move(ai, *p, std::move(rq.reply));
    } else if (cmd == "mouse_click") {
      queue_ai_click(ai, pointer_button(true), ai_flag_arg(args, "double"), *p, std::move(rq.reply),
                     AiJson{{"clicked", px(*p)}});
    } else {
      // A missing dy is queued as a scroll of 0 rather than refused.
      const float dy = ai_number_arg(args, "dy").value_or(0.0f);
      queue_ai_scroll(ai, *p, dy, ppp, 5 * ImGui::GetFontSize(), std::move(rq.reply), AiJson{{"scrolled", number(dy)}});
    }
    return repaint();
  }
  if (cmd == "mouse_drag") {
    const auto x = ai_number_arg(args, "x"), y = ai_number_arg(args, "y"), x2 = ai_number_arg(args, "x2"),
               y2 = ai_number_arg(args, "y2");
    // All four numbers are required, since a drag without an end has no meaningful default.
    if (!x || !y || !x2 || !y2) return fail("x, y, x2 et y2 sont requis");
    int steps = 12;
    // Without a count the drag takes 12 steps. Given ones are held between 2 and 120: 1 becomes 2
    // and 500 becomes 120, which bounds how much one request can queue.
    if (auto s = ai_id_arg(args, "steps")) steps = static_cast<int>(std::clamp<std::uint64_t>(*s, 2, 120));
    const Vec2 from{*x / ppp, *y / ppp}, to{*x2 / ppp, *y2 / ppp};
    queue_ai_drag(ai, from, to, steps, std::move(rq.reply), AiJson{{"dragged", AiJson::array({px(from), px(to)})}});
    return repaint();
  }
  if (cmd == "type_text") {
    queue_ai_text(ai, ai_text_arg(args, "text").value_or(""), std::move(rq.reply));
    return repaint();
  }
  if (cmd == "press_key") {
    const std::string name = ai_text_arg(args, "key").value_or("");
    const auto key = parse_key_name(name);
    if (!key) return fail(fmt::format("Touche inconnue : {}", name));
    Modifiers mods;
    mods.ctrl = ai_flag_arg(args, "ctrl");
    mods.shift = ai_flag_arg(args, "shift");
    mods.alt = ai_flag_arg(args, "alt");
    queue_ai_key(ai, *key, mods, std::move(rq.reply), AiJson{{"pressed", name}});
    return repaint();
  }
  // Looks among the elements recorded in drawn.ui_elements. Their rectangles are already in
  // points, so the centre is queued without dividing by the scale. The answer gives the label
  // found, which tells the client what its text matched.
  if (cmd == "click_element") {
    const std::string wanted = to_lower_full(ai_text_arg(args, "label").value_or(""));
    const UiElement* hit = match_ui_element(drawn.ui_elements, wanted);
    if (!hit)
      return fail(fmt::format("Aucun élément visible « {} » (voir app_ui_elements ou utiliser mouse_click)", wanted));
    queue_ai_click(ai, pointer_button(false), ai_flag_arg(args, "double"), hit->rect.center(), std::move(rq.reply),
                   AiJson{{"clicked", hit->label}});
    return repaint();
  }
  if (cmd == "activate_session") {
    const std::uint64_t id = ai_id_arg(args, "session_id").value_or(0);
    if (!find_session(id)) return fail(kUnknownSession);
    // Goes through the dispatcher like the application's other actions. The answer confirms that
    // the tab was asked for, not that it has been drawn.
    dispatch(act::ShowTab{MainView::of_session(id)});
    return ok(AiJson{{"active", id}});
  }
  if (cmd == "send_text") {
    const std::uint64_t id = ai_id_arg(args, "session_id").value_or(0);
    std::string text = ai_text_arg(args, "text").value_or("");
    // Terminals expect a carriage return for Enter, so "ls\n" is sent as "ls\r". The swap is byte
    // for byte and leaves the length unchanged.
    std::replace(text.begin(), text.end(), '\n', '\r');
    Session* s = find_session(id);
    if (!s) return fail(kUnknownSession);
    TermSession* t = s->term();
    if (!t) {
      return fail(
          "Cette session ne reçoit pas de texte par cette commande : activez-la puis utilisez type_text / press_key");
    }
    // The same gates as the session's picture: nothing is typed into a session while the data
    // is locked, nor into a sensitive entry's session unless the settings allow it.
    if (!doc.data) return fail(kLockedData);
    if (const std::uint8_t level = stored_sensitivity(s->entry_id);
        level > 0 && !doc.data->settings.ai_allow_sensitive) {
      // The refusal is logged and the document marked as changed, so that the log line is saved
      // with it.
      log(fmt::format("Texte de l'IA refusé pour la session sensible « {} »", s->name));
      doc.dirty = true;
      return fail("Session sensible : l'envoi de texte par l'IA n'est pas autorisé (voir les paramètres).");
    }
    // Cancels any scrollback position before sending, so the view is at the live output when the
    // session responds.
    term_view_state(*t).scroll_offset = 0;
    t->send_bytes(text);
    // Counts bytes, not characters: an "é" in UTF-8 counts as 2.
    return ok(AiJson{{"sent", text.size()}});
  }
  if (cmd == "session_screenshot") {
    // Two argument names are understood; session_id wins if both are given.
    std::uint64_t id = 0;
    if (auto v = ai_id_arg(args, "session_id")) {
      id = *v;
    } else if (auto w = ai_id_arg(args, "id")) {
      id = *w;
    }
    // The flag marks what the call does as the AI's. The earlier value is put back rather than
    // false, so a call made while it was already set doesn't clear it.
    const bool was_ai = std::exchange(ai.ai_frame, true);
    ai_session_screenshot(id, std::move(rq.reply));
    ai.ai_frame = was_ai;
    return repaint();
  }
  if (cmd == "video_start" || cmd == "video_stop") {
    // Unlike the session commands above, a missing id stays empty instead of becoming 0, and the
    // choice of target is left to the video functions.
    const std::optional<std::uint64_t> target = ai_id_arg(args, "session_id");
    const bool was_ai = std::exchange(ai.ai_frame, true);
    if (cmd == "video_start") {
      auto label = start_video(target);
      // Restored before the result is tested, so that the error return can't leave the flag set.
      ai.ai_frame = was_ai;
      if (!label) return fail(label.error());
      return ok(AiJson{{"recording", *label}, {"note", "Appelez video_stop pour terminer la vidéo."}});
    }
    // The reply follows once the capture has ended, from the worker that waits for it; a
    // refusal is answered at once.
    (void)stop_video(target, std::move(rq.reply));
    ai.ai_frame = was_ai;
    return repaint();
  }
  if (is_data_tool(cmd)) {
    // handle_ai_data_tool dereferences the data without testing it and relies on this check.
    if (!doc.data) return fail(kLockedData);
    // What the tool changes is the AI's doing: its log lines and refusals say so.
    const bool was_ai = std::exchange(ai.ai_frame, true);
    AiToolAnswer done = handle_ai_data_tool(cmd, args);
    ai.ai_frame = was_ai;
    if (!done.ok) return fail(done.error);
    return ok(std::move(done.result));
  }
  fail(fmt::format("Commande inconnue : {}", cmd));
}

// A hello is answered with a bare "ok" member, the same shape the confirmation callback sends, not
// with the wrapper that ok_reply adds for other commands.
void App::ok_hello(OneShotSender<AiJson>& reply, bool allowed) { answer(reply, AiJson{{"ok", allowed}}); }

void App::answer_ai_screenshots(ShellFrame& frame) {
  if (ai.pending_screenshots.empty()) return;
  const auto shots = frame.screenshots();
  // The waiters stay in the list while no picture is there, and the repaint keeps frames coming
  // until one arrives.
  if (shots.empty() || !shots.front()) {
    frame.request_repaint();  // the picture comes with a later frame
    return;
  }
  // Encoded once and copied to each waiter. A picture that can't be used yields an error reply,
  // which also ends the wait, so no client is left in the list.
  const AiJson reply = screenshot_reply(*shots.front());
  for (auto& waiter : ai.pending_screenshots) answer(waiter, reply);
  ai.pending_screenshots.clear();
}

// Draws the pointer for six seconds after the last request, fading over the last two. While a
// pointer exists, frames are requested at least every half second, even once it has faded out.
void App::draw_ai_pointer(ShellFrame& frame) {
  if (ai.ai_enabled && ai.ai_pointer) frame.request_repaint_within(500ms);
  if (!ai.ai_pointer || !ai.ai_enabled || !ai.last_ai_request) return;
  const float t = std::chrono::duration<float>(now() - *ai.last_ai_request).count();
  if (t >= 6) return;
  // Frames come closer together during the fade so that it looks smooth; before that, nothing
  // moves and a slow pace is enough.
  frame.request_repaint_within(t > 4 ? 50ms : 500ms);
  // Stays at 1 until 4 seconds, then falls: 3 s gives 1.5, cut to 1; 5 s gives 0.5; 5.5 s gives
  // 0.25.
  const float a = std::clamp((6 - t) * 0.5f, 0.0f, 1.0f);
  // Colour and alpha shrink together: at a = 0.5 the magenta becomes 115, 40, 100 with alpha 128.
  auto channel = [&](float v) { return static_cast<int>(std::lround(v * a)); };
  const ImU32 magenta = IM_COL32(channel(230), channel(80), channel(200), channel(255));
  const ImU32 white = IM_COL32(channel(255), channel(255), channel(255), channel(255));
  const Vec2 p = *ai.ai_pointer;
  const float z = zoom_factor();  // sizes in points grow with the window's zoom
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  // The first corner is the tip and lies exactly on the pointer's position, the point where a
  // click lands.
  const ImVec2 arrow[] = {ImVec2(p.x, p.y), ImVec2(p.x, p.y + 18 * z), ImVec2(p.x + 5 * z, p.y + 13.5f * z),
                          ImVec2(p.x + 12.5f * z, p.y + 13 * z)};
  dl->AddConvexPolyFilled(arrow, 4, magenta);
  if (channel(255) > 0) dl->AddPolyline(arrow, 4, white, ImDrawFlags_Closed, 1.5f * z);
  FontRef font = family_font(FontFamily::Proportional, 11 * z);
  // Falls back to ImGui's current font at the same size, so the label is drawn even if the family
  // isn't available.
  if (!font.font) font = FontRef{ImGui::GetFont(), 11 * z};
  const ImVec2 text = font.font->CalcTextSizeA(font.size, FLT_MAX, 0, "IA");
  const ImVec2 corner(p.x + 14 * z, p.y + 14 * z);
  // The box leaves 4 units beside the text and 1 above and below, which is where the 8, 2 and the
  // text offsets come from. All of them scale with z and must change together.
  dl->AddRectFilled(corner, ImVec2(corner.x + text.x + 8 * z, corner.y + text.y + 2 * z), magenta, 3 * z);
  dl->AddText(font.font, font.size, ImVec2(corner.x + 4 * z, corner.y + 1 * z), white, "IA");
}

}  // namespace calv

// vnc_view: uploads what changed of the remote screen, paints it scaled into the rectangle,
// keeps the keyboard focus, and turns the frame's pointer, wheel, keys, text and pastes into
// RFB client messages.
//
// Every input comes from the frame's FrameInput events, in order: a person at the window,
// the AI's virtual devices and tests all drive the view the same way.
#include "session/vnc_view/vnc_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "session/vnc/rfb_client_messages.hpp"
#include "session/vnc/vnc_keys.hpp"
#include "shell/input_pipeline.hpp"

namespace calv {

namespace {

constexpr ImU32 kBackground = IM_COL32(12, 14, 18, 255);

const FrameInput& frame_input() {
  static const FrameInput empty;
  const FrameInput* in = current_frame_input();
  return in ? *in : empty;
}

}  // namespace

void vnc_upload(VncSession& s, TextureStore& textures) {
  VncShared& sh = *s.shared;
  std::lock_guard lock(sh.mu);
  if (sh.width == 0 || sh.height == 0 || !sh.dirty) return;
  const VncRect dirty = *sh.dirty;
  sh.dirty.reset();
  const std::size_t stride = std::size_t{sh.width} * 4;
  if (sh.pixels.size() < stride * sh.height) return;
  const std::string name = s.texture_name();
  if (sh.resized || s.texture == 0 || s.texture_width != sh.width || s.texture_height != sh.height) {
    RgbaImage whole;
    whole.width = static_cast<int>(sh.width);
    whole.height = static_cast<int>(sh.height);
    whole.pixels.assign(sh.pixels.begin(), sh.pixels.begin() + static_cast<std::ptrdiff_t>(stride * sh.height));
    s.texture = textures.load(name, whole);
    s.texture_width = sh.width;
    s.texture_height = sh.height;
    sh.resized = false;
    return;
  }
  const std::uint32_t x1 = std::min(dirty.x1, sh.width), y1 = std::min(dirty.y1, sh.height);
  if (dirty.x0 >= x1 || dirty.y0 >= y1) return;
  RgbaImage part;
  part.width = static_cast<int>(x1 - dirty.x0);
  part.height = static_cast<int>(y1 - dirty.y0);
  const std::size_t row_bytes = std::size_t(part.width) * 4;
  part.pixels.resize(row_bytes * part.height);
  for (std::uint32_t y = dirty.y0; y < y1; ++y)
    std::memcpy(&part.pixels[(y - dirty.y0) * row_bytes], &sh.pixels[y * stride + std::size_t{dirty.x0} * 4], row_bytes);
  (void)textures.update(name, static_cast<int>(dirty.x0), static_cast<int>(dirty.y0), part);
}

namespace {

bool same_letter(std::string_view text, std::uint32_t keysym) {
  return text.size() == 1 && static_cast<std::uint32_t>(static_cast<unsigned char>(text[0]) | 0x20) == keysym;
}

}  // namespace

VncPicture vnc_picture_rect(Rect area, std::uint32_t width, std::uint32_t height, float framebuffer_scale) {
  VncPicture p;
  if (width == 0 || height == 0) return p;
  const float fb = framebuffer_scale > 0 ? framebuffer_scale : 1.0f;
  const float aw = std::max(area.right - area.left, 0.0f), ah = std::max(area.bottom - area.top, 0.0f);
  p.units_per_pixel = std::min({aw / static_cast<float>(width), ah / static_cast<float>(height), 1.0f / fb});
  const float w = static_cast<float>(width) * p.units_per_pixel, h = static_cast<float>(height) * p.units_per_pixel;
  const Vec2 c = area.center();
  p.rect = Rect{c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2};
  return p;
}

VncPoint vnc_remote_point(const VncPicture& picture, Vec2 pos, std::uint32_t width, std::uint32_t height) {
  auto axis = [&](float at, float origin, std::uint32_t size) -> std::uint16_t {
    if (size == 0 || !(picture.units_per_pixel > 0)) return 0;
    float v = (at - origin) / picture.units_per_pixel;
    if (!(v > 0)) v = 0;  // NaN too
    const float last = static_cast<float>(size - 1);
    if (v > last) v = last;
    return static_cast<std::uint16_t>(std::min(std::trunc(v), 65535.0f));
  };
  return VncPoint{axis(pos.x, picture.rect.left, width), axis(pos.y, picture.rect.top, height)};
}

std::optional<std::uint32_t> vnc_special_keysym(Key key) {
  switch (key) {
    case Key::Down: return 0xFF54;
    case Key::Left: return 0xFF51;
    case Key::Right: return 0xFF53;
    case Key::Up: return 0xFF52;
    case Key::Escape: return 0xFF1B;
    case Key::Tab: return 0xFF09;
    case Key::Backspace: return 0xFF08;
    case Key::Enter:
    case Key::KeypadEnter: return 0xFF0D;
    case Key::Insert: return 0xFF63;
    case Key::Delete: return 0xFFFF;
    case Key::Home: return 0xFF50;
    case Key::End: return 0xFF57;
    case Key::PageUp: return 0xFF55;
    case Key::PageDown: return 0xFF56;
    default: break;
  }
  if (key >= Key::F1 && key <= Key::F12)
    return 0xFFBE + static_cast<std::uint32_t>(static_cast<int>(key) - static_cast<int>(Key::F1));
  return std::nullopt;
}

std::optional<std::uint32_t> vnc_chord_keysym(Key key) {
  if (key >= Key::A && key <= Key::Z) return 'a' + static_cast<std::uint32_t>(static_cast<int>(key) - static_cast<int>(Key::A));
  if (key >= Key::Num0 && key <= Key::Num9)
    return '0' + static_cast<std::uint32_t>(static_cast<int>(key) - static_cast<int>(Key::Num0));
  return std::nullopt;
}

void vnc_view(VncSession& s, Rect rect, TextureStore& textures) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const FrameInput& in = frame_input();
  window->DrawList->AddRectFilled(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom), kBackground);

  vnc_upload(s, textures);
  const std::string id_text = fmt::format("##vnc_view_{}", s.view_id);
  const ImGuiID id = window->GetID(id_text.c_str());
  if (s.texture == 0) {
    // Nothing to show yet; a view that is not drawn with a picture holds no keys.
    if (g.ActiveId == id) ImGui::ClearActiveID();
    s.focus_frame = -1;
    return;
  }

  const float fb = g.IO.DisplayFramebufferScale.x;
  const VncPicture pic = vnc_picture_rect(rect, s.texture_width, s.texture_height, fb);
  const ImVec2 a(pic.rect.left, pic.rect.top), b(pic.rect.right, pic.rect.bottom);
  window->DrawList->AddImage(reinterpret_cast<ImTextureID>(s.texture), a, b);

  // The picture as one item: hovered, pressed, dragged, and holder of the keyboard.
  const ImRect bb(a, b);
  ImGui::ItemAdd(bb, id);
  const bool hovered = ImGui::ItemHoverable(bb, id) ||
                       (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && in.pointer_pos &&
                        pic.rect.contains(*in.pointer_pos));
  const int frame_no = ImGui::GetFrameCount();
  bool focused = g.ActiveId == id || (s.focus_frame == frame_no - 1 && g.ActiveId == 0);
  // A drag that ends in this frame still reports where it ended, so the server hears of the
  // release even outside the picture.
  const bool was_dragging = s.dragging;
  for (const InputEvent& e : in.events) {
    const auto* p = std::get_if<ev::PointerButtonEvent>(&e);
    if (!p) continue;
    if (p->pressed) {
      const bool inside = hovered && pic.rect.contains(p->pos);
      if (inside && p->button == PointerButton::Primary) {
        focused = true;
        s.dragging = true;
        ImGui::FocusWindow(window);
      } else if (!inside) {
        focused = false;
      }
    } else if (p->button == PointerButton::Primary) {
      s.dragging = false;
    }
  }
  if (s.dragging && !in.buttons_down[static_cast<int>(PointerButton::Primary)]) s.dragging = false;
  if (s.want_focus) {
    focused = true;
    s.want_focus = false;
  }
  if (focused) {
    if (g.ActiveId != id) ImGui::SetActiveID(id, window);
    // Tab, the arrows and Escape stay with the view.
    ImGui::SetActiveIdUsingNavAndKeys();
    g.ActiveIdAllowOverlap = true;
    g.ActiveIdNoClearOnFocusLoss = true;
  } else if (g.ActiveId == id) {
    ImGui::ClearActiveID();
  }
  ImGui::KeepAliveID(id);
  s.focus_frame = focused ? frame_no : -1;

  if (s.status().kind != VncStatus::Kind::Active) return;

  // The pointer: over the picture, or anywhere while a drag that began on it goes on.
  std::optional<Vec2> pos;
  if (in.pointer_pos && (hovered || s.dragging || was_dragging)) pos = in.pointer_pos;
  if (pos) {
    const VncPoint at = vnc_remote_point(pic, *pos, s.texture_width, s.texture_height);
    std::uint8_t mask = 0;
    if (in.buttons_down[static_cast<int>(PointerButton::Primary)]) mask |= 1;
    if (in.buttons_down[static_cast<int>(PointerButton::Middle)]) mask |= 2;
    if (in.buttons_down[static_cast<int>(PointerButton::Secondary)]) mask |= 4;
    if (mask != s.last_buttons || at.x != s.last_pointer_x || at.y != s.last_pointer_y) {
      s.send(vnc_pointer_event(at.x, at.y, mask));
      s.last_buttons = mask;
      s.last_pointer_x = at.x;
      s.last_pointer_y = at.y;
    }
    float wheel = 0;
    for (const InputEvent& e : in.events)
      if (const auto* w = std::get_if<ev::Wheel>(&e)) wheel += w->delta.y;
    // One wheel step a frame, whatever the amount: button 4 up, button 5 down.
    if (wheel != 0) {
      s.send(vnc_pointer_event(at.x, at.y, static_cast<std::uint8_t>(mask + (wheel > 0 ? 8 : 16))));
      s.send(vnc_pointer_event(at.x, at.y, mask));
    }
  }

  if (!focused) {
    if (s.modifiers.any()) s.sync_modifiers(VncModifiers{});
    return;
  }
  s.sync_modifiers(VncModifiers{in.modifiers.alt, in.modifiers.ctrl, in.modifiers.shift, false, in.modifiers.ctrl});
  std::uint32_t chord_sent = 0;  // the letter an Alt or Ctrl chord just sent, or 0
  for (const InputEvent& e : in.events) {
    if (const auto* t = std::get_if<ev::Text>(&e)) {
      // The window also sends the character of an Alt chord as text: the chord sent it.
      if (chord_sent != 0 && same_letter(t->text, chord_sent)) {
        chord_sent = 0;
        continue;
      }
      std::size_t at = 0;
      char32_t c = 0;
      while (at < t->text.size()) {
        if (!decode_utf8(t->text, at, c)) c = 0xFFFD;
        s.tap_key(char_keysym(c));
      }
      chord_sent = 0;
      continue;
    }
    const auto* k = std::get_if<ev::KeyEvent>(&e);
    if (!k) {
      chord_sent = 0;
      continue;
    }
    chord_sent = 0;
    // Copy, cut and paste: the control key is already down on the server (synced above).
    if (k->pressed && k->mods.ctrl && (k->key == Key::C || k->key == Key::X || k->key == Key::V)) {
      if (k->key == Key::V) {
        const char* clip = ImGui::GetClipboardText();
        s.send(vnc_client_cut_text(to_latin1(clip ? std::string_view(clip) : std::string_view())));
      }
      s.tap_key(k->key == Key::C ? 0x63 : k->key == Key::X ? 0x78 : 0x76);
      continue;
    }
    if (auto sym = vnc_special_keysym(k->key)) {
      s.send_key(k->pressed, *sym);
    } else if (k->mods.alt || k->mods.ctrl) {
      if (auto chord = vnc_chord_keysym(k->key)) {
        s.send_key(k->pressed, *chord);
        if (k->pressed) chord_sent = *chord;
      }
    }
  }
}

}  // namespace calv

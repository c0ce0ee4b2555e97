// The VNC view in the headless twin, driven only through FrameInput: where the picture lies,
// the uploads (whole at first and after a size change, only the changed part otherwise), the
// pointer, buttons and wheel, keys, text, pastes, Alt and Ctrl chords, the modifiers released
// when the view loses the keyboard, and no input while the session is not connected. The
// worker is the test: it publishes into the shared buffer and reads the client messages back.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/headless_shell.hpp"
#include "ui/ui_driver.hpp"
#include "vnc_client.hpp"

using namespace calv;
using calv::testing::VncClient;

namespace {

constexpr Modifiers kCtrl{true, false, false, false};
constexpr Modifiers kShift{false, true, false, false};
constexpr Modifiers kAlt{false, false, true, false};

// One decoded client message.
struct Msg {
  char kind = '?';  // 'k' key, 'p' pointer, 't' cut text
  std::uint32_t a = 0;  // key: down; pointer: mask
  std::uint32_t b = 0;  // key: keysym; pointer: x
  std::uint32_t c = 0;  // pointer: y
  std::string text;
  friend bool operator==(const Msg&, const Msg&) = default;
};
std::ostream& operator<<(std::ostream& o, const Msg& m) {
  return o << m.kind << "(" << std::hex << m.a << "," << m.b << "," << m.c << "," << m.text << ")";
}
Msg key(bool down, std::uint32_t sym) { return {'k', down, sym, 0, {}}; }
Msg ptr(std::uint32_t mask, std::uint32_t x, std::uint32_t y) { return {'p', mask, x, y, {}}; }
Msg cut(std::string t) { return {'t', 0, 0, 0, std::move(t)}; }

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Rig {
  Sender<VncEvent> events;
  Receiver<VncMessage> input;
  std::shared_ptr<VncShared> shared = std::make_shared<VncShared>();
  VncClient* client = nullptr;
  std::unique_ptr<HeadlessShell> shell;
  std::unique_ptr<UiDriver> ui;
  std::vector<UiElement> none;

  Rig() {
    auto ev = Channel<VncEvent>::unbounded();
    auto in = Channel<VncMessage>::unbounded();
    events = std::move(ev.tx);
    input = std::move(in.rx);
    HeadlessOptions o;
    o.size = {1000, 600};
    shell = std::make_unique<HeadlessShell>(o, [&](ShellCreateContext&) {
      auto c = std::make_unique<VncClient>();
      c->session = std::make_unique<VncSession>(
          VncWorkerHandles{shared, std::make_shared<VncSocketSlot>(), std::move(ev.rx), std::move(in.tx)}, 7);
      client = c.get();
      return c;
    });
    ui = std::make_unique<UiDriver>(*shell, [this]() -> const std::vector<UiElement>& { return none; });
  }
  VncSession& s() { return *client->session; }
  // The worker's publication: a whole new buffer of `w` x `h` where pixel (x, y) is
  // (x, y, 7, 255), marked dirty and resized.
  void publish(std::uint32_t w, std::uint32_t h) {
    std::lock_guard lock(shared->mu);
    shared->width = w;
    shared->height = h;
    shared->pixels.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = &shared->pixels[(std::size_t{y} * w + x) * 4];
        p[0] = static_cast<std::uint8_t>(x);
        p[1] = static_cast<std::uint8_t>(y);
        p[2] = 7;
        p[3] = 255;
      }
    shared->dirty = VncRect{0, 0, w, h};
    shared->resized = true;
  }
  void connect(std::uint32_t w = 500, std::uint32_t h = 280) {
    publish(w, h);
    ASSERT_TRUE(events.send(VncEvent::connected("bureau")));
    ui->frame();
    ASSERT_EQ(s().status().kind, VncStatus::Kind::Active);
    messages();
  }
  std::vector<Msg> messages() {
    std::vector<Msg> out;
    while (auto m = input.try_recv()) {
      const VncMessage& b = *m;
      if (b.size() == 8 && b[0] == 4) out.push_back(key(b[1] != 0, be32(&b[4])));
      else if (b.size() == 6 && b[0] == 5) out.push_back(ptr(b[1], (b[2] << 8) | b[3], (b[4] << 8) | b[5]));
      else if (b.size() >= 8 && b[0] == 6) out.push_back(cut(std::string(b.begin() + 8, b.end())));
      else ADD_FAILURE() << "unexpected message of type " << int(b[0]);
    }
    return out;
  }
  // The picture's rectangle in the window for the view's full area (1000 x 560).
  VncPicture picture() const {
    return vnc_picture_rect(Rect{0, 0, 1000, 560}, client->session->texture_width, client->session->texture_height);
  }
  void move(Vec2 p) { ui->frame({ev::PointerMoved{p}}); }
};

// Where the frame last drawn painted the texture `id`: the bounding box of its vertices.
std::optional<Rect> drawn_texture(std::uintptr_t id) {
  ImDrawData* dd = ImGui::GetDrawData();
  if (!dd) return std::nullopt;
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    const ImDrawList* l = dd->CmdLists[i];
    for (const ImDrawCmd& c : l->CmdBuffer) {
      if (reinterpret_cast<std::uintptr_t>(c.TextureId) != id || c.ElemCount == 0) continue;
      Rect r{1e9f, 1e9f, -1e9f, -1e9f};
      for (unsigned e = 0; e < c.ElemCount; ++e) {
        const ImDrawVert& v = l->VtxBuffer[l->IdxBuffer[c.IdxOffset + e] + c.VtxOffset];
        r = Rect{std::min(r.left, v.pos.x), std::min(r.top, v.pos.y), std::max(r.right, v.pos.x), std::max(r.bottom, v.pos.y)};
      }
      return r;
    }
  }
  return std::nullopt;
}

}  // namespace

TEST(VncView, ThePictureShrinksToFitNeverGrowsAndKeepsTheCentre) {
  struct Case {
    Rect area;
    std::uint32_t w, h;
    float fb;
    Rect want;
    float scale;
  } cases[] = {
      {{0, 0, 960, 1000}, 1920, 1080, 1, {0, 230, 960, 770}, 0.5f},
      {{0, 0, 1200, 900}, 800, 600, 1, {200, 150, 1000, 750}, 1},
      {{100, 50, 300, 250}, 400, 100, 1, {100, 125, 300, 175}, 0.5f},
      // On a window of two pixels per unit, one remote pixel is one window pixel.
      {{0, 0, 1200, 900}, 800, 600, 2, {400, 300, 800, 600}, 0.5f},
  };
  for (const Case& c : cases) {
    const VncPicture p = vnc_picture_rect(c.area, c.w, c.h, c.fb);
    EXPECT_EQ(p.rect, c.want) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(p.units_per_pixel, c.scale);
  }
  // The right and bottom edges map to the last pixel, never past it.
  const VncPicture p = vnc_picture_rect({0, 0, 960, 1000}, 1920, 1080);
  EXPECT_EQ(vnc_remote_point(p, {960, 770}, 1920, 1080), (VncPoint{1919, 1079}));
  EXPECT_EQ(vnc_remote_point(p, {959.9f, 231}, 1920, 1080), (VncPoint{1919, 2}));
  EXPECT_EQ(vnc_remote_point(p, {-5, 0}, 1920, 1080), (VncPoint{0, 0}));
}

TEST(VncView, OnlyTheChangedPartIsUploadedOnceTheTextureExists) {
  Rig r;
  r.ui->frame();
  EXPECT_EQ(r.s().texture, 0u) << "no picture before the handshake";
  r.connect(500, 280);
  VncSession& s = r.s();
  ASSERT_NE(s.texture, 0u);
  EXPECT_EQ(r.client->store.loads, 1);
  EXPECT_EQ(r.shell->textures().find("vnc-0007"), s.texture);
  // Drawn at its own size in the middle of the 1000 x 560 area.
  EXPECT_EQ(drawn_texture(s.texture), (Rect{250, 140, 750, 420}));
  auto uploaded = [&] {
    std::lock_guard lock(r.shared->mu);
    const RgbaImage* t = r.shell->textures().pixels("vnc-0007");
    return t && t->pixels == r.shared->pixels;
  };
  EXPECT_TRUE(uploaded());

  // A small change: only its rectangle goes up.
  {
    std::lock_guard lock(r.shared->mu);
    for (std::uint32_t y = 20; y < 22; ++y)
      for (std::uint32_t x = 10; x < 14; ++x) r.shared->pixels[(std::size_t{y} * 500 + x) * 4 + 2] = 200;
    r.shared->dirty = VncRect{10, 20, 14, 22};
  }
  r.ui->frame();
  EXPECT_EQ(r.client->store.loads, 1);
  EXPECT_EQ(r.client->store.updates, 1);
  EXPECT_EQ(r.client->store.last_update_pixels, 8u);
  EXPECT_TRUE(uploaded());
  r.ui->frame();
  EXPECT_EQ(r.client->store.updates, 1) << "nothing changed, nothing uploaded";

  // A new size: the whole buffer again, now scaled down to fit.
  r.publish(2000, 1120);
  r.ui->frame();
  EXPECT_EQ(r.client->store.loads, 2);
  EXPECT_EQ(s.texture_width, 2000u);
  EXPECT_TRUE(uploaded());
  EXPECT_EQ(drawn_texture(s.texture), (Rect{0, 0, 1000, 560}));
}

TEST(VncView, PointerButtonsAndWheelBecomePointerEvents) {
  Rig r;
  r.connect(500, 280);
  // (250, 140) is the picture's top-left corner.
  r.move({300, 200});
  EXPECT_EQ(r.messages(), (std::vector<Msg>{ptr(0, 50, 60)}));
  r.move({300, 200});
  EXPECT_TRUE(r.messages().empty()) << "no change, no message";
  // The right edge is the last column.
  r.move({749.9f, 200});
  EXPECT_EQ(r.messages(), (std::vector<Msg>{ptr(0, 499, 60)}));
  // Left and right held: mask 5; the wheel up with the left one held: 9 then 1.
  r.ui->frame({r.ui->press({300, 200})});
  r.ui->frame({r.ui->press({300, 200}, PointerButton::Secondary)});
  EXPECT_EQ(r.messages(), (std::vector<Msg>{ptr(1, 50, 60), ptr(5, 50, 60)}));
  r.ui->frame({r.ui->release({300, 200}, PointerButton::Secondary)});
  r.messages();
  r.ui->frame({ev::Wheel{{0, 3}, {}}});
  EXPECT_EQ(r.messages(), (std::vector<Msg>{ptr(9, 50, 60), ptr(1, 50, 60)}));
  r.ui->frame({ev::Wheel{{0, -0.25f}, {}}, ev::Wheel{{0, -1}, {}}});
  EXPECT_EQ(r.messages(), (std::vector<Msg>{ptr(17, 50, 60), ptr(1, 50, 60)}));
  // A drag that leaves the picture goes on, clamped to its edge, until the release.
  r.move({100, 100});
  EXPECT_EQ(r.messages(), (std::vector<Msg>{ptr(1, 0, 0)}));
  r.ui->frame({r.ui->release({100, 100})});
  EXPECT_EQ(r.messages(), (std::vector<Msg>{ptr(0, 0, 0)}));
  r.move({90, 100});
  EXPECT_TRUE(r.messages().empty()) << "outside the picture and no drag";
}

TEST(VncView, KeysTextAndChordsReachTheServer) {
  Rig r;
  r.connect();
  r.ui->type_text("é€a");
  EXPECT_EQ(r.messages(), (std::vector<Msg>{key(true, 0xE9), key(false, 0xE9), key(true, 0x010020AC),
                                            key(false, 0x010020AC), key(true, 0x61), key(false, 0x61)}));
  // Ctrl+A: Control_L down (the modifier sync), then A pressed and released as 'a'.
  r.ui->frame({ev::KeyEvent{Key::Unknown, true, false, kCtrl}});
  r.ui->press_key(Key::A, kCtrl);
  r.ui->frame({ev::KeyEvent{Key::Unknown, false, false, {}}});
  EXPECT_EQ(r.messages(), (std::vector<Msg>{key(true, 0xFFE3), key(true, 0x61), key(false, 0x61), key(false, 0xFFE3)}));
  // Ctrl+Space: no key for the space bar.
  r.ui->press_key(Key::Space, kCtrl);
  r.ui->frame({ev::KeyEvent{Key::Unknown, false, false, {}}});
  EXPECT_EQ(r.messages(), (std::vector<Msg>{key(true, 0xFFE3), key(false, 0xFFE3)}));
  // The special keys go whatever the modifiers; F12 is the last of the function keys.
  r.ui->press_key(Key::F12);
  r.ui->press_key(Key::Escape);
  r.ui->press_key(Key::Tab);
  r.ui->press_key(Key::Left);
  EXPECT_EQ(r.messages(), (std::vector<Msg>{key(true, 0xFFC9), key(false, 0xFFC9), key(true, 0xFF1B), key(false, 0xFF1B),
                                            key(true, 0xFF09), key(false, 0xFF09), key(true, 0xFF51),
                                            key(false, 0xFF51)}));
  // Alt+F as the window sends it, key then text: one 'f', not two.
  r.ui->frame({ev::KeyEvent{Key::F, true, false, kAlt}, ev::Text{"f"}, ev::KeyEvent{Key::F, false, false, kAlt}});
  r.ui->frame({ev::KeyEvent{Key::Unknown, false, false, {}}});
  EXPECT_EQ(r.messages(), (std::vector<Msg>{key(true, 0xFFE9), key(true, 0x66), key(false, 0x66), key(false, 0xFFE9)}));
}

TEST(VncView, PasteSendsTheClipboardInLatin1ThenCtrlV) {
  Rig r;
  r.connect();
  ImGui::SetClipboardText("5 € é");
  r.ui->frame({ev::KeyEvent{Key::Unknown, true, false, kCtrl}, ev::KeyEvent{Key::V, true, false, kCtrl}});
  const std::vector<Msg> got = r.messages();
  EXPECT_EQ(got, (std::vector<Msg>{key(true, 0xFFE3), cut("5 ? \xE9"), key(true, 0x76), key(false, 0x76)}));
  // Copy and cut are the keys themselves, for the remote side's own clipboard.
  r.ui->frame({ev::KeyEvent{Key::C, true, false, kCtrl}, ev::KeyEvent{Key::X, true, false, kCtrl}});
  EXPECT_EQ(r.messages(), (std::vector<Msg>{key(true, 0x63), key(false, 0x63), key(true, 0x78), key(false, 0x78)}));
}

TEST(VncView, LosingTheKeyboardReleasesHeldModifiers) {
  Rig r;
  r.connect();
  r.ui->frame({ev::KeyEvent{Key::Unknown, true, false, kShift}});
  EXPECT_EQ(r.messages(), (std::vector<Msg>{key(true, 0xFFE1)}));
  // A click on the field below the view takes the keyboard: Shift_L up, though still held.
  r.ui->frame({ev::PointerMoved{{50, 585}}, r.ui->press({50, 585}, PointerButton::Primary)});
  r.ui->frame({r.ui->release({50, 585})});
  r.ui->frame();
  EXPECT_EQ(r.messages(), (std::vector<Msg>{key(false, 0xFFE1)}));
  r.ui->type_text("z");
  EXPECT_TRUE(r.messages().empty()) << "keys go to the field now";
  // A click on the picture gives it back.
  r.ui->click_at({400, 300});
  r.messages();
  r.ui->type_text("z");
  EXPECT_EQ(r.messages(), (std::vector<Msg>{key(true, 0x7A), key(false, 0x7A)}));
}

TEST(VncView, NothingIsForwardedUnlessConnectedAndTheLastPictureStays) {
  Rig r;
  r.publish(500, 280);  // a picture, but no Connected yet
  r.ui->frame();
  r.move({300, 200});
  r.ui->type_text("a");
  EXPECT_TRUE(r.messages().empty());
  ASSERT_TRUE(r.events.send(VncEvent::connected("bureau")));
  r.ui->frame();
  r.messages();
  ASSERT_TRUE(r.events.send(VncEvent::ended("Connexion perdue")));
  r.ui->frame();
  EXPECT_EQ(r.s().status(), (VncStatus{VncStatus::Kind::Ended, "Connexion perdue"}));
  r.move({320, 220});
  r.ui->type_text("a");
  r.ui->frame({ev::Wheel{{0, 1}, {}}});
  EXPECT_TRUE(r.messages().empty());
  EXPECT_EQ(drawn_texture(r.s().texture), (Rect{250, 140, 750, 420})) << "the last picture, as before";
}

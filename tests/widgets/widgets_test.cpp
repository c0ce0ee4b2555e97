// The widget kit under the headless shell: what registers, what clicks, sizes, the strength
// meter's table, text shortening by characters and secret fields.
#include "ui/widgets.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>

#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "widgets/harness.hpp"

using namespace calv;
using calv::testing::Harness;

TEST(Button, DisabledIsNeitherRegisteredNorClickableEnabledIs) {
  Harness h;
  int clicks_off = 0, clicks_on = 0;
  Response off_r, on_r;
  h.client->main = [&] {
    off_r = button("Supprimer", palette().danger, Rgba{255, 255, 255, 255}, std::nullopt, false);
    if (off_r.clicked) ++clicks_off;
    on_r = button("Valider", palette().accent, Rgba{255, 255, 255, 255}, std::nullopt, true);
    if (on_r.clicked) ++clicks_on;
  };
  h.driver->frame();
  EXPECT_EQ(h.count("Supprimer"), 0);
  ASSERT_EQ(h.count("Valider", "bouton"), 1);
  h.driver->click_at(off_r.rect().center());
  EXPECT_EQ(clicks_off, 0);
  ASSERT_TRUE(h.driver->click("Valider"));
  EXPECT_EQ(clicks_on, 1);
  // Narrow labels still give a 92-point button, 34 high.
  EXPECT_FLOAT_EQ(on_r.max.x - on_r.min.x, 92.0f);
  EXPECT_FLOAT_EQ(on_r.max.y - on_r.min.y, 34.0f);
}

TEST(Button, ShapesRegisterAsTheirTableSays) {
  Harness h;
  Response strip_icon, strip_text, icon, compact, tile;
  h.client->main = [&] {
    strip_icon = strip_button("\xee\x89\x96", "");
    strip_text = strip_button("\xee\x89\x96", "Dossier");
    icon = icon_button("\xee\x89\x96", palette().text, 28);
    compact = path_field(true);
    path_field(false);
    ribbon_button("\xee\x89\x96", "Nouveau", true);
    ribbon_button("\xee\x89\x96", "Coller", false);
    filled_action_button("\xee\x89\x96", "Ouvrir", palette().accent, true);
    outlined_action_button("\xee\x89\x96", "Modifier");
    tile = icon_tile("\xee\x89\x96", palette().accent);
  };
  h.driver->frame();
  EXPECT_FLOAT_EQ(strip_icon.max.x - strip_icon.min.x, 30.0f);
  EXPECT_FLOAT_EQ(strip_icon.max.y - strip_icon.min.y, 30.0f);
  EXPECT_FLOAT_EQ(icon.max.x - icon.min.x, 28.0f);
  EXPECT_FLOAT_EQ(compact.max.x - compact.min.x, 34.0f);
  EXPECT_FLOAT_EQ(compact.max.y - compact.min.y, 28.0f);
  EXPECT_FLOAT_EQ(tile.max.x - tile.min.x, 40.0f);
  EXPECT_EQ(h.count("Dossier", "bouton"), 1);
  EXPECT_EQ(h.count("\xee\x89\x96  Parcourir…", "bouton"), 1);
  EXPECT_EQ(h.count("Nouveau", "bouton"), 1);
  EXPECT_EQ(h.count("Coller"), 0);
  EXPECT_EQ(h.count("Ouvrir", "bouton"), 1);
  EXPECT_EQ(h.count("Modifier", "bouton"), 1);
  // Only those: the empty strip button, the icon button, the compact browse button and the
  // tile record nothing.
  EXPECT_EQ(h.client->elements.size(), 5u);
}

TEST(Switch, FlipsOnClickAndAnimatesToItsEnd) {
  Harness h;
  bool on = false;
  int changes = 0;
  Response r;
  h.client->main = [&] {
    r = ui_switch(&on);
    if (r.changed) ++changes;
  };
  h.driver->frame();
  EXPECT_FLOAT_EQ(r.max.x - r.min.x, 38.0f);
  EXPECT_FLOAT_EQ(r.max.y - r.min.y, 21.0f);
  EXPECT_TRUE(h.client->elements.empty()) << "a switch outside a settings row records nothing";
  h.driver->click_at(r.rect().center());
  EXPECT_TRUE(on);
  EXPECT_EQ(changes, 1);
  // After the animation the progress stays at its end and asks for no more frames.
  for (int i = 0; i < 10; ++i) h.driver->frame();
  take_ui_repaint_request();
  h.driver->frame();
  EXPECT_FALSE(take_ui_repaint_request());
}

TEST(PasswordStrength, LevelsColoursAndFractions) {
  set_theme_dark_flag(true);
  const Palette p = palette();
  struct Case {
    std::string password;
    std::string_view level;
    Rgba colour;
    double bits;
  };
  const Case cases[] = {
      {"", "Vide", p.text_weak, 0},
      {"abc", "Faible", p.danger, 3 * std::log2(26.0)},
      {"éèà", "Faible", p.danger, 3 * std::log2(32.0)},  // accented letters alone: pool 32
      {"aB3!aB3!aB3!", "Fort", p.ok, 12 * std::log2(94.0)},
      {"aB3!aB3!aB3!x", "Très fort", p.ok, 13 * std::log2(94.0)},
      {"abcdefghij", "Moyen", p.warn, 10 * std::log2(26.0)},
      {"a", "Faible", p.danger, 1 * std::log2(26.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    PasswordStrength s = password_strength(c.password);
    EXPECT_EQ(s.level, c.level);
    EXPECT_EQ(s.colour, c.colour);
    EXPECT_NEAR(s.bits, c.bits, 1e-9);
    EXPECT_NEAR(s.fraction, std::min(c.bits / 100, 1.0), 1e-6);
  }
}

TEST(Truncate, CountsUnicodeScalarValues) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"abcdef", 4, "abc…"},
      {"abcd", 4, "abcd"},
      {"abc", 0, "…"},
      {"", 0, ""},
      {"éàçèùô", 4, "éàç…"},  // two bytes each: cut by characters, never inside one
      {"日本語テキスト", 3, "日本…"},
      {"ab", 1, "…"},
      {"a", 1, "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate_with_ellipsis(c.text, c.max), c.want) << c.text << " " << c.max;
  }
}

TEST(ImportPopup, OpensClosesOnSecondClickAndEscapeAndReturnsChoice) {
  Harness h;
  std::optional<int> chosen;
  h.client->main = [&] {
    Response b = secondary_button("Importer");
    if (auto c = import_menu_popup(b, "settings_import")) chosen = c;
  };
  h.driver->frame();
  ASSERT_TRUE(h.driver->click("Importer"));
  EXPECT_EQ(h.count("PuTTY", "menu"), 1);
  ASSERT_TRUE(h.driver->click("Importer"));
  EXPECT_EQ(h.count("PuTTY", "menu"), 0) << "a second click closes";
  ASSERT_TRUE(h.driver->click("Importer"));
  h.driver->press_key(Key::Escape);
  h.driver->frame();
  EXPECT_EQ(h.count("PuTTY", "menu"), 0) << "Escape closes";
  EXPECT_FALSE(chosen);
  ASSERT_TRUE(h.driver->click("Importer"));
  ASSERT_TRUE(h.driver->click("Remmina", "menu"));
  EXPECT_EQ(chosen, 4);
  h.driver->frame();
  EXPECT_EQ(h.count("PuTTY", "menu"), 0) << "a choice closes";
}

TEST(SecretField, EditsTheSecretAndLeavesNoCopyInImGui) {
  Harness h;
  SecretString secret;
  Response r;
  bool draw = true;
  h.client->main = [&] {
    if (draw) r = secret_field(secret, "Mot de passe");
    note_label("Le dialogue continue");
  };
  h.driver->frame();
  h.driver->click_at(r.rect().center());
  const std::string typed = "correct horse battery staple, a long passphrase";
  h.driver->type_text(typed);
  EXPECT_EQ(secret.view(), typed);
  ImGuiContext* g = ImGui::GetCurrentContext();
  ASSERT_NE(g, nullptr);
  EXPECT_NE(std::string_view(g->InputTextState.TextA.Data), "") << "ImGui holds a copy while editing";
  // The field goes away (its dialog closed): the next items drawn wipe ImGui's copies.
  draw = false;
  h.driver->frame();
  h.driver->frame();
  const auto& st = g->InputTextState;
  for (int i = 0; i < st.TextA.Size; ++i) ASSERT_EQ(st.TextA.Data[i], 0) << i;
  for (int i = 0; i < st.TextW.Size; ++i) ASSERT_EQ(st.TextW.Data[i], 0) << i;
  for (int i = 0; i < st.InitialTextA.Size; ++i) ASSERT_EQ(st.InitialTextA.Data[i], 0) << i;
  EXPECT_EQ(secret.view(), typed) << "the secret itself stays with its owner";
}

// Two hundred characters typed key by key into each kind of field: the text arrives whole and
// the buffer grows with it, never ahead of it (a buffer that doubles on every key is gigabytes
// after thirty keys).
TEST(SecretField, LongTextTypedKeyByKeyKeepsABufferOfItsSize) {
  struct Case {
    const char* name;
    bool secret;
    bool masked;
  };
  for (const Case c : {Case{"plain text", false, false}, Case{"masked secret", true, true},
                       Case{"shown secret", true, false}}) {
    SCOPED_TRACE(c.name);
    Harness h;
    SecretString secret;
    std::string text;
    Response r;
    h.client->main = [&] {
      r = c.secret ? secret_field(secret, "Mot de passe", "long", 300, c.masked) : text_field(text, "Nom", "long", 300);
    };
    h.driver->frame();
    h.driver->click_at(r.rect().center());
    std::string typed;
    for (int i = 0; i < 200; ++i) {
      const std::string key(1, static_cast<char>('a' + i % 26));
      h.driver->type_text(key);
      typed += key;
      const std::string_view now = c.secret ? secret.view() : std::string_view(text);
      const std::size_t cap = c.secret ? secret.capacity() : text.capacity();
      ASSERT_EQ(now, typed);
      ASSERT_LE(cap, std::max<std::size_t>(64, 4 * typed.size())) << "after " << typed.size() << " keys";
    }
  }
}

// Text typed right after Tab goes to the next field whole, whether it comes in the Tab's own
// frame, in the next one, or later ("127.0.0.1" once became "27.0.0.1" under load).
TEST(TextField, TextRightAfterTabGoesWholeToTheNextField) {
  for (int gap = 0; gap < 3; ++gap) {
    SCOPED_TRACE(gap);
    Harness h;
    std::string user, host;
    Response first;
    h.client->main = [&] {
      first = text_field(user, "Utilisateur", "u", 200);
      text_field(host, "Hôte", "h", 200);
    };
    h.driver->frame();
    h.driver->click_at(first.rect().center());
    h.driver->type_text("admin");
    std::vector<InputEvent> tab{ev::KeyEvent{Key::Tab, true, false, {}}, ev::KeyEvent{Key::Tab, false, false, {}}};
    if (gap == 0) {
      tab.push_back(ev::Text{"127.0.0.1"});
      h.shell->step(tab);
    } else {
      h.shell->step(tab);
      for (int i = 1; i < gap; ++i) h.shell->step();
      h.shell->step({ev::Text{"127.0.0.1"}});
    }
    h.shell->settle();
    EXPECT_EQ(user, "admin");
    EXPECT_EQ(host, "127.0.0.1");
  }
}

// A field given the keyboard by code gets what is typed in the frames while it takes it.
TEST(TextField, TextTypedAsCodeFocusesAFieldReachesIt) {
  for (int gap = 0; gap < 3; ++gap) {
    SCOPED_TRACE(gap);
    Harness h;
    std::string host;
    bool focus = false;
    h.client->main = [&] {
      if (std::exchange(focus, false)) focus_field_here();
      text_field(host, "Hôte", "h", 200);
    };
    h.driver->frame();
    focus = true;
    h.shell->step();
    for (int i = 0; i < gap; ++i) h.shell->step();
    h.shell->step({ev::Text{"127.0.0.1"}});
    h.shell->settle();
    EXPECT_EQ(host, "127.0.0.1");
  }
}

// A double click goes by its events' times, not by the frames that carried them: a slow
// frame between the two clicks (a loaded machine) still opens a number field for typing.
TEST(NumberField, DoubleClickAcrossASlowFrameOpensItsTextEntry) {
  Harness h;
  int port = 22;
  ImRect box;
  h.client->main = [&] {
    ImGui::SetNextItemWidth(120);
    ImGui::DragInt("##port", &port, 0.25f, 1, 65535, "%d", ImGuiSliderFlags_AlwaysClamp);
    box = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  h.driver->frame();
  const Vec2 at{box.GetCenter().x, box.GetCenter().y};
  auto button = [&](bool pressed, double t) {
    ev::PointerButtonEvent e;
    e.pressed = pressed;
    e.pos = at;
    e.time = t;
    return e;
  };
  const double t0 = h.shell->time_now();
  h.shell->step({ev::PointerMoved{at}, button(true, t0)});
  h.shell->step({button(false, t0 + 0.02)});
  h.shell->advance(std::chrono::milliseconds(900));
  h.shell->step({button(true, t0 + 0.1)});
  h.shell->step({button(false, t0 + 0.12)});
  h.shell->settle();
  // The text entry opens with the number selected: what is typed replaces it.
  h.shell->step({ev::Text{"2222"}});
  h.shell->step({ev::KeyEvent{Key::Enter, true, false, {}}, ev::KeyEvent{Key::Enter, false, false, {}}});
  h.shell->settle();
  EXPECT_EQ(port, 2222);
}

TEST(UpperCase, FrenchLetters) {
  EXPECT_EQ(upper_case("sécurité œuvre ÿ"), "SÉCURITÉ ŒUVRE Ÿ");
}

TEST(Zoom, SizesInPointsFollowTheZoomFactor) {
  Harness h;
  Response r;
  bool zoomed = false;
  h.client->main = [&] {
    if (!zoomed) {
      ctx_set_zoom_factor(ImGui::GetCurrentContext(), 1.5f);
      zoomed = true;
    }
    r = button("Valider", palette().accent, Rgba{255, 255, 255, 255}, std::nullopt);
  };
  h.driver->frame();
  h.driver->frame();
  ctx_set_zoom_factor(ImGui::GetCurrentContext(), 1.0f);
  EXPECT_FLOAT_EQ(r.max.y - r.min.y, 34 * 1.5f);
  EXPECT_GE(r.max.x - r.min.x, 92 * 1.5f);
  const UiElement e = h.driver->find("Valider").value();
  EXPECT_FLOAT_EQ(e.rect.bottom - e.rect.top, 34 * 1.5f) << "recorded in window coordinates";
}

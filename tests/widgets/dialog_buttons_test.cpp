// The dialog footer under the headless shell: every row's order from the right, its styles,
// its second entries in the element list, disabled buttons, and which click it reports.
#include "ui/dialog_buttons.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "theme/palette.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/widgets.hpp"
#include "widgets/harness.hpp"

using namespace calv;
using calv::testing::Harness;

namespace {

// Draws a dialog with a short note and a button row, then checks where the buttons stand, what
// they enter in the element list and which index a click gives. show() installs the drawing code
// and runs two frames; later clicks run it again, and each run adds its result to the history.
// Since a quiet frame overwrites `clicked`, the click tests clear the history, click, then look
// through it. row_cases() is the table of expected rows, shared by the layout test and the palette
// test.
const std::string kGear = "\xee\x89\xb0";  // U+E270

struct Footer {
  explicit Footer(std::vector<DialogButton> r) : row(std::move(r)) {}
  std::vector<DialogButton> row;
  // The result of the latest frame only; empty when that frame saw no click.
  std::optional<std::size_t> clicked;
  // One entry per frame drawn since the last clear, so a click stays visible after later frames
  // without one.
  std::vector<std::optional<std::size_t>> history;
  Rect card_probe{};  // the rectangle of a body item, for the body's edges
};

void show(Harness& h, Footer& f, float width = 520) {
  // The harness keeps this code and runs it at each frame, so the footer, held by reference, must
  // live as long as frames are drawn.
  h.client->dialogs = [&h, &f, width] {
    DialogRequest rq{"footer", kGear, palette().accent, width, "Pied de dialogue", "", false};
    dialog_frame(rq, [&] {
      note_label("Contenu");
      // ImGui gives the rectangle of the last item drawn, so this has to stay right after the
      // note.
      f.card_probe = to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      f.clicked = dialog_buttons(f.row, h.client->elements);
      f.history.push_back(f.clicked);
    });
  };
  h.driver->frame();
  // ImGui windows that fit their content take their size from the frame before, so the checks read
  // the second one.
  h.driver->frame();
}

// The three lists run in parallel: entry i of each describes button i of the row that make()
// builds.
struct RowCase {
  std::string name;
  std::function<std::vector<DialogButton>()> make;
  std::vector<std::string> texts;       // drawing order: the first is rightmost
  std::vector<ButtonStyle> styles;
  std::vector<std::string> ai_labels;   // "" = no second entry
};

const ButtonStyle P = ButtonStyle::Primary, D = ButtonStyle::Destructive, S = ButtonStyle::Secondary;

// The last list gives each button's second name. "Réessayer" is also listed as "Réessayer la
// connexion RustDesk"; a name equal to the text is listed twice; "" adds nothing.
std::vector<RowCase> row_cases() {
  return {
      {"edit_entry", rows::edit_entry, {"Enregistrer", "Annuler"}, {P, S}, {"Enregistrer", "Annuler"}},
      {"type_text", [] { return rows::type_text(true); }, {"Taper dans la session", "Annuler"}, {P, S},
       {"Taper dans la session", ""}},
      {"delete", rows::delete_confirm, {"Supprimer", "Annuler"}, {D, S}, {"Confirmer la suppression", "Annuler"}},
      {"master protected", [] { return rows::master(true); }, {"Appliquer", "Retirer la protection"}, {P, S},
       {"Appliquer", "Retirer la protection"}},
      {"master unprotected", [] { return rows::master(false); }, {"Appliquer"}, {P}, {"Appliquer"}},
      {"restore", rows::restore, {"Restaurer", "Annuler"}, {D, S}, {"", ""}},
      {"transfer import", [] { return rows::transfer(true); }, {"Importer", "Fermer"}, {P, S}, {"Importer", "Fermer"}},
      {"transfer export", [] { return rows::transfer(false); }, {"Exporter", "Fermer"}, {P, S}, {"Exporter", "Fermer"}},
      {"generator", rows::generator, {"Copier", "Générer"}, {P, S}, {"Copier", "Générer"}},
      {"gate", rows::gate, {"Ouvrir", "Annuler"}, {P, S}, {"", ""}},
      {"sort_all", rows::sort_all, {"Ranger de A à Z", "Annuler"}, {P, S}, {"Ranger de A à Z", "Annuler"}},
      {"ai_hello", rows::ai_hello, {"Autoriser", "Refuser"}, {P, S}, {"", ""}},
      {"rustdesk_login", rows::rustdesk_login, {"Ouvrir RustDesk", "Réessayer", "Fermer"}, {P, S, S},
       {"Ouvrir RustDesk", "Réessayer la connexion RustDesk", "Fermer"}},
      {"ask_prompt host key", rows::host_key, {"Faire confiance et se connecter", "Refuser"}, {P, S},
       {"Faire confiance", "Refuser"}},
      {"ask_prompt", rows::prompt_answer, {"Valider", "Annuler"}, {P, S}, {"Valider", ""}},
      {"ext_import", rows::ext_import, {"Importer", "Fermer"}, {P, S}, {"Importer", ""}},
      {"cred_prompt", [] { return rows::cred_prompt(true); }, {"Se connecter", "Annuler"}, {P, S},
       {"Se connecter", ""}},
  };
}

// Both the label and the kind must match exactly; h.driver->find would not show that a label is
// listed twice.
int count(const std::vector<UiElement>& list, std::string_view label, std::string_view kind = "bouton") {
  int n = 0;
  for (const auto& e : list)
    if (e.label == label && e.kind == kind) ++n;
  return n;
}

}  // namespace

TEST(DialogButtons, EveryRowRunsFromTheRightWithItsStylesAndSecondEntries) {
  for (const RowCase& c : row_cases()) {
    SCOPED_TRACE(c.name);
    Harness h;
    Footer f{c.make()};
    // Stops the test here on a different size, since the loops below index all the lists with the
    // same i.
    ASSERT_EQ(f.row.size(), c.texts.size());
    for (std::size_t i = 0; i < f.row.size(); ++i) {
      EXPECT_EQ(f.row[i].text, c.texts[i]);
      EXPECT_EQ(f.row[i].style, c.styles[i]);
    }
    show(h, f);
    const auto& list = h.client->elements;
    // The body's right edge: the row's first button ends there.
    std::optional<Rect> prev;
    // The note starts at the body's left edge. The dialog is 520 wide, show()'s default, and its
    // two side margins take 44, so the body is 476 wide.
    const float body_right = f.card_probe.left + 520 - 44;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      SCOPED_TRACE(c.texts[i]);
      const std::string& ai = c.ai_labels[i];
      // Its own entry, and a second one under the AI label when the row gives one (the
      // same label twice when the two are alike).
      const int own = count(list, c.texts[i]);
      if (ai == c.texts[i]) {
        EXPECT_EQ(own, 2);
      } else {
        EXPECT_EQ(own, 1);
        if (!ai.empty()) {
          EXPECT_EQ(count(list, ai), 1);
        }
      }
      // Where the label is listed twice either entry will do, as both should have the same
      // rectangle.
      auto e = h.driver->find(c.texts[i], "bouton");
      ASSERT_TRUE(e);
      if (!ai.empty()) {
        // The second entry is the same control: same rectangle.
        bool same = false;
        for (const auto& x : list) same |= x.label == ai && x.rect == e->rect;
        EXPECT_TRUE(same);
      }
      EXPECT_FLOAT_EQ(e->rect.bottom - e->rect.top, 34);
      // 92 is the least width; longer texts make wider buttons.
      EXPECT_GE(e->rect.right - e->rect.left, 92);
      if (!prev) {
        // The first button of a row is its rightmost one and sets the edge for those that follow.
        EXPECT_NEAR(e->rect.right, body_right, 1.0);
      } else {
        EXPECT_NEAR(e->rect.right, prev->left - 8, 1.0) << "each next button stands 8 points left";
        EXPECT_FLOAT_EQ(e->rect.top, prev->top);
      }
      prev = e->rect;
    }
    // Nothing else: the footer enters exactly its buttons and their second labels (the
    // dialog's close button aside).
    std::size_t expected = c.texts.size();
    // "delete" has two buttons and two second names, so 4 entries and 5 with the close button;
    // "restore" has no second names, so 2 and 3.
    for (const auto& ai : c.ai_labels) expected += ai.empty() ? 0 : 1;
    EXPECT_EQ(list.size(), expected + 1);
    // After the loop `prev` is the leftmost button; all of them share its top.
    EXPECT_GT(prev->top, f.card_probe.bottom + 28) << "space, separator and space above the row";
  }
}

TEST(DialogButtons, EachButtonReportsItsOwnIndexAndNoClickReportsNothing) {
  Harness h;
  // The row with three buttons, so the indices 0, 1 and 2 can be told apart.
  Footer f{rows::rustdesk_login()};
  show(h, f);
  EXPECT_FALSE(f.clicked);
  const char* texts[] = {"Ouvrir RustDesk", "Réessayer", "Fermer"};
  for (std::size_t i = 0; i < 3; ++i) {
    // Drops the frames of show() and of the click before, leaving those of this click.
    f.history.clear();
    ASSERT_TRUE(h.driver->click(texts[i]));
    std::vector<std::size_t> seen;
    for (auto& c : f.history)
      if (c) seen.push_back(*c);
    // Exactly one frame may report the click: a second report would make the list longer and fail.
    EXPECT_EQ(seen, std::vector<std::size_t>{i}) << texts[i];
  }
  // A click on the body, away from the row, is nobody's.
  f.history.clear();
  h.driver->click_at(f.card_probe.center());
  // Tests whether there is an index, not its value: a click on button 0 would count as true.
  for (auto& c : f.history) EXPECT_FALSE(c);
}

TEST(DialogButtons, ConfirmationDecisions) {
  Harness h;
  Footer f{rows::sort_all()};
  show(h, f);
  // No click is no decision, so the dialog stays open to an answer.
  EXPECT_EQ(decision_of(f.clicked), Decision::Undecided);
  f.history.clear();
  ASSERT_TRUE(h.driver->click("Ranger de A à Z"));
  Decision d = Decision::Undecided;
  // Frames without a click are skipped; taking them too would set the decision back to Undecided.
  for (auto& c : f.history)
    if (c) d = decision_of(c);
  EXPECT_EQ(d, Decision::Yes);
  f.history.clear();
  ASSERT_TRUE(h.driver->click("Annuler"));
  d = Decision::Undecided;
  for (auto& c : f.history)
    if (c) d = decision_of(c);
  // Index 0, the action, means yes and index 1, the cancel button, means no.
  EXPECT_EQ(d, Decision::No);
}

TEST(DialogButtons, DisabledButtonsIgnoreClicksAndAreNotListed) {
  struct Case {
    std::string name;
    std::vector<DialogButton> row;
    std::string disabled, ai;
  };
  const Case cases[] = {
      {"type_text", rows::type_text(false), "Taper dans la session", "Taper dans la session"},
      {"cred_prompt", rows::cred_prompt(false), "Se connecter", "Se connecter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    Footer f{c.row};
    show(h, f);
    // A disabled button is left out of the list under both of its names, so it cannot be found
    // there and clicked.
    EXPECT_EQ(h.count(c.disabled), 0);
    EXPECT_EQ(h.count(c.ai), 0);
    ASSERT_EQ(h.count("Annuler", "bouton"), 1);
    // The disabled button still takes its place at the right end: clicking there does nothing.
    const Rect cancel = h.driver->find("Annuler")->rect;
    f.history.clear();
    // 8 points of gap, then 50 into a button at least 92 wide: the click lands inside the disabled
    // one.
    h.driver->click_at(Vec2{cancel.right + 8 + 50, cancel.center().y});
    for (auto& r : f.history) EXPECT_FALSE(r);
    ASSERT_TRUE(h.driver->click("Annuler"));
    bool cancelled = false;
    // Still index 1: the disabled button keeps index 0, so callers need not care which buttons are
    // enabled.
    for (auto& r : f.history) cancelled |= r == std::optional<std::size_t>(1);
    EXPECT_TRUE(cancelled);
  }
}

TEST(DialogButtons, StylesFollowThePalette) {
  for (bool dark : {true, false}) {
    // The flag is global and palette() depends on it, so the colours are read after it is set.
    set_theme_dark_flag(dark);
    const Palette p = palette();
    const Rgba white{255, 255, 255, 255};
    ButtonLook primary = button_look(ButtonStyle::Primary);
    EXPECT_EQ(primary.fill, p.accent);
    // White in both themes, unlike the secondary button, whose text follows the theme.
    EXPECT_EQ(primary.text, white);
    EXPECT_FALSE(primary.outline);
    ButtonLook danger = button_look(ButtonStyle::Destructive);
    EXPECT_EQ(danger.fill, p.danger);
    EXPECT_EQ(danger.text, white);
    EXPECT_FALSE(danger.outline);
    ButtonLook second = button_look(ButtonStyle::Secondary);
    EXPECT_EQ(second.fill, p.card);
    EXPECT_EQ(second.text, p.text);
    EXPECT_EQ(second.outline, std::optional<Rgba>(p.border));
  }
  // Leaves the dark theme on for the tests that follow, since the loop ended on the light one.
  set_theme_dark_flag(true);
  // Only the two destructive confirmations are red.
  for (const RowCase& c : row_cases()) {
    const bool red = c.name == "delete" || c.name == "restore";
    // front() is the action itself, the rightmost button; the one that cancels is not looked at.
    EXPECT_EQ(c.make().front().style == ButtonStyle::Destructive, red) << c.name;
  }
}

/*
 * Generates random passwords and draws the dialog that shows them. Random 64-bit values pass
 * through uniform_index, which turns them into unbiased indices; these pick one character per
 * chosen class, then fill up from the joined classes, and finally shuffle the result. The dialog
 * keeps password and options in the caller's state and makes a new password when none is held,
 * when an option changes or on request.
 */
#include "app/dialogs/password_generator.hpp"

#include <sys/random.h>

#include <imgui.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

std::uint64_t os_random_u64() {
  std::uint64_t v = 0;
  auto* p = reinterpret_cast<unsigned char*>(&v);
  std::size_t got = 0;
  while (got < sizeof v) {
    // Asks only for the bytes still lacking. A call interrupted by a signal changes nothing and is
    // repeated.
    ssize_t n = ::getrandom(p + got, sizeof v - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No random source means no safe password at all: stop rather than hand out a guessable one.
      std::abort();
    }
  }
  return v;
}

std::uint64_t uniform_index(std::uint64_t n, const RandomSource& random) {
  // Besides saving a draw, this keeps 0 away from the shift below: countl_zero(0) is 64, and
  // shifting by 64 bits is undefined.
  if (n <= 1) return 0;
  // For n = 24 there are 59 leading zeros, so zone is 24·2^59 - 1. Each index then has exactly
  // 2^59 accepted random values, and a quarter of the draws are repeated. Shifting n up to the top
  // bit means at least half are accepted whatever n is.
  const std::uint64_t zone = (n << std::countl_zero(n)) - 1;
  for (;;) {
    const unsigned __int128 product = static_cast<unsigned __int128>(random()) * n;
    const auto hi = static_cast<std::uint64_t>(product >> 64);
    const auto lo = static_cast<std::uint64_t>(product);
    if (lo <= zone) return hi;
  }
}

std::vector<std::string_view> chosen_classes(const GeneratorOptions& o) {
  std::vector<std::string_view> classes;
  if (o.upper) classes.push_back(kUpperChars);
  if (o.lower) classes.push_back(kLowerChars);
  if (o.digits) classes.push_back(kDigitChars);
  if (o.symbols) classes.push_back(kSymbolChars);
  // Keeps the pool from being empty, which generate_password relies on when it indexes into it.
  if (classes.empty()) classes.push_back(kLowerChars);
  return classes;
}

std::string pick_random_chars(std::span<const std::string_view> classes, const RandomSource& random) {
  std::string out;
  for (std::string_view c : classes) out.push_back(c[uniform_index(c.size(), random)]);
  return out;
}

SecretString generate_password(const GeneratorOptions& options, const RandomSource& random) {
  const std::vector<std::string_view> classes = chosen_classes(options);
  std::string pool;
  for (std::string_view c : classes) pool += c;
  std::string first = pick_random_chars(classes, random);
  SecretString out = SecretString::take(first);
  // A length below the number of classes gives way: length 2 with four classes yields 4
  // characters. With the default options, 4 of the 20 come from the classes and 16 from the pool.
  const std::uint64_t target = std::max<std::uint64_t>(options.length, classes.size());
  out.reserve(target);
  while (out.size() < target) out.push_back(pool[uniform_index(pool.size(), random)]);
  char* s = out.data();
  // Fisher-Yates shuffle from the end; with 20 characters i runs from 19 down to 1. Without it the
  // first characters would reveal their class by position. The bound i + 1 lets a character stay
  // where it is, which an even shuffle needs.
  for (std::size_t i = out.size(); i-- > 1;) std::swap(s[i], s[uniform_index(i + 1, random)]);
  return out;
}

GeneratorAnswer show_password_generator_dialog(GeneratorState& state, std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::magic_wand);
  const DialogRequest frame{"generator", glyph, p.accent, 460, "Générateur de mots de passe",
                            "Mots de passe aléatoires robustes", true};
  GeneratorAnswer answer;
  answer.closed = dialog_frame(frame, [&] {
    // Empty on first use and after wipe_secrets; otherwise the same password stays on display from
    // frame to frame.
    if (state.password.empty()) state.password = generate_password(state.options);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, pt(12, 10));
    ImGui::PushFont(sized_font(FontFamily::Monospace, 16).font);
    secret_field(state.password, "", "generateur", kFieldFullWidth, false);
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::Dummy(pt(1, 2));
    password_strength_label(state.password.view());
    ImGui::Dummy(pt(1, 10));
    bool changed = false;
    note_label("Longueur");
    // The slider edits a clamped int copy, and the option is written only when the slider moves.
    int length = static_cast<int>(std::clamp<std::uint64_t>(state.options.length, 8, 64));
    ImGui::SetNextItemWidth(region_width());
    if (ImGui::SliderInt("##longueur", &length, 8, 64, "%d caractères", ImGuiSliderFlags_AlwaysClamp)) {
      state.options.length = static_cast<std::uint64_t>(length);
      changed = true;
    }
    record_ui_element("Longueur", UiKind::Setting, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    ImGui::Dummy(pt(1, 4));
    auto box = [&](const char* text, bool& value, bool same_line) {
      if (same_line) ImGui::SameLine(0, pt(16));
      if (ImGui::Checkbox(text, &value)) changed = true;
      record_ui_element(text, UiKind::Switch, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    };
    box("Majuscules", state.options.upper, false);
    box("Minuscules", state.options.lower, true);
    box("Chiffres", state.options.digits, true);
    box("Symboles", state.options.symbols, true);
    // Runs after all the controls, so several changes cost one new password. The field above has
    // already been drawn and shows it in the next frame.
    if (changed) state.password = generate_password(state.options);
    const std::vector<DialogButton> row = rows::generator();
    const std::optional<std::size_t> clicked = dialog_buttons(row, elements);
    if (clicked == std::optional<std::size_t>(0)) answer.copy = state.password;
    if (clicked == std::optional<std::size_t>(1)) state.password = generate_password(state.options);
  });
  return answer;
}

}  // namespace calv

/*
 * Draws one waiting ssh question and returns the person's decision for this frame. The kind of
 * prompt picks the icon, the title, the wording and whether the typed text is masked. A host key
 * question is settled by two buttons alone; the other kinds get an answer field, and a passphrase
 * may also offer a switch to remember it. Typed text and the switch live in the prompt between
 * frames, while the decision starts undecided each time.
 */
#include "app/dialogs/ask_prompt.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>

#include "model/credentials.hpp"
#include "model/helpers.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

char32_t kind_glyph(const PromptKind& kind) {
  switch (kind.kind) {
    case PromptKind::Kind::Password: return glyph::lock;
    case PromptKind::Kind::HostKey: return glyph::shield_check;
    default: return glyph::key;
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Changes ASCII letters only, whatever the locale: 'P' (80) becomes 80 - 65 + 97 = 112, 'p'. The
  // bytes of accented UTF-8 letters pass through unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string_view ask_prompt_title(const PromptKind& kind) {
  switch (kind.kind) {
    case PromptKind::Kind::Passphrase: return "Passphrase de la clé SSH";
    case PromptKind::Kind::Password: return "Mot de passe SSH";
    case PromptKind::Kind::HostKey: return "Serveur inconnu";
    case PromptKind::Kind::Other: return "Question du serveur SSH";
  }
  return "Question du serveur SSH";
}

std::string key_display_name(std::string_view key_name) {
  const std::filesystem::path last = std::filesystem::path(key_name).filename();
  const std::string name = last.string();
  // "/keys/id_rsa" gives "id_rsa", while "/keys/" has an empty last component and is shown whole.
  if (name.empty() || name == "." || name == "..") return std::string(key_name);
  return name;
}

bool ask_prompt_masked(const AskPrompt& prompt) {
  switch (prompt.kind.kind) {
    case PromptKind::Kind::Passphrase:
    case PromptKind::Kind::Password: return true;
    case PromptKind::Kind::HostKey: return false;
    // Lower-cased first, so "Enter PIN for key" is masked as well.
    case PromptKind::Kind::Other: return ascii_lower(prompt.request.prompt).find("pin") != std::string::npos;
  }
  // A value outside the enum hides the input rather than showing it.
  return true;
}

// Goes through the lookup that supplies the key itself, so the passphrase is kept with the entry
// the key comes from.
std::uint64_t key_owner_id(const Data& data, Entry entry) { return resolve_ssh_key(data, entry).source_id; }

PromptDecision show_ask_prompt(AskPrompt& prompt, const AskPromptView& view, std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(kind_glyph(prompt.kind));
  const std::string subtitle = fmt::format("{} · {}", view.session_name, view.session_target);
  const DialogRequest frame{"ask_prompt", glyph, p.accent, 520, ask_prompt_title(prompt.kind), subtitle, false};
  const std::string_view text = trim_white(prompt.request.prompt);
  const bool host_key = prompt.kind.kind == PromptKind::Kind::HostKey;
  const bool passphrase = prompt.kind.kind == PromptKind::Kind::Passphrase;

  PromptDecision d;
  d.closed = dialog_frame(frame, [&] {
    // The question.
    if (passphrase && !prompt.kind.key_name.empty()) {
      label(fmt::format("La clé « {} » est protégée par une passphrase.", key_display_name(prompt.kind.key_name)),
            FontFamily::Proportional, 14, p.text, true);
      label(prompt.kind.key_name, FontFamily::Proportional, 11.5f, p.text_weak, true);
    } else if (host_key) {
      icon_note(glyph_text(glyph::warning), p.warn,
                "C'est la première connexion à ce serveur : vérifiez que l'empreinte ci-dessous est bien la "
                "sienne avant d'accepter.");
      label(text, FontFamily::Monospace, 12, p.text, true);
    } else {
      // Also taken by a passphrase prompt without a key name, which then shows the question as ssh
      // worded it.
      label(text, FontFamily::Proportional, 14, p.text, true);
    }
    ImGui::Dummy(pt(1, 6));

    if (host_key) {
      const std::vector<DialogButton> row = rows::host_key();
      if (auto clicked = dialog_buttons(row, elements)) {
        d.kind = PromptDecision::Kind::Answer;
        // ssh expects the word itself, so a refusal is sent as the answer "no" and is not the same
        // as giving no answer.
        d.answer.assign(*clicked == 0 ? "yes" : "no");
      }
      // Leaves the drawing callback, not the function: the answer field and its buttons are
      // skipped, and the decision is still returned below.
      return;
    }

    if (prompt.focus) {
      focus_field_here();
      prompt.focus = false;
    }
    Response field = secret_field(prompt.answer, "", "ask_answer", kFieldFullWidth, ask_prompt_masked(prompt));
    register_ui_element(elements, "Réponse", field.rect());
    // Deactivation alone also happens on Tab or a click elsewhere; the Enter test keeps those from
    // sending a half-typed answer.
    const bool entered = ImGui::IsItemDeactivated() && ctx_enter_pressed();

    if (passphrase && view.can_remember) {
      ImGui::Dummy(pt(1, 8));
      Response sw = ui_switch(&prompt.remember);
      register_ui_element(elements, "Mémoriser la passphrase", sw.rect());
      ImGui::SameLine(0, pt(10));
      label(view.master_protected ? "Mémoriser (chiffrée dans le coffre)"
                                  : "Mémoriser (en clair : aucun mot de passe maître)",
            FontFamily::Proportional, 13, p.text);
    }

    const std::vector<DialogButton> row = rows::prompt_answer();
    auto clicked = dialog_buttons(row, elements);
    if (entered || clicked == std::optional<std::size_t>(0)) {
      d.kind = PromptDecision::Kind::Answer;
      d.answer = prompt.answer;
    }
    // Tested last so that declining wins if Enter and this button fall in the same frame; the
    // answer copied just above is then wiped.
    if (clicked == std::optional<std::size_t>(1)) {
      d.kind = PromptDecision::Kind::NoAnswer;
      d.answer.wipe();
    }
  });
  return d;
}

}  // namespace calv

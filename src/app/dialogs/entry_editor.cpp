/*
 * Edits one entry in a form: it fills the editing state from a stored or blank entry, gathers once
 * per frame what the form needs from the data, draws the sections and checks the result before
 * saving. The form works on a copy held in the state and hands back requests (save, cancel,
 * generate, choose a key file) instead of acting on them. An open function must have filled the
 * state before the context is built or the dialog drawn, since both dereference it. The sections
 * share one entry and are redrawn from its current kind, so choosing another kind changes which
 * rows appear.
 */
#include "app/dialogs/entry_editor.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "app/creds/assign_dialog.hpp"
#include "app/creds/credential_label.hpp"
#include "app/dialogs/vault_edit.hpp"
#include "model/credentials.hpp"
#include "model/helpers.hpp"
#include "model/tree_ops.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// What the interface shows for one kind of entry.
struct KindLook {
  std::string_view label;
  char32_t glyph;
  std::uint32_t colour;
};

// Indexed by the numeric value of EntryKind, so the rows must keep the order of the enum. A row
// left out would not stop the build: the last element would be zero-filled, with an empty label
// and no glyph.
constexpr KindLook kKinds[kEntryKindCount] = {
    {"Dossier", glyph::folder, 0xe2a93b},
    {"Bureau à distance (RDP)", glyph::monitor, 0x2f80ed},
    {"Terminal SSH", glyph::terminal_window, 0x2e9e6a},
    {"VNC", glyph::laptop, 0x8e5bd9},
    {"Telnet", glyph::network, 0x6b7785},
    {"Navigateur web", glyph::globe, 0x0ea5b7},
    {"PowerShell distant", glyph::terminal_window, 0x2b4c9b},
    {"Ligne de commande", glyph::terminal_window, 0x4b5563},
    {"Identifiant", glyph::key, 0xe07a2e},
    {"Tunnel de protocole", glyph::link, 0x8a6d3b},
    {"Assistance RustDesk", glyph::headset, 0x6366f1},
};

// A kind beyond the table gets the folder's look, so an out-of-range value never reads past the
// array.
const KindLook& look(EntryKind k) {
  const auto i = static_cast<std::size_t>(k);
  return kKinds[i < std::size(kKinds) ? i : 0];
}

// The switch has no default, which lets the compiler warn when a vault kind is added without a
// hint; a value outside the enum gets an empty hint.
std::string_view vault_ref_hint(VaultKind k) {
  switch (k) {
    case VaultKind::HashiCorp:
      return "secret/data/prod/srv01  (ou ssh:ssh-client-signer/admin pour un certificat SSH)";
    case VaultKind::BeyondTrust: return "système/compte, ex. SRV01/administrateur";
    case VaultKind::Bitwarden: return "nom ou identifiant de l'élément";
  }
  return "";
}

}  // namespace

char32_t kind_glyph(EntryKind kind) { return look(kind).glyph; }
Rgba kind_colour(EntryKind kind) { return rgb_hex(look(kind).colour); }

// Cuts at commas, trims each piece and drops the empty ones: "prod, , db," gives "prod" and "db".
// Duplicates are kept, and a text without a comma is a single piece.
std::vector<std::string> split_tags(std::string_view text) {
  std::vector<std::string> tags;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    std::string_view piece = trim_white(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) tags.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return tags;
}

// Follows the kind only while the port still looks untouched, that is 0 or the default of the old
// kind. With defaults of 22 and 3389, going from the first kind to the second turns 22 into 3389
// but leaves a typed 2222 alone.
std::uint16_t port_after_kind_change(EntryKind before, EntryKind after, std::uint16_t port) {
  if (before == after) return port;
  const std::uint16_t old_default = default_port(before);
  if (port == 0 || (old_default != 0 && port == old_default)) return default_port(after);
  return port;
}

// Takes the highest level among the ancestors, leaving out the entry's own: a parent at 0 inside a
// folder at 1 gives 1. The result is capped at 2, and an entry at the root gets 0.
std::uint8_t inherited_sensitivity(const Data& data, const Entry& entry) {
  std::uint8_t level = 0;
  std::optional<std::uint64_t> up = entry.parent;
  // The limit of 64 steps ends the walk even if parent links form a loop; a parent id that is not
  // found ends it too, with the level reached so far.
  for (int i = 0; up && i < 64; ++i) {
    const Entry* e = find_entry(data, *up);
    if (!e) break;
    level = std::max(level, e->sensitivity);
    up = e->parent;
  }
  return std::min<std::uint8_t>(level, 2);
}

// The inherited level is tested first: a folder at 1 inside one at 2 is told it is critical
// through its parent, not that its own level covers its content. Equal levels give no inherited
// note.
std::optional<SensitivityNote> sensitivity_note(const Entry& entry, std::uint8_t inherited) {
  if (entry.sensitivity < inherited)
    return SensitivityNote{fmt::format("{} par son dossier", inherited >= 2 ? "critique" : "sensible"), true};
  if (entry.kind == EntryKind::Folder && entry.sensitivity > 0)
    return SensitivityNote{"s'applique à tout son contenu", false};
  return std::nullopt;
}

// Asks what the entry would use if it had nothing of its own, by clearing those fields on a copy
// and running the usual lookup. The entry being edited is untouched, and the copied password is
// wiped before the lookup.
std::string inherited_credentials_label(const Data& data, const Entry& entry) {
  Entry probe = entry;
  probe.username.clear();
  probe.password.wipe();
  probe.credential_id.reset();
  return credential_source_label(data, probe).text;
}

void open_entry_editor(EntryEditorState& st, const Data& data, std::uint64_t id) {
  const Entry* e = find_entry(data, id);
  // An unknown id returns before the wipe, so a form already open stays as it is.
  if (!e) return;
  st.wipe_secrets();
  // A copy: typing in the form leaves the stored entry alone.
  st.editor = *e;
  st.editor_tags.clear();
  for (std::size_t i = 0; i < e->tags.size(); ++i) {
    // Joined with commas, the form that split_tags takes apart again; a tag that itself contained
    // a comma would come back as two.
    if (i) st.editor_tags += ", ";
    st.editor_tags += e->tags[i];
  }
  st.editor_is_new = false;
  st.editor_show_secrets = false;
  st.editor_error.reset();
}

// Places the new entry by the first rule that applies: the given parent, then the selected folder
// itself, then the folder holding the selected entry. With no parent and no known selection it
// goes to the root.
void open_new_entry_editor(EntryEditorState& st, const Data& data, std::optional<std::uint64_t> parent,
                           EntryKind kind, std::optional<std::uint64_t> selected) {
  st.wipe_secrets();
  Entry e;
  e.kind = kind;
  if (parent) {
    e.parent = parent;
  } else if (selected) {
    if (const Entry* s = find_entry(data, *selected)) e.parent = s->kind == EntryKind::Folder ? std::optional(s->id) : s->parent;
  }
  e.port = default_port(kind);
  if (kind == EntryKind::Web) e.url = "https://";
  st.editor = std::move(e);
  st.editor_tags.clear();
  st.editor_is_new = true;
  st.editor_show_secrets = false;
  st.editor_error.reset();
}

// Returns the message of the first failed check, or nothing when the entry may be saved. It also
// modifies the entry on the way, so it must run on the copy that will be stored, before it is
// stored.
std::optional<std::string> check_entry_for_save(Entry& e, const Data& data, bool is_new, bool ai_frame) {
  if (trim_white(e.name).empty()) return "Le nom est obligatoire";
  if (connects_to_host(e.kind) && trim_white(e.host).empty()) return "L'hôte est obligatoire pour ce type";
  if (e.kind == EntryKind::RustDesk) {
    // The spaces shown in an ID are only for reading: "123 456 789" is kept as "123456789". The
    // second emptiness test is made on this cleaned value.
    e.host = remove_whitespace(e.host);
    if (e.host.empty()) return "L'ID RustDesk est obligatoire (les chiffres affichés chez la personne à aider)";
  }
  if (!trim_white(e.mac).empty() && !parse_mac(e.mac)) return "Adresse MAC invalide (forme 00:11:22:33:44:55)";
  // With an external vault the reference replaces the stored password, so the entry must not keep
  // both.
  if (e.vault_id) {
    if (trim_white(e.vault_ref).empty()) return "Indiquez la référence dans le coffre externe";
    e.password.wipe();
  }
  if (ai_frame && !data.settings.ai_allow_sensitive) {
    // Looks up the stored entry by its id, so lowering the level in the form does not change the
    // answer. A new entry is not in the data yet and has nothing to look up.
    if (!is_new && effective_sensitivity(data, e.id) > 0) return "Entrée sensible : seule la personne peut la modifier";
    // Nor may the AI bind a sensitive credential entry (named by the entry, inherited from a
    // folder or the default one) to an entry it controls: it would choose where that
    // password is sent.
    if (credential_source_sensitivity(data, e) > 0)
      return "Identifiant sensible : seule la personne peut l'associer à une entrée";
  }
  return std::nullopt;
}

EditorContext build_editor_context(const Data& data, const EntryEditorState& st, bool ai_frame,
                                   float screen_height_points) {
  EditorContext ctx;
  const Entry& e = *st.editor;
  ctx.parents = folder_choices(data);
  // A folder may not be moved into itself or below itself, as that would make a loop of parents;
  // those choices are taken out. A new entry has no subtree, so every folder stays on offer.
  if (!st.editor_is_new) {
    std::vector<std::uint64_t> below = subtree_ids(data, e.id);
    below.push_back(e.id);
    std::erase_if(ctx.parents, [&](const auto& c) { return std::find(below.begin(), below.end(), c.first) != below.end(); });
  }
  for (CredentialChoice& c : credential_choices(data)) ctx.credentials.emplace_back(c.id, std::move(c.name));
  for (const VaultConn& v : data.settings.vaults) ctx.vaults.push_back({v.name, v.id, v.kind});
  ctx.inherited_credentials = inherited_credentials_label(data, e);
  ctx.inherited_sensitivity = inherited_sensitivity(data, e);
  ctx.reveal_allowed = !ai_frame || data.settings.ai_allow_passwords;
  // Leaves 260 points of the screen for what surrounds the form, within limits: a height of 600
  // gives 340, 1000 gives 520 and 400 gives 240.
  ctx.body_height = std::clamp(screen_height_points - 260, 240.0f, 520.0f);
  return ctx;
}

// ---- the form ----

namespace {

constexpr float kLabelColumn = 130, kColumnGap = 16, kRowGap = 9;

// The drawing helpers and sections of the form. One is built for each drawing and holds
// references, so edits land directly in the caller's entry, flag and requests.
struct Form {
  Entry& e;
  bool& show_secrets;
  const EditorContext& ctx;
  EditorRequests& rq;
  std::vector<UiElement>& elements;
  Palette p = palette();

  void caption(std::string_view text) {
    ImGui::Dummy(pt(1, 8));
    section_caption(text);
    ImGui::Dummy(pt(1, 2));
  }
  // One grid row: the label in the first column, the controls after it.
  // The label column: at least 130 points, as wide as the widest label of the form.
  float label_column() {
    if (column > 0) return column;
    column = pt(kLabelColumn);
    const SizedFont f = sized_font(FontFamily::Proportional, 13.5f);
    for (std::string_view l : {"Arguments supplémentaires", "Passerelle RD Gateway", "Redirections de ports",
                               "Résolution distante", "Coffre externe", "Hôte de rebond"})
      column = std::max(column, measure_text(l, f).x);
    return column;
  }
  // 0 means not measured yet. The width is measured at the first row and reused for the others,
  // which keeps the columns aligned without measuring the labels again.
  float column = 0;

  // The label stands at mid-height of the row's first line of controls (a text field or
  // a combo; a taller control such as a text area keeps it beside its first line).
  template <typename F>
  void row(std::string_view text, F&& controls) {
    // The controls are drawn before their label because the label's position depends on their
    // height. Measures start from this saved corner.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + label_column() + pt(kColumnGap), start.y));
    ImGui::BeginGroup();
    controls();
    ImGui::EndGroup();
    const float controls_bottom = ImGui::GetItemRectMax().y;
    const SizedFont f = sized_font(FontFamily::Proportional, 13.5f);
    const ImVec2 size = measure_text(text, f);
    // Capped at one field line: with a line of 28 and a text 16 high, the label starts 6 below the
    // top, beside a field as well as beside a text area 100 high.
    const float line = std::min(controls_bottom - start.y, field_line_height());
    const float top = start.y + std::max(0.0f, std::floor((line - size.y) / 2));
    paint_text(ImGui::GetWindowDrawList(), ImVec2(start.x, top), text, f, col(p.text_weak));
    // The label is painted straight onto the draw list and takes no room in the layout, so a row
    // whose controls are shorter than the label needs this filler to keep the next row from
    // overlapping it.
    if (top + size.y > controls_bottom) ImGui::Dummy(ImVec2(1, top + size.y - controls_bottom));
    ImGui::Dummy(pt(1, kRowGap - 4));
  }
  // The height of a one-line text field of the form.
  static float field_line_height() { return sized_font(FontFamily::Proportional, 14).px + pt(12); }
  // Controls scrolled out of the form's view are not offered: a click there would miss.
  void reg_rect(std::string_view ai_label, Rect r) {
    if (ImGui::IsRectVisible(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom))) register_ui_element(elements, ai_label, r);
  }
  // Uses the rectangle of the last ImGui item, so it must directly follow the control it
  // registers.
  void reg(std::string_view ai_label) { reg_rect(ai_label, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax())); }
  void text(std::string_view lbl, std::string& value, std::string_view hint, std::string_view ai_label,
            float width = 340) {
    row(lbl, [&] {
      Response r = text_field(value, hint, lbl, width);
      if (!ai_label.empty()) reg_rect(ai_label, r.rect());
    });
  }
  void area(std::string_view lbl, std::string& value, float lines, std::string_view ai_label) {
    row(lbl, [&] {
      // ImGui writes into the string's own buffer, and the size passed counts the terminating
      // null. When the text outgrows that buffer, the resize callback enlarges the string, which
      // is why it receives its address.
      if (value.capacity() < 16) value.reserve(16);
      ImGui::InputTextMultiline(fmt::format("##{}", lbl).c_str(), value.data(), value.capacity() + 1,
                                ImVec2(pt(340), ImGui::GetTextLineHeight() * lines + pt(12)),
                                ImGuiInputTextFlags_CallbackResize, resize_std_string, &value);
      if (!ai_label.empty()) reg(ai_label);
    });
  }
  void eye() {
    ImGui::SameLine(0, pt(4));
    Response r = icon_button(glyph_text(glyph::eye), p.text_weak, 26);
    if (r.hovered) ImGui::SetTooltip("%s", show_secrets ? "Masquer" : "Afficher");
    reg_rect(show_secrets ? "Masquer" : "Afficher", r.rect());
    // One flag serves the whole form, so a click shows or masks every secret at once. Where
    // revealing is not allowed the button is still drawn, but a click does nothing.
    if (r.clicked && ctx.reveal_allowed) show_secrets = !show_secrets;
  }
  // Draws only the field, without a label column, so callers wrap it in row() and may put more
  // buttons after it. A field without its own eye still follows the shared flag.
  void secret(std::string_view lbl, SecretString& value, std::string_view hint, std::string_view ai_label, float width,
              bool with_eye) {
    Response r = secret_field(value, hint, lbl, width, !show_secrets);
    if (!ai_label.empty()) reg_rect(ai_label, r.rect());
    if (with_eye) eye();
  }
  void port() {
    row("Port", [&] {
      // DragInt needs an int, so the port goes through a local and is written back only on an
      // edit. The clamp to 1..65535 also covers typed numbers and makes the narrowing cast
      // lossless.
      int v = e.port;
      ImGui::SetNextItemWidth(pt(120));
      if (ImGui::DragInt("##port", &v, 0.25f, 1, 65535, "%d", ImGuiSliderFlags_AlwaysClamp)) e.port = static_cast<std::uint16_t>(v);
    });
  }
  // Edits the same key_file for an SSH entry and for a credential; their kinds exclude each other,
  // so only one such row appears. Browsing merely raises a request for the caller.
  void key_file(std::string_view lbl, std::string_view hint, std::string_view ai_label, std::string_view browse_label) {
    row(lbl, [&] {
      Response r = text_field(e.key_file, hint, lbl, 296);
      reg_rect(ai_label, r.rect());
      ImGui::SameLine(0, pt(6));
      ImGui::PushID(browse_label.data(), browse_label.data() + browse_label.size());
      Response b = path_field(true);
      ImGui::PopID();
      reg_rect(browse_label, b.rect());
      if (b.clicked) rq.choose_key_file = true;
    });
  }

  void general() {
    caption("Général");
    row("Type", [&] {
      ImGui::SetNextItemWidth(pt(340));
      if (ImGui::BeginCombo("##type", std::string(kind_label(e.kind)).c_str())) {
        for (int i = 0; i < kEntryKindCount; ++i) {
          const auto k = static_cast<EntryKind>(i);
          if (ImGui::Selectable(std::string(kind_label(k)).c_str(), k == e.kind)) {
            // Must come before the kind is assigned, as it compares the old kind with the new one.
            // Only the port is adapted: fields the new kind does not show keep their values, so
            // switching back finds them again.
            e.port = port_after_kind_change(e.kind, k, e.port);
            e.kind = k;
          }
        }
        ImGui::EndCombo();
      }
    });
    text("Nom *", e.name, "", "Nom");
    row("Dossier", [&] {
      std::string shown = "Racine";
      for (const auto& [id, lbl] : ctx.parents)
        if (e.parent == id) shown = lbl;
      ImGui::SetNextItemWidth(pt(340));
      if (ImGui::BeginCombo("##dossier", shown.c_str())) {
        if (ImGui::Selectable("Racine", !e.parent)) e.parent.reset();
        for (const auto& [id, lbl] : ctx.parents) {
          ImGui::PushID(static_cast<int>(id));
          if (ImGui::Selectable(lbl.c_str(), e.parent == id)) e.parent = id;
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    });
  }

  void connection() {
    // These two kinds open no connection of their own; what a credential holds is drawn by
    // credentials().
    if (e.kind == EntryKind::Folder || e.kind == EntryKind::Credential) return;
    caption("Connexion");
    if (e.kind == EntryKind::Vnc || e.kind == EntryKind::Telnet) {
      icon_note(glyph_text(glyph::warning), p.warn,
                e.kind == EntryKind::Vnc
                    ? "VNC n'est pas chiffré et son mot de passe est protégé par un procédé faible (DES) : à utiliser "
                      "sur un réseau de confiance ou dans un tunnel SSH."
                    : "Telnet n'est pas chiffré : identifiants et commandes circulent en clair sur le réseau. "
                      "Préférez SSH, ou passez par un rebond SSH.");
    }
    if (connects_to_host(e.kind)) {
      text("Hôte *", e.host, "nom ou adresse IP", "Hôte");
      port();
    }
    if (e.kind == EntryKind::Ssh) {
      key_file("Clé privée", "chemin du fichier de clé (facultatif)", "Clé privée", "Parcourir la clé privée");
      row("Passphrase", [&] {
        secret("Passphrase", e.key_passphrase, "si la clé est protégée (facultatif)", "Passphrase de la clé", 296, true);
      });
    }
    if (e.kind == EntryKind::Web) text("Adresse", e.url, "", "Adresse");
    if (e.kind == EntryKind::Command) text("Commande", e.command, "", "Commande");
    // The ID is stored in host, so changing the kind carries a typed host name into this row and
    // back. The password is drawn here because credentials() skips this kind.
    if (e.kind == EntryKind::RustDesk) {
      text("ID RustDesk *", e.host, "123 456 789 (affiché chez la personne)", "ID RustDesk");
      row("Mot de passe", [&] {
        secret("Mot de passe RustDesk", e.password, "mot de passe permanent (facultatif)", "Mot de passe RustDesk", 296, true);
      });
    }
  }

  void advanced() {
    if (!connects_to_host(e.kind)) return;
    ImGui::Dummy(pt(1, 6));
    // Starts unfolded when an option is already set, so it is not overlooked. Until the header is
    // clicked ImGui follows this flag, and afterwards it remembers the person's choice.
    const bool open_by_default = !e.rdp_gateway.empty() || !e.ssh_jump.empty() || !e.ssh_forwards.empty() ||
                                 !e.extra_args.empty() || !e.mac.empty() || e.rdp_admin || e.rdp_display != 0;
    // A header of the form's own colours: an arrow and the weak text, no filled bar (the
    // toolkit's framed header would take the selection colour).
    ImGui::PushFont(sized_font(FontFamily::Semibold, 11).font);
    ImGui::PushStyleColor(ImGuiCol_Text, col(p.text_weak));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, col(p.hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, col(p.hover));
    // NoTreePushOnOpen means no TreePop is owed, so the function may return at any point below.
    const bool open = ImGui::TreeNodeEx("OPTIONS AVANCÉES", ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanAvailWidth |
                                                                (open_by_default ? ImGuiTreeNodeFlags_DefaultOpen : 0));
    // Undone before the early return: a folded header must leave the font and colour stacks as
    // balanced as an open one.
    ImGui::PopStyleColor(3);
    ImGui::PopFont();
    if (!open) return;
    if (e.kind == EntryKind::Ssh) {
      text("Hôte de rebond", e.ssh_jump, "admin@rebond.exemple.fr:22 (facultatif)", "Hôte de rebond");
      area("Redirections de ports", e.ssh_forwards, 2, "Redirections de ports");
    }
    if (e.kind == EntryKind::Rdp) {
      row("Affichage", [&] {
        static constexpr std::pair<std::uint8_t, std::string_view> kModes[] = {
            {0, "Suit la fenêtre"}, {1, "Mise à l'échelle"}, {2, "Résolution fixe"}};
        segmented_choice<std::uint8_t>(e.rdp_display, kModes);
      });
      // The size only matters once the display no longer follows the window. The row appears as
      // soon as another mode is chosen above.
      if (e.rdp_display != 0) {
        row("Résolution distante", [&] {
          // Written back only when dragged or typed, so merely showing the form does not alter a
          // stored size outside the limits. The upper limit of 8192 fits the 16-bit fields.
          int w = e.rdp_width, h = e.rdp_height;
          ImGui::SetNextItemWidth(pt(90));
          if (ImGui::DragInt("##largeur", &w, 0.25f, 640, 8192, "%d px", ImGuiSliderFlags_AlwaysClamp))
            e.rdp_width = static_cast<std::uint16_t>(w);
          ImGui::SameLine();
          ImGui::TextUnformatted("×");
          ImGui::SameLine();
          ImGui::SetNextItemWidth(pt(90));
          if (ImGui::DragInt("##hauteur", &h, 0.25f, 480, 8192, "%d px", ImGuiSliderFlags_AlwaysClamp))
            e.rdp_height = static_cast<std::uint16_t>(h);
          static constexpr std::pair<std::uint16_t, std::uint16_t> kSizes[] = {{1280, 720}, {1920, 1080}, {2560, 1440}};
          for (auto [sw, sh] : kSizes) {
            ImGui::SameLine();
            const std::string t = fmt::format("{}×{}", sw, sh);
            if (ImGui::SmallButton(t.c_str())) {
              e.rdp_width = sw;
              e.rdp_height = sh;
            }
            reg(t);
          }
        });
      }
      text("Passerelle RD Gateway", e.rdp_gateway, "passerelle.exemple.fr (vide = connexion directe)",
           "Passerelle RD Gateway");
      row("Session", [&] {
        ImGui::Checkbox("Session console / administration", &e.rdp_admin);
        record_ui_element("Session console / administration", UiKind::Switch,
                          to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      });
    }
    if (e.kind == EntryKind::Rdp || e.kind == EntryKind::Ssh)
      text("Arguments supplémentaires", e.extra_args,
           e.kind == EntryKind::Ssh ? "ex. -o Compression=yes" : "ex. /sound /microphone", "Arguments supplémentaires");
    text("Adresse MAC", e.mac, "pour le réveil à distance (Wake-on-LAN)", "Adresse MAC");
    // The same test as in check_entry_for_save, shown while typing so the refusal comes as no
    // surprise. An empty address is accepted, as the field is optional.
    if (!trim_white(e.mac).empty() && !parse_mac(e.mac)) {
      row("", [&] { label("Adresse MAC invalide (forme 00:11:22:33:44:55)", FontFamily::Proportional, 12, p.danger); });
    }
  }

  void credentials() {
    if (e.kind == EntryKind::Folder || e.kind == EntryKind::RustDesk) return;
    caption("Identifiants");
    // Looked up before the combo is drawn, so a vault chosen there brings its reference row and
    // hint on the next frame.
    const EditorContext::Vault* vault = nullptr;
    for (const auto& v : ctx.vaults)
      if (e.vault_id == v.id) vault = &v;
    // Also shown when the entry names a vault while none is configured, so that the link can still
    // be removed.
    if (!ctx.vaults.empty() || e.vault_id) {
      row("Coffre externe", [&] {
        constexpr const char* kNone = "Aucun (mot de passe enregistré ici)";
        ImGui::SetNextItemWidth(pt(340));
        if (ImGui::BeginCombo("##coffre", vault ? vault->name.c_str() : kNone)) {
          if (ImGui::Selectable(kNone, !e.vault_id)) e.vault_id.reset();
          for (const auto& v : ctx.vaults) {
            ImGui::PushID(static_cast<int>(v.id));
            if (ImGui::Selectable(fmt::format("{} — {}", v.name, vault_kind_subtitle(v.kind)).c_str(), e.vault_id == v.id)) {
              e.vault_id = v.id;
              // An entry takes its password from a vault or from a credential entry, not both. The
              // source row disappears with a vault, so a reference left here could no longer be
              // seen.
              e.credential_id.reset();
            }
            ImGui::PopID();
          }
          ImGui::EndCombo();
        }
      });
    }
    if (vault) text("Référence *", e.vault_ref, vault_ref_hint(vault->kind), "Référence du coffre externe");
    // A credential entry cannot point to another one, so it gets no source row.
    if (e.kind != EntryKind::Credential && !e.vault_id) {
      row("Source", [&] {
        constexpr const char* kHere = "Saisis ici (vides = hérités)";
        std::string shown = kHere;
        for (const auto& [id, name] : ctx.credentials)
          if (e.credential_id == id) shown = name;
        ImGui::SetNextItemWidth(pt(340));
        if (ImGui::BeginCombo("##source", shown.c_str())) {
          if (ImGui::Selectable(kHere, !e.credential_id)) e.credential_id.reset();
          for (const auto& [id, name] : ctx.credentials) {
            ImGui::PushID(static_cast<int>(id));
            if (ImGui::Selectable(name.c_str(), e.credential_id == id)) e.credential_id = id;
            ImGui::PopID();
          }
          ImGui::EndCombo();
        }
      });
    }
    // The fields typed here are hidden when a credential entry supplies them. With a vault, the
    // user name and domain stay but the password row goes.
    const bool own = e.kind == EntryKind::Credential || e.vault_id || !e.credential_id;
    if (own) {
      text("Utilisateur", e.username, "", "Utilisateur");
      text("Domaine", e.domain, "", "");
      if (!e.vault_id) {
        row("Mot de passe", [&] {
          secret("Mot de passe", e.password, "", "Mot de passe", 260, true);
          ImGui::SameLine(0, pt(4));
          Response g = icon_button(glyph_text(glyph::magic_wand), p.accent, 26);
          if (g.hovered) ImGui::SetTooltip("Générer un mot de passe");
          reg_rect("Générer", g.rect());
          // Only a request: the password is not changed while the row is being drawn.
          if (g.clicked) rq.generate = true;
        });
        row("", [&] { password_strength_label(e.password.view()); });
      }
    }
    if (e.kind != EntryKind::Credential && !e.vault_id && e.username.empty() && e.password.empty()) {
      row("", [&] {
        label(fmt::format("Laissés vides : {}", ctx.inherited_credentials), FontFamily::Proportional, 12.5f, p.text_weak);
      });
    }
    if (e.kind == EntryKind::Credential) {
      key_file("Clé SSH", "clé privée (facultatif)", "Clé SSH des identifiants", "Parcourir la clé SSH");
      row("Passphrase", [&] {
        secret("Passphrase des identifiants", e.key_passphrase, "de la clé SSH (facultatif)", "Passphrase des identifiants",
               296, false);
      });
    }
  }

  // The tags are edited as one text, apart from the entry's list, so a half-typed comma or space
  // is not lost between frames.
  void organisation(std::string& tags) {
    caption("Organisation");
    text("Étiquettes", tags, "séparées par des virgules", "");
    row("Favori", [&] {
      ImGui::Checkbox("Afficher dans les favoris", &e.favorite);
      record_ui_element("Afficher dans les favoris", UiKind::Switch, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    });
    row("Sensibilité", [&] {
      static constexpr const char* kLevels[] = {"Normale", "Sensible", "Critique"};
      static constexpr const char* kHelp[] = {
          nullptr, "Motif demandé à chaque ouverture, session journalisée, l'IA doit obtenir votre accord",
          "Comme Sensible, plus le mot de passe maître à chaque ouverture ; interdit à l'IA"};
      ImGui::SetNextItemWidth(pt(150));
      // A stored level above 2 is shown as the highest, which also keeps the index inside the
      // three labels. The entry keeps its value until a level is picked.
      if (ImGui::BeginCombo("##sensibilite", kLevels[std::min<int>(e.sensitivity, 2)])) {
        for (std::uint8_t i = 0; i < 3; ++i) {
          if (ImGui::Selectable(kLevels[i], std::min<int>(e.sensitivity, 2) == i)) e.sensitivity = i;
          if (kHelp[i] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kHelp[i]);
        }
        ImGui::EndCombo();
      }
      // Computed after the combo, so the note already reflects a level picked in this frame.
      if (auto note = sensitivity_note(e, ctx.inherited_sensitivity)) {
        ImGui::SameLine(0, pt(10));
        label(note->text, FontFamily::Proportional, 12.5f, note->warn ? p.warn : p.text_weak);
      }
    });
    area("Notes", e.notes, 3, "");
  }
};

}  // namespace

// Draws the form without its frame or buttons. general() runs first because it may change the
// kind, and the sections after it then draw for the new kind in the same frame.
void show_entry_editor_sections(Entry& entry, std::string& tags, bool& show_secrets, const EditorContext& ctx,
                                EditorRequests& requests, std::vector<UiElement>& elements) {
  Form f{entry, show_secrets, ctx, requests, elements};
  f.general();
  f.connection();
  f.advanced();
  f.credentials();
  f.organisation(tags);
}

// Draws the whole dialog and reports what was asked; saving, checking and closing are left to the
// caller. The title and icon are taken before the form runs, so an edit reaches them on the next
// frame.
EditorAnswer show_entry_editor_dialog(EntryEditorState& st, const EditorContext& ctx, std::vector<UiElement>& elements) {
  const Palette p = palette();
  Entry& e = *st.editor;
  const std::string glyph = glyph_text(kind_glyph(e.kind));
  // A view into the name, used up by the subtitle at once: the form may reallocate that string
  // while it is edited.
  const std::string_view name = trim_white(e.name);
  const std::string subtitle =
      name.empty() ? std::string(kind_label(e.kind)) : fmt::format("{} · {}", name, kind_label(e.kind));
  const DialogRequest frame{"edit_entry", glyph, kind_colour(e.kind), 640,
                            st.editor_is_new ? "Nouvelle entrée" : "Propriétés de l'entrée", subtitle, false};
  EditorAnswer answer;
  answer.closed = dialog_frame(frame, [&] {
    // The scrolling area is as high as the form was in the last frame, at most the body height.
    const float h = st.form_height > 0 ? std::min(st.form_height, pt(ctx.body_height)) : pt(ctx.body_height);
    ImGui::BeginChild("##formulaire", ImVec2(0, h));
    // Wrapped texts of the form stop at its own edge, left of its scroll bar.
    push_region_width(std::max(1.0f, ImGui::GetContentRegionAvail().x));
    show_entry_editor_sections(e, st.editor_tags, st.editor_show_secrets, ctx, answer.requests, elements);
    pop_region_width();
    // The cursor position counts from the top of the scrolled content, so this is the full height
    // of the form even when only part is visible. It has to be read before EndChild, while the
    // child is the current window.
    st.form_height = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    if (st.editor_error) {
      ImGui::Dummy(pt(1, 6));
      icon_note(glyph_text(glyph::warning), p.danger, *st.editor_error);
    }
    const std::vector<DialogButton> row = rows::edit_entry();
    // The index follows the order of the buttons in rows::edit_entry(): 0 saves and 1 cancels.
    // Changing that order would swap their effects here.
    const std::optional<std::size_t> clicked = dialog_buttons(row, elements);
    if (clicked == std::optional<std::size_t>(0)) answer.requests.save = true;
    if (clicked == std::optional<std::size_t>(1)) answer.requests.cancel = true;
  });
  return answer;
}

}  // namespace calv

/*
 * Draws the dialogs for a backup target and for a new rclone remote, and provides the labels and
 * address helpers they share. Each dialog is redrawn every frame from a record the caller owns:
 * the fields edit that record directly, while the buttons only set flags that the caller acts on.
 * Rows share one grid, with a label column and controls kept inside the card. Most controls are
 * also registered in the list of interface elements under their visible label.
 */
#include "app/backup_ui/backup_dialogs.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "model/helpers.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// In points, converted with pt() when drawing. Controls start 164 points from the left edge of a
// row: 150 for the label and 14 for the gap.
constexpr float kLabelColumn = 150, kColumnGap = 14, kRowGap = 8, kFieldWidth = 360;

struct KindText {
  std::string_view label;
  std::string_view subtitle;
  std::string_view note;
  std::string_view address_label;
  std::string_view hint;
};

// Indexed by the numeric value of TargetKind, so the order here has to follow that enumeration.
// The rclone row leaves the address label and hint empty because its form shows a remote and a
// folder instead of one address.
constexpr std::array<KindText, kTargetKindCount> kKinds{{
    {"Dossier", "Dossier (NAS partagé, disque USB, dossier synchronisé)",
     "Un NAS partagé (SMB / NFS) monté sur ce poste, un disque USB, ou un dossier synchronisé (Nextcloud, Dropbox, "
     "OneDrive…).",
     "Dossier *", "/mnt/nas/sauvegardes ou \\\\NAS\\sauvegardes"},
    {"WebDAV", "WebDAV (Nextcloud, Synology, QNAP…)",
     "Le dossier doit exister sur le serveur. Nextcloud : Paramètres › WebDAV donne l'adresse (créez un mot de passe "
     "d'application).",
     "Adresse *", "https://cloud.exemple.fr/remote.php/dav/files/moi/Calvanesse"},
    {"SFTP", "SFTP (NAS ou serveur en SSH)",
     "Linux et macOS. Sous Windows, le curl du système ne connaît pas SFTP : utilisez WebDAV, un dossier partagé ou "
     "S3.",
     "Adresse *", "sftp://nas.local/volume1/sauvegardes"},
    {"FTP", "FTP / FTPS",
     "FTP n'est pas chiffré en transit : préférez ftps:// si votre NAS le propose (le fichier, lui, est chiffré).",
     "Adresse *", "ftp://nas.local/sauvegardes (ou ftps://)"},
    {"S3", "Stockage S3 (MinIO, Synology C2, Backblaze, AWS)",
     "Adresse = point d'accès + bucket (+ dossier). Les fichiers sont envoyés tels quels, déjà chiffrés.", "Adresse *",
     "https://s3.exemple.fr/mon-bucket/calvanesse"},
    {"rclone", "rclone (Google Drive, OneDrive, Dropbox, SMB, NAS… : tout remote rclone)",
     "Envoi direct par rclone (sans montage) vers un remote de votre configuration rclone. Pas de remote ? « Créer un "
     "remote rclone… ».",
     "", ""},
}};

// The value is what the form stores and compares, the label is what the list shows, and browser
// marks the types whose creation continues in the web browser.
struct RcloneType {
  std::string_view value;
  std::string_view label;
  bool browser;
};
constexpr RcloneType kRcloneTypes[] = {
    {"sftp", "SFTP (NAS ou serveur en SSH)", false},   {"smb", "Partage Windows / NAS (SMB)", false},
    {"webdav", "WebDAV (Nextcloud, Synology…)", false}, {"ftp", "FTP", false},
    {"s3", "S3 (AWS, MinIO, Backblaze…)", false},       {"drive", "Google Drive", true},
    {"onedrive", "OneDrive", true},                     {"dropbox", "Dropbox", true},
};

const KindText& kind_text(TargetKind k) {
  const auto i = static_cast<std::size_t>(k);
  // A value outside the table falls back to the first row, the folder, instead of reading past the
  // end.
  return kKinds[i < kKinds.size() ? i : 0];
}

// A grid row: the label in the first column, the controls after it, at mid-height.
template <typename F>
void row(std::string_view text, F&& controls) {
  // The controls are laid out first, as one group shifted past the label column. The label is then
  // painted straight into the draw list, so it takes no part in the layout and cannot push the
  // controls.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + pt(kLabelColumn + kColumnGap), start.y));
  ImGui::BeginGroup();
  controls();
  ImGui::EndGroup();
  const SizedFont f = sized_font(FontFamily::Proportional, 13.5f);
  const ImVec2 size = measure_text(text, f);
  // The height of a one-line control: the 14 point font plus 12 points of padding. Centring on
  // this, and not on the group's real height, keeps the label level with the first line of taller
  // controls.
  const float line = sized_font(FontFamily::Proportional, 14).px + pt(12);
  // With a line of 26 pixels and a text of 16, the label goes 5 pixels down. Rounding down keeps
  // it on whole pixels, and the zero floor stops a tall text from rising above its row.
  paint_text(ImGui::GetWindowDrawList(), ImVec2(start.x, start.y + std::max(0.0f, std::floor((line - size.y) / 2))),
             text, f, col(palette().text_weak));
  // Adds 4 points under the row; ImGui's own item spacing comes on top.
  ImGui::Dummy(pt(1, kRowGap - 4));
}

// The width in points of a row's control that wants `wanted`: no wider than what the row
// leaves after its label column, so that it ends inside the card whatever the card's width.
float field_width(float wanted = kFieldWidth) {
  // In a region 500 points wide, 500 - 164 leaves 336, so the usual 360 shrinks to 336 while a
  // wanted 240 is kept. The floor of 1 avoids a zero or negative width, which ImGui reads as
  // something other than a size.
  return std::max(1.0f, std::min(wanted, region_width() / pt(1) - (kLabelColumn + kColumnGap)));
}

// The label does three jobs: row caption, name given to the field, and name in the element list.
// Two rows of one dialog should therefore not share it.
void text_row(std::string_view label, std::string& value, std::string_view hint, std::vector<UiElement>& elements) {
  row(label, [&] {
    Response r = text_field(value, hint, label, field_width());
    register_ui_element(elements, label, r.rect());
  });
}

// Same as text_row, but the value stays in a SecretString and goes through the secret field.
void secret_row(std::string_view label, SecretString& value, std::string_view hint, std::vector<UiElement>& elements) {
  row(label, [&] {
    Response r = secret_field(value, hint, label, field_width());
    register_ui_element(elements, label, r.rect());
  });
}

void keep_row(std::uint32_t& keep) {
  row("Copies gardées", [&] {
    ImGui::SetNextItemWidth(pt(120));
    // Only a copy is clamped for display. A stored 0 shows as 1 but remains 0 until the person
    // changes the control.
    std::uint32_t v = std::clamp<std::uint32_t>(keep, 1, 1000);
    const std::uint32_t lo = 1, hi = 1000;
    // AlwaysClamp applies the limits to a number typed in with the keyboard as well as to
    // dragging.
    if (ImGui::DragScalar("##garder", ImGuiDataType_U32, &v, 0.25f, &lo, &hi, "%u", ImGuiSliderFlags_AlwaysClamp))
      keep = v;
  });
}

void show_schedule_items(std::uint8_t& schedule) {
  // A stored value above 3 marks the last item as selected; it is rewritten only when an item is
  // chosen.
  for (std::uint8_t s = 0; s <= 3; ++s)
    if (ImGui::Selectable(std::string(schedule_label(s)).c_str(), std::min<std::uint8_t>(schedule, 3) == s))
      schedule = s;
}

// The remote choice: the list, the listing's error, "aucun remote", or while rclone has not
// answered yet a note saying it is being read; then the create button.
void show_rclone_remote_picker(RcloneUrl& parts, const TargetDialogContext& ctx, TargetDialogFlags& flags,
                               std::vector<UiElement>& elements) {
  // Null both when no listing was passed and when it has not answered yet. Otherwise it points at
  // the answer, which may itself be an error, so the error is told apart from an empty list
  // further down.
  const auto* remotes = ctx.remotes && *ctx.remotes ? &**ctx.remotes : nullptr;
  if (!remotes) {
    constexpr std::string_view kReading = "Lecture des remotes rclone…";
    label(kReading, FontFamily::Proportional, 13.5f, palette().text_weak);
    register_ui_element(elements, kReading, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), false);
  } else if (*remotes && !(*remotes)->empty()) {
    const std::string shown = parts.remote ? fmt::format("{}:", *parts.remote) : std::string("choisir…");
    ImGui::SetNextItemWidth(pt(200));
    if (ImGui::BeginCombo("##remote", shown.c_str())) {
      // When no remote is set the comparison is false for each name, so nothing in the list is
      // marked.
      for (const RcloneRemote& r : **remotes)
        if (ImGui::Selectable(fmt::format("{}:  ({})", r.name, r.type).c_str(), parts.remote == r.name))
          parts.remote = r.name;
      ImGui::EndCombo();
    }
    register_ui_element(elements, "Remote rclone", to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  } else if (!*remotes) {
    // Cut to 50 so that the create button, placed on the same line, still has room.
    label(truncate_with_ellipsis(remotes->error(), 50), FontFamily::Proportional, 13.5f, palette().danger);
  } else {
    label("aucun remote", FontFamily::Proportional, 13.5f, palette().text_weak);
  }
  ImGui::SameLine(0, pt(8));
  Response b = secondary_button("Créer un remote rclone…");
  register_ui_element(elements, "Créer un remote rclone…", b.rect());
  if (b.clicked) flags.create_remote = true;
}

// Edits the target in place; there is no separate draft here, so a caller that wants cancelling to
// undo changes must pass a copy.
void show_backup_target_form(Target& t, const TargetDialogContext& ctx, TargetDialogFlags& flags,
                             std::vector<UiElement>& elements) {
  text_row("Nom", t.name, "", elements);
  if (t.kind == TargetKind::Rclone) {
    // The target stores a single address, so it is split for the fields on each frame and joined
    // again below, after the remote and the folder may have changed.
    RcloneUrl parts = split_rclone_url(t.url);
    row("Remote rclone *", [&] { show_rclone_remote_picker(parts, ctx, flags, elements); });
    text_row("Dossier", parts.path, "sauvegardes/calvanesse", elements);
    keep_row(t.keep);
    text_row("Programme rclone", t.program, "rclone (trouvé automatiquement)", elements);
    t.url = join_rclone_url(parts);
  } else {
    const KindText& k = kind_text(t.kind);
    row(k.address_label, [&] {
      const bool folder = t.kind == TargetKind::Folder;
      // A folder address gives up 120 of its 360 points to the browse button beside it.
      Response r = text_field(t.url, k.hint, "adresse", field_width(folder ? kFieldWidth - 120 : kFieldWidth));
      register_ui_element(elements, k.address_label, r.rect());
      if (folder) {
        ImGui::SameLine(0, pt(8));
        Response b = path_field(false);
        register_ui_element(elements, "Parcourir…", b.rect());
        // The chooser is the caller's work; the form only reports the wish.
        if (b.clicked) flags.browse = true;
      }
    });
  }
  // S3 has no fields of its own for its keys: the access key is kept in user and the secret key in
  // secret, under other captions.
  const bool s3 = t.kind == TargetKind::S3;
  if (t.kind == TargetKind::WebDav || t.kind == TargetKind::Sftp || t.kind == TargetKind::Ftp || s3) {
    text_row(s3 ? "Clé d'accès" : "Utilisateur", t.user, "", elements);
    secret_row(s3 ? "Clé secrète" : "Mot de passe", t.secret, "", elements);
    if (s3) text_row("Région", t.region, "us-east-1", elements);
  }
  row("Quand", [&] {
    ImGui::SetNextItemWidth(pt(200));
    if (ImGui::BeginCombo("##quand", std::string(schedule_label(t.schedule)).c_str())) {
      show_schedule_items(t.schedule);
      ImGui::EndCombo();
    }
    register_ui_element(elements, "Quand", to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  });
  // The number of copies is offered for folders here and for rclone in its branch above; the other
  // kinds do not show it.
  if (t.kind == TargetKind::Folder) keep_row(t.keep);
  // This password encrypts the backup files and is separate from the one used to sign in to the
  // server. The hint tells what leaving it empty means, depending on whether a master password
  // exists.
  secret_row("Mot de passe des fichiers", t.password, ctx.master_password ? "vide = mot de passe maître" : "conseillé",
             elements);
}

void show_rclone_type_items(std::string& type, std::vector<UiElement>& elements) {
  for (const RcloneType& r : kRcloneTypes) {
    // Stores the short value, such as smb, and not the label, since the rest of the dialog
    // compares against values.
    if (ImGui::Selectable(std::string(r.label).c_str(), type == r.value)) type = std::string(r.value);
    register_ui_element(elements, r.label, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  }
}

}  // namespace

std::string_view target_kind_label(TargetKind kind) { return kind_text(kind).label; }

// Any value other than the three named ones is presented as weekly.
std::string_view schedule_label(std::uint8_t s) {
  switch (s) {
    case schedule::kOnDemand: return "À la demande";
    case schedule::kAtExit: return "À la fermeture";
    case schedule::kDaily: return "Chaque jour";
    default: return "Chaque semaine";
  }
}

// Cuts at the first colon only: "nas:a:b" gives the remote "nas" and the path "a:b". Without a
// colon there is no remote and the whole text is the path.
RcloneUrl split_rclone_url(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return {std::nullopt, std::string(url)};
  return {std::string(url.substr(0, colon)), std::string(url.substr(colon + 1))};
}

// The reverse of split_rclone_url except for leading slashes, which are removed once a remote is
// set: "nas" with "/backups" gives "nas:backups". Without a remote the path is returned untouched.
std::string join_rclone_url(const RcloneUrl& parts) {
  if (!parts.remote) return parts.path;
  std::string_view path = parts.path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return fmt::format("{}:{}", *parts.remote, path);
}

// A type missing from the table counts as one that needs no browser.
bool rclone_type_opens_browser(std::string_view type) {
  for (const RcloneType& r : kRcloneTypes)
    if (r.value == type) return r.browser;
  return false;
}

TargetDialogFlags show_backup_target_dialog(Target& t, const TargetDialogContext& ctx,
                                            std::vector<UiElement>& elements) {
  const Palette p = palette();
  // The request only points at its texts: the glyph lives here until the frame is drawn.
  const std::string icon = glyph_text(glyph::database);
  const DialogRequest frame{"backup_target", icon, p.accent, 580, "Destination de sauvegarde",
                            kind_text(t.kind).subtitle, false};
  TargetDialogFlags flags;
  const bool closed = dialog_frame(frame, [&] {
    show_backup_target_form(t, ctx, flags, elements);
    ImGui::Dummy(pt(1, 4));
    // Tested after the form has been drawn, so a password typed in this frame already hides the
    // box.
    if (t.password.empty() && !ctx.master_password) {
      ImGui::Checkbox("Autoriser une sauvegarde non chiffrée (mots de passe en clair)", &t.allow_plain);
      register_ui_element(elements, "Autoriser une sauvegarde non chiffrée",
                          to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    }
    icon_note(glyph_text(glyph::info), p.text_weak, kind_text(t.kind).note);
    icon_note(glyph_text(glyph::lock), p.text_weak,
              "À chaque sauvegarde : calvanesse-<date>.calvanesse et calvanesse-derniere.calvanesse (celle qui sert à "
              "restaurer).");
    // Zero means that no backup has been recorded yet, so there is no outcome to show.
    if (t.last != 0) {
      icon_note(glyph_text(t.last_ok ? glyph::check : glyph::warning), t.last_ok ? p.ok : p.danger,
                fmt::format("Dernière sauvegarde le {} : {}", format_local_time(t.last), t.last_msg));
    }
    // A result that has arrived takes precedence over the note that a test is running.
    if (ctx.test_result && *ctx.test_result) {
      const Result<std::string>& r = **ctx.test_result;
      icon_note(glyph_text(r ? glyph::check : glyph::warning), r ? p.ok : p.danger, r ? *r : r.error());
    } else if (ctx.testing) {
      icon_note(glyph_text(glyph::arrow_clockwise), p.accent, "Test en cours…");
    }
    const std::vector<DialogButton> buttons = rows::backup_target();
    const std::optional<std::size_t> clicked = dialog_buttons(buttons, elements);
    // The indexes follow the order of the buttons in rows::backup_target(), so changing that row
    // means changing these four tests too.
    if (clicked == std::optional<std::size_t>(0)) flags.save = true;
    if (clicked == std::optional<std::size_t>(1)) flags.cancel = true;
    if (clicked == std::optional<std::size_t>(2)) flags.test = true;
    if (clicked == std::optional<std::size_t>(3)) flags.remove = true;
  });
  // Closing the frame by its own means counts as cancelling, so the caller has a single case to
  // handle.
  flags.cancel = flags.cancel || closed;
  return flags;
}

RcloneDialogFlags show_rclone_new_dialog(RcloneRemoteForm& form, const std::optional<std::string>& error,
                                         bool creating, std::vector<UiElement>& elements) {
  const Palette p = palette();
  // Read before the type list is drawn. When the type changes, the fields below follow in the same
  // frame, while the browser note and waiting text follow in the next one.
  const bool browser = rclone_type_opens_browser(form.type);
  const std::string icon = glyph_text(glyph::database);
  const DialogRequest frame{"rclone_new", icon, p.accent, 540, "Créer un remote rclone",
                            "Ajouté à votre configuration rclone, utilisable aussi en dehors de Calvanesse", false};
  RcloneDialogFlags flags;
  const bool closed = dialog_frame(frame, [&] {
    row("Type", [&] {
      // Starts as the raw value, so a type that is not in the table is still shown by its name.
      std::string_view shown = form.type;
      for (const RcloneType& r : kRcloneTypes)
        if (r.value == form.type) shown = r.label;
      ImGui::SetNextItemWidth(pt(field_width()));
      if (ImGui::BeginCombo("##type_rclone", std::string(shown).c_str())) {
        show_rclone_type_items(form.type, elements);
        ImGui::EndCombo();
      }
      register_ui_element(elements, "Type", to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    });
    text_row("Nom *", form.name, "ex. nas, gdrive", elements);
    // Each type shows only the fields it needs; the browser types get just the name. The fields
    // share storage: url serves both s3 and webdav, and user and pass serve webdav and the server
    // types, so switching type carries over what was typed.
    if (form.type == "s3") {
      text_row("Point d'accès", form.url, "vide = AWS ; sinon https://s3.exemple.fr", elements);
      text_row("Clé d'accès *", form.access_key_id, "", elements);
      secret_row("Clé secrète *", form.secret_access_key, "", elements);
      text_row("Région", form.region, "us-east-1", elements);
    } else if (form.type == "sftp" || form.type == "smb" || form.type == "ftp") {
      text_row("Serveur *", form.host, "nas.local ou 192.168.1.20", elements);
      text_row("Utilisateur", form.user, "", elements);
      secret_row("Mot de passe", form.pass, "", elements);
    } else if (form.type == "webdav") {
      text_row("Adresse *", form.url, "https://cloud.exemple.fr/remote.php/dav/files/moi", elements);
      text_row("Utilisateur", form.user, "", elements);
      secret_row("Mot de passe", form.pass, "", elements);
    }
    if (browser)
      icon_note(glyph_text(glyph::globe), p.accent,
                "Après « Créer », votre navigateur s'ouvre pour vous connecter à votre compte et autoriser rclone. "
                "Revenez ici ensuite.");
    icon_note(glyph_text(glyph::lock), p.text_weak,
              "Le mot de passe est enregistré par rclone dans sa configuration, sous forme masquée (rclone obscure).");
    // An error hides the progress note, even when a creation is marked as running.
    if (error) {
      icon_note(glyph_text(glyph::warning), p.danger, *error);
    } else if (creating) {
      icon_note(glyph_text(glyph::arrow_clockwise), p.accent,
                browser ? "En attente de la connexion dans le navigateur…" : "Création…");
    }
    // The button row is told whether a creation may be started, which is not the case while one is
    // running.
    const std::vector<DialogButton> buttons = rows::rclone_new(!creating);
    const std::optional<std::size_t> clicked = dialog_buttons(buttons, elements);
    if (clicked == std::optional<std::size_t>(0)) flags.create = true;
    if (clicked == std::optional<std::size_t>(1)) flags.close = true;
  });
  flags.close = flags.close || closed;
  return flags;
}

}  // namespace calv

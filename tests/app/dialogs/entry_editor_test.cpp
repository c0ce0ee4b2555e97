// The entry editor: the checks of a save in their order, the kind rules, the form's rows by
// kind and source, saving through the window, and the AI's limits.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "model/helpers.hpp"
#include "app/dialogs/dialogs_fixture.hpp"
#include "app/dialogs/entry_editor.hpp"
#include "model/tree_ops.hpp"

namespace calv::testing {
namespace {

using Editor = DialogsFixture;

// Fields other than these three keep their defaults, so a test adds the parent, credentials or
// vault it needs afterwards. With no parent the entry sits at the root, and an omitted host is the
// empty string.
Entry named(EntryKind kind, std::string name, std::string host = {}) {
  Entry e;
  e.kind = kind;
  e.name = std::move(name);
  e.host = std::move(host);
  return e;
}

// Each row expects the message of the first check that fails, or nullopt when the entry may be
// saved. The rows with two faults fix the order: name, then host, then MAC address, then vault
// reference.
TEST(EditorChecks, SixChecksInOrder) {
  Data data = DialogsFixture::tree();
  // The vault is registered in the settings so that rows with `vault_id` 90 point at a configured
  // vault and fail for their blank reference alone.
  VaultConn v;
  v.id = 90;
  v.name = "Coffre";
  data.settings.vaults.push_back(v);
  struct Case {
    std::string what;
    Entry e;
    std::optional<std::string> error;
  };
  // Takes the entry by value, lets `f` change that copy and hands it back, so a row can set fields
  // `named` has no parameter for while staying inside the initializer.
  auto with = [](Entry e, auto f) {
    f(e);
    return e;
  };
  // "mac before vault" carries both a MAC of "zz" and an empty vault reference and expects the MAC
  // message. A MAC or reference made of spaces counts as empty: that passes for the optional MAC,
  // but not for the reference of a bound entry.
  const Case cases[] = {
      {"spaces only name", named(EntryKind::Ssh, "   ", ""), "Le nom est obligatoire"},
      {"name before host", named(EntryKind::Ssh, "", ""), "Le nom est obligatoire"},
      {"ssh without host", named(EntryKind::Ssh, "a", "  "), "L'hôte est obligatoire pour ce type"},
      {"tunnel without host", named(EntryKind::Tunnel, "a"), "L'hôte est obligatoire pour ce type"},
      {"web needs no host", named(EntryKind::Web, "a"), std::nullopt},
      {"command needs no host", named(EntryKind::Command, "a"), std::nullopt},
      {"credential needs no host", named(EntryKind::Credential, "a"), std::nullopt},
      {"folder needs no host", named(EntryKind::Folder, "a"), std::nullopt},
      {"rustdesk spaces", named(EntryKind::RustDesk, "a", " - "),
       "L'ID RustDesk est obligatoire (les chiffres affichés chez la personne à aider)"},
      {"mac of spaces passes", with(named(EntryKind::Ssh, "a", "h"), [](Entry& e) { e.mac = "   "; }), std::nullopt},
      {"bad mac", with(named(EntryKind::Ssh, "a", "h"), [](Entry& e) { e.mac = "00:11:22:33:44:zz"; }),
       "Adresse MAC invalide (forme 00:11:22:33:44:55)"},
      {"host before mac", with(named(EntryKind::Ssh, "a", ""), [](Entry& e) { e.mac = "x"; }),
       "L'hôte est obligatoire pour ce type"},
      {"vault without reference", with(named(EntryKind::Ssh, "a", "h"), [](Entry& e) { e.vault_id = 90; e.vault_ref = " "; }),
       "Indiquez la référence dans le coffre externe"},
      {"mac before vault", with(named(EntryKind::Ssh, "a", "h"), [](Entry& e) { e.vault_id = 90; e.mac = "zz"; }),
       "Adresse MAC invalide (forme 00:11:22:33:44:55)"},
  };
  // The check may rewrite the entry it is given, hence the copy of the const row. Its last two
  // arguments say whether the entry is new and whether the AI is the one saving.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entry e = c.e;
    EXPECT_EQ(check_entry_for_save(e, data, true, false), c.error);
  }
  // The RustDesk id loses its spaces and hyphens; the vault-bound entry its password.
  Entry rd = named(EntryKind::RustDesk, "Marie", " 123 456-789 ");
  EXPECT_EQ(check_entry_for_save(rd, data, true, false), std::nullopt);
  EXPECT_EQ(rd.host, "123456789");
  // The id is cleaned before it is judged: three spaces become "" in the entry even though the
  // save is then refused.
  Entry rd_empty = named(EntryKind::RustDesk, "Marie", "   ");
  EXPECT_TRUE(check_entry_for_save(rd_empty, data, true, false));
  EXPECT_EQ(rd_empty.host, "") << "the editor shows the emptied id";
  Entry bound = named(EntryKind::Ssh, "a", "h");
  bound.password.assign("tapé");
  bound.vault_id = 90;
  bound.vault_ref = "secret/x";
  EXPECT_EQ(check_entry_for_save(bound, data, true, false), std::nullopt);
  EXPECT_TRUE(bound.password.empty());
  // The copy is made after the successful check emptied the password, so it is typed again. With
  // the reference missing the save is refused, and a refused save must leave the typed password in
  // place: it is dropped once the binding to the vault is complete.
  Entry unbound = bound;
  unbound.password.assign("tapé");
  unbound.vault_ref.clear();
  EXPECT_TRUE(check_entry_for_save(unbound, data, true, false));
  EXPECT_EQ(unbound.password.view(), "tapé");
}

// Two separate refusals for the AI: changing a stored entry that is sensitive by itself or through
// a folder above it, and tying an entry to a sensitive credential, whether named, inherited or
// default. The setting `ai_allow_sensitive` lifts both.
TEST(EditorChecks, AiRefusalsByStoredChainAndCredentialSource) {
  Data data = DialogsFixture::tree();
  using F = DialogsFixture;
  const std::string sensitive = "Entrée sensible : seule la personne peut la modifier";
  const std::string cred = "Identifiant sensible : seule la personne peut l'associer à une entrée";
  // An existing plain entry inside the sensitive folder? "Outil" sits in "Production" (0):
  // make the folder sensitive, the entry's own level stays 0.
  for (Entry& e : data.entries)
    if (e.id == F::kFolder) e.sensitivity = 1;
  // A copy, so the later `push_back` into `data.entries` can't invalidate it. The search result is
  // dereferenced unchecked because the tree is known to hold `kPlain`.
  Entry outil = *std::find_if(data.entries.begin(), data.entries.end(), [](const Entry& e) { return e.id == F::kPlain; });
  outil.sensitivity = 0;
  Entry copy = outil;
  // The entry's own level is 0 and the folder's is 1, so the refusal can come from the chain of
  // parents alone.
  EXPECT_EQ(check_entry_for_save(copy, data, false, true), sensitive);
  copy = outil;
  EXPECT_EQ(check_entry_for_save(copy, data, false, false), std::nullopt) << "the person may";
  copy = outil;
  EXPECT_EQ(check_entry_for_save(copy, data, true, true), std::nullopt) << "a new entry is never refused for its place";
  data.settings.ai_allow_sensitive = true;
  copy = outil;
  EXPECT_EQ(check_entry_for_save(copy, data, false, true), std::nullopt);
  // Back to refusing, otherwise the credential checks below would pass through the permission
  // instead of their own rule.
  data.settings.ai_allow_sensitive = false;
  // A new root entry naming a critical credential, or inheriting one, or the default one.
  for (Entry& e : data.entries)
    if (e.id == F::kCred) e.sensitivity = 2;
  // The entry is new, at the root and of level 0, so its place can't cause a refusal: the level 2
  // of the credential it names is the sole reason. The same save by the person goes through.
  Entry fresh = named(EntryKind::Ssh, "cible", "10.0.0.9");
  fresh.credential_id = F::kCred;
  EXPECT_EQ(check_entry_for_save(fresh, data, true, true), cred);
  EXPECT_EQ(check_entry_for_save(fresh, data, true, false), std::nullopt);
  Entry folder_cred = named(EntryKind::Folder, "Lot", "");
  folder_cred.id = 50;
  folder_cred.credential_id = F::kCred;
  // The folder must be in the data before the check, since `inside` names it by id 50 and its
  // credential is found by following that parent.
  data.entries.push_back(folder_cred);
  Entry inside = named(EntryKind::Ssh, "cible", "10.0.0.9");
  inside.parent = 50;
  EXPECT_EQ(check_entry_for_save(inside, data, true, true), cred);
  // A username of its own makes the entry stop inheriting, so the folder's critical credential no
  // longer matters.
  inside.username = "moi";
  EXPECT_EQ(check_entry_for_save(inside, data, true, true), std::nullopt) << "own credentials";
  data.settings.default_credential_id = F::kCred;
  // With no parent and no credentials of its own, this entry falls back on the default credential
  // of the settings, and the same refusal applies.
  Entry root = named(EntryKind::Ssh, "cible", "10.0.0.9");
  EXPECT_EQ(check_entry_for_save(root, data, true, true), cred);
  data.settings.ai_allow_sensitive = true;
  EXPECT_EQ(check_entry_for_save(root, data, true, true), std::nullopt);
}

// A port equal to the old kind's default is replaced by the new kind's default; another value is
// taken as a deliberate choice and kept. From Ssh to Vnc, 22 would become 5900, but 2222 stays
// 2222.
TEST(EditorRules, PortFollowsKindOnlyWhileDefault) {
  struct Case {
    EntryKind from, to;
    std::uint16_t port, expect;
  };
  // Kinds without a port have 0 as their default, so 0 is replaced as well: Command to Vnc gives
  // 5900, and Ssh to Command turns 22 into 0.
  const Case cases[] = {
      {EntryKind::Rdp, EntryKind::Ssh, 3389, 22},   {EntryKind::Ssh, EntryKind::Command, 22, 0},
      {EntryKind::Command, EntryKind::Vnc, 0, 5900}, {EntryKind::Ssh, EntryKind::Vnc, 2222, 2222},
      {EntryKind::Tunnel, EntryKind::Web, 8080, 8080}, {EntryKind::Folder, EntryKind::PowerShell, 0, 5985},
      {EntryKind::Ssh, EntryKind::Ssh, 22, 22},     {EntryKind::Telnet, EntryKind::Rdp, 23, 3389},
  };
  for (const Case& c : cases) EXPECT_EQ(port_after_kind_change(c.from, c.to, c.port), c.expect) << int(c.from) << "->" << int(c.to);
}

TEST(EditorRules, TagsSensitivityNotesAndInheritedCredentials) {
  // The text is cut at commas, each piece trimmed and the blank ones dropped, so stray or trailing
  // commas add no empty tag.
  EXPECT_EQ(split_tags("  prod , ,web,, "), (std::vector<std::string>{"prod", "web"}));
  EXPECT_TRUE(split_tags("").empty());
  Entry e = named(EntryKind::Ssh, "x");
  // The second argument is the level inherited from the folders above. The entry's own level is 0
  // here, so the note names the folder as the source, and warns.
  EXPECT_EQ(sensitivity_note(e, 2)->text, "critique par son dossier");
  EXPECT_TRUE(sensitivity_note(e, 2)->warn);
  EXPECT_EQ(sensitivity_note(e, 1)->text, "sensible par son dossier");
  EXPECT_FALSE(sensitivity_note(e, 0));
  Entry f = named(EntryKind::Folder, "f");
  // A folder with its own level above the inherited one gets a note about its reach instead: own 2
  // against inherited 1 says that it applies to the contents, without a warning. At 0 and 0 there
  // is no note.
  f.sensitivity = 2;
  EXPECT_EQ(sensitivity_note(f, 1)->text, "s'applique à tout son contenu");
  EXPECT_FALSE(sensitivity_note(f, 1)->warn);
  f.sensitivity = 0;
  EXPECT_FALSE(sensitivity_note(f, 0));

  Data data = DialogsFixture::tree();
  using F = DialogsFixture;
  for (Entry& x : data.entries)
    if (x.id == F::kCredFolder) x.credential_id = F::kCred;
  Entry inside = named(EntryKind::Ssh, "n");
  // The label tells what the entry would inherit, so its own username and credential id 99 must
  // not influence it: the parent folder's credential is named.
  inside.parent = F::kCredFolder;
  inside.username = "ignored";
  inside.credential_id = 99;
  EXPECT_EQ(inherited_credentials_label(data, inside), "Hérités du dossier « Comptes » (Compte de service)");
  // Without a parent the search ends at the settings: "Aucun" until a default credential is set,
  // then that one's name.
  Entry root = named(EntryKind::Ssh, "n");
  EXPECT_EQ(inherited_credentials_label(data, root), "Aucun");
  data.settings.default_credential_id = F::kCred;
  EXPECT_EQ(inherited_credentials_label(data, root), "Identifiants par défaut (Compte de service)");
  // The inherited sensitivity counts ancestors only.
  Entry deep = named(EntryKind::Ssh, "n");
  // Its own level of 2 is left out: the folder above has 0, so the result is 0.
  deep.parent = F::kFolder;
  deep.sensitivity = 2;
  EXPECT_EQ(inherited_sensitivity(data, deep), 0);
  for (Entry& x : data.entries)
    if (x.id == F::kFolder) x.sensitivity = 7;
  // A stored level beyond the scale is capped: the folder's 7 counts as 2.
  EXPECT_EQ(inherited_sensitivity(data, deep), 2);
}

TEST_F(Editor, PersonCreatesAnSshEntryThroughTheWindow) {
  start_on(tree());
  // The selection is an ordinary entry, not a folder, so the new one must land beside it, under
  // the selected entry's parent.
  app->nav.selected = kPlain;  // inside "Production": the new entry goes there
  app->dispatch(act::NewEntry{std::nullopt, EntryKind::Ssh});
  settle();
  ASSERT_TRUE(app->dialogs.editor.editor);
  EXPECT_EQ(app->dialogs.editor.editor->port, 22);
  EXPECT_EQ(app->dialogs.editor.editor->parent, std::optional<std::uint64_t>(kFolder));
  // Saving at once: the name is missing; the dialog stays with the message.
  ASSERT_TRUE(ui->click("Enregistrer"));
  settle();
  ASSERT_TRUE(app->dialogs.editor.editor);
  EXPECT_EQ(app->dialogs.editor.editor_error, std::optional<std::string>("Le nom est obligatoire"));
  ASSERT_TRUE(ui->click("Nom"));
  // The spaces around the name are typed on purpose: the stored name below is "Routeur", so saving
  // trims it.
  ui->type_text("  Routeur  ");
  settle();
  ASSERT_TRUE(ui->click("Enregistrer"));
  settle();
  EXPECT_EQ(app->dialogs.editor.editor_error, std::optional<std::string>("L'hôte est obligatoire pour ce type"));
  ASSERT_TRUE(ui->click("Hôte"));
  ui->type_text("10.1.2.3");
  settle();
  ASSERT_TRUE(ui->click("Utilisateur"));
  ui->type_text("admin");
  settle();
  // Counted just before the last save, after the two refused ones, so exactly one entry must come
  // from this click.
  const std::size_t before = app->doc.data->entries.size();
  ASSERT_TRUE(ui->click("Enregistrer"));
  settle();
  EXPECT_FALSE(app->dialogs.editor.editor);
  ASSERT_EQ(app->doc.data->entries.size(), before + 1);
  const Entry& made = app->doc.data->entries.back();
  EXPECT_EQ(made.name, "Routeur");
  EXPECT_EQ(made.host, "10.1.2.3");
  EXPECT_EQ(made.username, "admin");
  EXPECT_EQ(made.port, 22);
  EXPECT_EQ(made.parent, std::optional<std::uint64_t>(kFolder));
  // The tree already uses ids 1 to 7, and `next_id` starts at 7, the id of `kCredFolder`; a new
  // entry must get a higher one or two entries would share an id.
  EXPECT_GT(made.id, 7u);
  EXPECT_TRUE(logged("Entrée créée : Routeur"));
  EXPECT_EQ(app->nav.selected, std::optional<std::uint64_t>(made.id));
  EXPECT_TRUE(app->nav.expanded.count(kFolder));
  EXPECT_EQ(app->nav.main_view, MainView::home());
  ASSERT_TRUE(app->save_data());
  // Reading the file again shows that the entry reached the disk, which the checks on the document
  // in memory can't tell.
  auto back = read_back(data_file());
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::any_of(back->entries.begin(), back->entries.end(), [](const Entry& e) { return e.name == "Routeur" && e.host == "10.1.2.3"; }));
}

// The form edits a working copy. The test writes into that copy directly and uses the window just
// for the two buttons, so the difference between them is whether the copy replaces the stored
// entry.
TEST_F(Editor, EditingChangesTheStoredEntryAndCancelChangesNothing) {
  start_on(tree());
  app->dispatch(act::EditEntry{kSsh});
  settle();
  ASSERT_TRUE(app->dialogs.editor.editor);
  EXPECT_FALSE(app->dialogs.editor.editor_is_new);
  app->dialogs.editor.editor->host = "192.168.0.2";
  app->dialogs.editor.editor_tags = " a, b ,";
  ASSERT_TRUE(ui->click("Annuler"));
  EXPECT_EQ(find(kSsh)->host, "127.0.0.1");
  // Opened afresh, the form starts from the stored entry, so both changes have to be made again
  // after the cancel.
  app->dispatch(act::EditEntry{kSsh});
  settle();
  app->dialogs.editor.editor->host = "192.168.0.2";
  // Tags are held as one text while editing and are split on saving: " a, b ," becomes "a" and
  // "b".
  app->dialogs.editor.editor_tags = " a, b ,";
  ASSERT_TRUE(ui->click("Enregistrer"));
  EXPECT_EQ(find(kSsh)->host, "192.168.0.2");
  EXPECT_EQ(find(kSsh)->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(logged("Entrée modifiée : Serveur web"));
  // Ids that name nothing open nothing.
  app->dispatch(act::EditEntry{999});
  EXPECT_FALSE(app->dialogs.editor.editor);
}

// The vault is put in the data before the window starts. Each row then opens a new form, sets the
// credential source and looks for labels among the elements drawn in the whole window.
TEST_F(Editor, RowsFollowKindAndCredentialSource) {
  Data d = tree();
  VaultConn v;
  v.id = 90;
  v.name = "Coffre";
  v.kind = VaultKind::Bitwarden;
  d.settings.vaults.push_back(v);
  start_on(d);
  struct Case {
    std::string what;
    EntryKind kind;
    std::function<void(Entry&)> set;
    std::vector<std::string> shown, hidden;
  };
  // A vault takes precedence over a credential entry: with both set, the username and the
  // reference are shown. Vault 91 is not in the settings, so its reference row is gone, yet the
  // entry still counts as bound and the password stays hidden.
  const Case cases[] = {
      {"ssh", EntryKind::Ssh, [](Entry&) {},
       {"Hôte", "Clé privée", "Parcourir la clé privée", "Passphrase de la clé"},
       {"Référence du coffre externe", "Adresse", "Commande", "ID RustDesk"}},
      {"command, own credentials", EntryKind::Command, [](Entry&) {},
       {"Commande", "Utilisateur", "Mot de passe", "Générer"}, {"Référence du coffre externe", "Hôte"}},
      {"command with a credential entry", EntryKind::Command, [](Entry& e) { e.credential_id = kCred; },
       {"Commande"}, {"Utilisateur", "Mot de passe", "Générer"}},
      {"command bound to a vault", EntryKind::Command, [](Entry& e) { e.vault_id = 90; e.credential_id = kCred; },
       {"Référence du coffre externe", "Utilisateur"}, {"Mot de passe", "Générer"}},
      {"vault removed from the settings", EntryKind::Command, [](Entry& e) { e.vault_id = 91; },
       {"Utilisateur"}, {"Référence du coffre externe", "Mot de passe"}},
      {"credential", EntryKind::Credential, [](Entry&) {},
       {"Utilisateur", "Mot de passe", "Clé SSH des identifiants", "Passphrase des identifiants"}, {"Hôte", "Clé privée"}},
      {"rustdesk", EntryKind::RustDesk, [](Entry&) {}, {"ID RustDesk", "Mot de passe RustDesk"}, {"Hôte", "Utilisateur"}},
      {"web", EntryKind::Web, [](Entry&) {}, {"Adresse", "Utilisateur"}, {"Hôte"}},
      {"command", EntryKind::Command, [](Entry&) {}, {"Commande"}, {"Hôte"}},
      {"folder", EntryKind::Folder, [](Entry&) {}, {"Nom"}, {"Hôte", "Utilisateur"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app->dispatch(act::NewEntry{std::nullopt, c.kind});
    // The working copy is changed before frames are stepped, so the labels counted below belong to
    // a layout that has already taken the change into account.
    c.set(*app->dialogs.editor.editor);
    settle();
    // A shown label may also be drawn by a panel behind the form, hence at least one; a hidden
    // label must be absent from the window altogether.
    for (const std::string& l : c.shown) EXPECT_GE(count(l), 1) << l;
    for (const std::string& l : c.hidden) EXPECT_EQ(count(l), 0) << l;
  }
}

// The same buttons are pressed through the AI's virtual input and through the person's. The AI may
// generate a password, but it is unmasked for it just when `ai_allow_passwords` is set.
TEST_F(Editor, AiGeneratesMaskedAndEyeStaysShut) {
  start_on(tree());
  app->dispatch(act::NewEntry{std::nullopt, EntryKind::Command});
  settle();
  ai_click("Générer");
  ASSERT_TRUE(app->dialogs.editor.editor);
  EXPECT_EQ(app->dialogs.editor.editor->password.size(), 20u);
  EXPECT_FALSE(app->dialogs.editor.editor_show_secrets) << "a generated password stays masked for the AI";
  ai_click("Afficher");
  EXPECT_FALSE(app->dialogs.editor.editor_show_secrets) << "nor does the eye open for it";
  settle();
  ASSERT_TRUE(ui->click("Générer"));
  EXPECT_TRUE(app->dialogs.editor.editor_show_secrets) << "the person sees it";
  app->doc.data->settings.ai_allow_passwords = true;
  // Masked again by hand, since the person's click had revealed it; otherwise the last check would
  // hold without the AI's click doing anything.
  app->dialogs.editor.editor_show_secrets = false;
  ai_click("Générer");
  EXPECT_TRUE(app->dialogs.editor.editor_show_secrets);
}

// The refusal looks at the stored entry, whose level is still 1, and not at the form, where it has
// been lowered to 0. The form stays open after the refusal, so the person can save the very same
// changes.
TEST_F(Editor, AiSaveOfASensitiveEntryIsRefused) {
  start_on(tree());
  app->dispatch(act::EditEntry{kSensitive});
  settle();
  app->dialogs.editor.editor->sensitivity = 0;  // lowering it in the form opens nothing
  ai_click("Enregistrer");
  ASSERT_TRUE(app->dialogs.editor.editor);
  EXPECT_EQ(app->dialogs.editor.editor_error,
            std::optional<std::string>("Entrée sensible : seule la personne peut la modifier"));
  EXPECT_EQ(find(kSensitive)->sensitivity, 1);
  settle();
  ASSERT_TRUE(ui->click("Enregistrer"));
  EXPECT_FALSE(app->dialogs.editor.editor);
  EXPECT_EQ(find(kSensitive)->sensitivity, 0);
}

// Relies on the kinds being numbered from 0 without gaps, since the loop casts its index. A kind
// added to the enum is then tested through its label and its default port.
TEST_F(Editor, FileMenuCreatesEveryKindInOrder) {
  start_on(tree());
  for (int i = 0; i < kEntryKindCount; ++i) {
    const auto k = static_cast<EntryKind>(i);
    SCOPED_TRACE(std::string(kind_label(k)));
    ASSERT_TRUE(ui->click("Fichier"));
    settle();
    EXPECT_EQ(count("Verrouiller le coffre"), 0) << "no master password: locking is not offered";
    EXPECT_EQ(count("Mot de passe maître…"), 1);
    // The "menu" filter keeps the click on the menu item when another element on the screen has
    // the same label.
    ASSERT_TRUE(ui->click("Nouvelle entrée", "menu"));
    settle();
    ASSERT_TRUE(ui->click(kind_label(k), "menu"));
    settle();
    ASSERT_TRUE(app->dialogs.editor.editor);
    EXPECT_EQ(app->dialogs.editor.editor->kind, k);
    EXPECT_EQ(app->dialogs.editor.editor->port, default_port(k));
    // The form is closed before the next round, which needs the menu bar again.
    ASSERT_TRUE(ui->click("Annuler"));
    settle();
    EXPECT_FALSE(app->dialogs.editor.editor);
  }
  ASSERT_TRUE(ui->click("Fichier"));
  settle();
  ASSERT_TRUE(ui->click("Mot de passe maître…"));
  settle();
  EXPECT_TRUE(app->dialogs.master.open);
}

// Where the text glyphs drawn in the frame lie inside `area` (their quads' vertices), of the
// windows whose name holds `window`; an empty box when none.
ImRect glyphs_in(const ImRect& area, std::string_view window = {}) {
  // An inverted box: the first point added sets both corners. If no glyph is found, Min stays
  // above Max, which is how callers recognise an empty result.
  ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  // Dear ImGui gives solid shapes the texture coordinate of the atlas's white pixel, so vertices
  // at that coordinate are backgrounds and frames rather than text.
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    // Inactive windows are skipped because their draw lists may still hold an earlier frame. An
    // empty `window` is contained in every name, so it selects all active windows.
    if (!w->Active || !std::string_view(w->Name).contains(window)) continue;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
      if ((v.uv.x != white.x || v.uv.y != white.y) && area.Contains(v.pos)) box.Add(v.pos);
  }
  return box;
}

TEST_F(Editor, LabelsStandBesideTheirFieldsAndTheAdvancedHeaderIsNoBar) {
  start_on(tree());
  app->dispatch(act::NewEntry{std::nullopt, EntryKind::Ssh});
  settle();
  // Each label's glyphs are centred on its field's height, within a couple of pixels.
  for (const char* field : {"Nom", "Hôte", "Passphrase de la clé"}) {
    SCOPED_TRACE(field);
    const auto e = topmost(field);
    ASSERT_TRUE(e);
    // A strip of up to 300 pixels left of the field, ending 4 pixels short of it so that the
    // field's own frame and text stay out of the measurement.
    const ImRect row(e->rect.left - 300, e->rect.top, e->rect.left - 4, e->rect.bottom);
    const ImRect label = glyphs_in(row);
    ASSERT_LT(label.Min.x, label.Max.x) << "no label left of the field";
    // Centres are compared, so the label's height doesn't matter: for a field from 100 to 124, the
    // glyphs' centre may lie between 109.5 and 114.5.
    EXPECT_NEAR((label.Min.y + label.Max.y) / 2, (e->rect.top + e->rect.bottom) / 2, 2.5f);
  }
  // The collapsed "OPTIONS AVANCÉES" header is drawn in the form's colours: nothing of the
  // form takes the selection colour while the pointer is away.
  const ImU32 selection = ImGui::GetColorU32(ImGuiCol_Header);
  // Counts vertices, not shapes: one rectangle filled with the selection colour would already add
  // several, so the expected value is zero.
  int filled = 0;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && std::string_view(w->Name).contains("##formulaire"))
      for (const ImDrawVert& v : w->DrawList->VtxBuffer) filled += v.col == selection;
  EXPECT_EQ(filled, 0);
}

// The warning notes of VNC and Telnet wrap inside the scrolling form: none of their text
// runs under the scroll bar or past the form's edge.
TEST_F(Editor, WarningNotesWrapInsideTheForm) {
  start_on(tree());
  for (const EntryKind k : {EntryKind::Vnc, EntryKind::Telnet}) {
    SCOPED_TRACE(std::string(kind_label(k)));
    app->dispatch(act::NewEntry{std::nullopt, k});
    settle();
    ImGuiWindow* form = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && std::string_view(w->Name).contains("##formulaire")) form = w;
    ASSERT_NE(form, nullptr);
    // The bar must be present for the check to mean anything: `InnerRect` leaves out the scroll
    // bar, so its right edge is the limit the text has to respect.
    ASSERT_TRUE(form->ScrollbarY) << "the form scrolls on this screen";
    // An area larger than any screen, so that text running past the form is measured instead of
    // being filtered out.
    const ImRect everything(-1e6f, -1e6f, 1e6f, 1e6f);
    const ImRect text = glyphs_in(everything, "##formulaire");
    EXPECT_LE(text.Max.x, form->InnerRect.Max.x);
    ASSERT_TRUE(ui->click("Annuler"));
    settle();
  }
}

// No frame is stepped after the lock: `lock_vault` itself has to discard the form, and the
// password typed in it, before anything more is drawn.
TEST_F(Editor, LockDropsTheWorkingCopy) {
  start_on(tree(), "mot de passe maître long");
  app->dispatch(act::NewEntry{std::nullopt, EntryKind::Ssh});
  app->dialogs.editor.editor->password.assign("secret tapé");
  app->lock_vault();
  EXPECT_FALSE(app->dialogs.editor.editor);
}

}  // namespace
}  // namespace calv::testing

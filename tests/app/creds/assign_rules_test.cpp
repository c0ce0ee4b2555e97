// Where an entry's credentials come from, as the screens say it, and the assignment dialog's
// rules on a data set: its lists, its opening state, its refusals, the bindings it makes or
// removes, and what it refuses to the AI.
#include <gtest/gtest.h>

#include "app/creds/assign_dialog.hpp"
#include "app/creds/credential_label.hpp"
#include "model/credentials.hpp"
#include "model/tree_fixtures.hpp"

namespace calv::testing {
namespace {

// Ids of the tree below.
constexpr std::uint64_t kProd = 1, kWeb = 2, kDesk = 3, kRecette = 4, kProd2 = 5, kTunnel = 6, kHelp = 7, kCredA = 8,
                        kAccounts = 9, kAlone = 10, kCredB = 11;

// "Production" (web prod, Bureau, a tunnel, and "Recette" with "Serveur PROD-2" and a
// RustDesk peer), "Comptes" with two credentials, and "isolé" at the root.
Data tree() {
  // Parents are given by id, so the order of the calls is free: "Compte A" is added before the
  // folder that holds it. "Bureau" comes after "web prod" on purpose for the lists, which have to
  // sort them the other way round.
  Data d;
  add(d, kProd, {}, EntryKind::Folder, "Production");
  add(d, kWeb, kProd, EntryKind::Ssh, "web prod");
  add(d, kDesk, kProd, EntryKind::Rdp, "Bureau");
  add(d, kRecette, kProd, EntryKind::Folder, "Recette");
  add(d, kProd2, kRecette, EntryKind::Ssh, "Serveur PROD-2");
  add(d, kTunnel, kProd, EntryKind::Tunnel, "tunnel");
  add(d, kHelp, kRecette, EntryKind::RustDesk, "aide");
  // The reference is used up before the next entry is added, since adding may move the entries in
  // memory.
  Entry& a = add(d, kCredA, kAccounts, EntryKind::Credential, "Compte A");
  a.username = "alice";
  a.domain = "CORP";
  add(d, kAccounts, {}, EntryKind::Folder, "Comptes");
  add(d, kAlone, {}, EntryKind::Ssh, "isolé");
  add(d, kCredB, kAccounts, EntryKind::Credential, "Compte B").username = "bob";
  // Well above the ids in use, which leaves room for a test to add an entry by hand, such as id 15
  // below, without meeting the id of a newly made credential.
  d.next_id = 20;
  return d;
}

TEST(CredentialSourceLabel, EveryCase) {
  struct Case {
    std::string what;
    std::function<void(Data&, Entry&)> set_up;
    std::string text;
    std::optional<std::uint64_t> linked;
  };
  const Case cases[] = {
      {"nothing anywhere", [](Data&, Entry&) {}, "Aucun", std::nullopt},
      {"own user name", [](Data&, Entry& e) { e.username = "moi"; }, "Saisis dans l'entrée", std::nullopt},
      {"own password and a vault that exists",
       [](Data& d, Entry& e) {
         // The entry has both a password and a vault reference, to show that the vault wins as
         // long as its id is found in the settings.
         e.password.assign("x");
         e.vault_id = 5;
         e.vault_ref = "secret/web";
         VaultConn v;
         v.id = 5;
         v.name = "Coffre";
         d.settings.vaults.push_back(std::move(v));
       },
       "Coffre externe « Coffre » (secret/web)", std::nullopt},
      {"a vault id that names no vault",
       [](Data&, Entry& e) {
         // No vault has id 77, so the reference is passed over and the password typed in the entry
         // counts again.
         e.password.assign("x");
         e.vault_id = 77;
         e.vault_ref = "secret/web";
       },
       "Saisis dans l'entrée", std::nullopt},
      {"its own credential entry", [](Data&, Entry& e) { e.credential_id = kCredA; }, "Identifiant « Compte A »", kCredA},
      {"a deleted credential, the folder's",
       [](Data& d, Entry& e) {
         // No entry has id 99. A link to a missing credential counts as no link, and the search
         // goes on to the parent folder, here "Production".
         e.credential_id = 99;
         find(d, kProd)->credential_id = kCredB;
       },
       "Hérités du dossier « Production » (Compte B)", kCredB},
      {"a deleted credential, the default one",
       [](Data& d, Entry& e) {
         // Same missing link, but no folder above has a binding, so the search reaches the last
         // step, the default credential.
         e.credential_id = 99;
         d.settings.default_credential_id = kCredA;
       },
       "Identifiants par défaut (Compte A)", kCredA},
      {"a deleted credential and no default", [](Data&, Entry& e) { e.credential_id = 99; }, "Aucun", std::nullopt},
  };
  // Each case starts from a fresh tree, so none sees another's changes. The set-up functions may
  // change fields and settings but must not add entries, because the reference to "web prod" is
  // taken before they run.
  for (const Case& c : cases) {
    Data d = tree();
    Entry& web = *find(d, kWeb);
    c.set_up(d, web);
    const CredentialSourceText t = credential_source_label(d, web);
    EXPECT_EQ(t.text, c.text) << c.what;
    EXPECT_EQ(t.linked, c.linked) << c.what;
  }
  // Credential and RustDesk entries speak for themselves, whatever the folders say.
  Data d = tree();
  // The folder and the default both offer a credential, so the RustDesk peer inside "Recette"
  // would show one if it inherited at all. The SSH entry in the same folder does, which proves the
  // binding is in force.
  find(d, kRecette)->credential_id = kCredA;
  d.settings.default_credential_id = kCredA;
  EXPECT_EQ(credential_source_label(d, *find(d, kCredB)).text, "Saisis dans l'entrée");
  EXPECT_EQ(credential_source_label(d, *find(d, kHelp)).text, "Saisis dans l'entrée");
  EXPECT_EQ(credential_source_label(d, *find(d, kProd2)).text, "Hérités du dossier « Recette » (Compte A)");
}

TEST(AssignLists, ChoicesRowsAndFilter) {
  Data d = tree();
  const std::vector<CredentialChoice> choices = credential_choices(d);
  ASSERT_EQ(choices.size(), 2u);
  // The domain is put before the user name only when there is one, as the second choice shows.
  EXPECT_EQ(credential_choice_text(choices[0]), "Compte A  ·  CORP\\alice");
  EXPECT_EQ(credential_choice_text(choices[1]), "Compte B  ·  bob");

  // Connection entries only, by lower-cased folder path ("racine" after "production ›
  // recette"), then name.
  const std::vector<AssignRow> rows = assign_rows(d);
  // Four of the eleven entries get a row: the three folders, the two credentials, the tunnel and
  // the RustDesk peer are left out.
  std::vector<std::string> names;
  for (const AssignRow& r : rows) names.push_back(r.name + " @ " + r.path + " · " + r.source);
  EXPECT_EQ(names, (std::vector<std::string>{"Bureau @ Production · Aucun", "web prod @ Production · Aucun",
                                             "Serveur PROD-2 @ Production › Recette · Aucun",
                                             "isolé @ Racine · Aucun"}));
  // "prod" in any case, in the name or the folder path.
  EXPECT_EQ(credential_assign_rows(rows, "prod"), (std::vector<std::uint64_t>{kDesk, kWeb, kProd2}));
  // The hyphen rules out the folder "Production", so only the name "Serveur PROD-2" can match.
  EXPECT_EQ(credential_assign_rows(rows, "PROD-"), (std::vector<std::uint64_t>{kProd2}));
  // An empty filter lets all the rows through, whereas one that matches nothing gives an empty
  // list.
  EXPECT_EQ(credential_assign_rows(rows, "").size(), 4u);
  EXPECT_TRUE(credential_assign_rows(rows, "zz").empty());
}

TEST(AssignOpening, FollowsTheSelectionOrThePreset) {
  Data d = tree();
  // A folder: every entry of its subtree but folders and credentials, tunnel and RustDesk
  // peer included; the folder is the target.
  AssignDialog f = assign_dialog_opening(d, kProd, std::nullopt);
  // The walk goes down into "Recette" as well. The tunnel and the RustDesk peer start checked
  // although assign_rows gives them no row, so the checked set may hold ids that the list does not
  // show.
  EXPECT_EQ(f.checked, (std::set<std::uint64_t>{kWeb, kDesk, kProd2, kTunnel, kHelp}));
  EXPECT_EQ(f.scope, AssignScope::Folder);
  EXPECT_EQ(f.folder, kProd);
  EXPECT_EQ(f.credential, kCredA) << "the first credential entry";
  EXPECT_TRUE(f.use_existing);
  EXPECT_EQ(f.name, "");
  // A connection entry: itself; a credential entry or nothing: none.
  EXPECT_EQ(assign_dialog_opening(d, kWeb, std::nullopt).checked, (std::set<std::uint64_t>{kWeb}));
  // Only a folder selection turns the target to the folder; a connection entry leaves it on the
  // checked sessions.
  EXPECT_EQ(assign_dialog_opening(d, kWeb, std::nullopt).scope, AssignScope::Checked);
  EXPECT_TRUE(assign_dialog_opening(d, kCredB, std::nullopt).checked.empty());
  EXPECT_TRUE(assign_dialog_opening(d, std::nullopt, std::nullopt).checked.empty());
  // The default target starts on the default credential, with a name for a new one.
  d.settings.default_credential_id = kCredB;
  // The preset wins over the target that the selected entry would give. The credential is the
  // configured default, "Compte B", and not the first in the tree as in the folder case above.
  AssignDialog def = assign_dialog_opening(d, kWeb, std::pair{AssignScope::Default, std::uint64_t{0}});
  EXPECT_EQ(def.scope, AssignScope::Default);
  EXPECT_EQ(def.credential, kCredB);
  EXPECT_EQ(def.name, "Identifiants par défaut");
  // Without any credential entry the form starts on a new one.
  Data bare;
  // The only entry is a connection, so there is nothing to choose and the credential stays unset.
  add(bare, 1, {}, EntryKind::Ssh, "s");
  AssignDialog none = assign_dialog_opening(bare, 1, std::nullopt);
  EXPECT_FALSE(none.use_existing);
  EXPECT_FALSE(none.credential);
}

TEST(AssignApply, RefusalsChangeNothing) {
  struct Case {
    std::string what;
    std::function<void(AssignDialog&)> set_up;
    bool remove;
    std::string message;
  };
  // Each case spoils one thing in a form that would otherwise be accepted, so the message can only
  // come from that change. The removal cases show that the target is checked in that direction
  // too.
  const Case cases[] = {
      {"nothing checked", [](AssignDialog& a) { a.checked.clear(); }, false, "Cochez au moins une session."},
      {"nothing checked, removing", [](AssignDialog& a) { a.checked.clear(); }, true,
       "Cochez au moins une session."},
      {"folder 0",
       [](AssignDialog& a) {
         a.scope = AssignScope::Folder;
         a.folder = 0;
       },
       false, "Choisissez un dossier."},
      {"a deleted folder",
       [](AssignDialog& a) {
         a.scope = AssignScope::Folder;
         // No entry has this id. A folder that is gone gets the same refusal as no choice at all,
         // even when removing.
         a.folder = 55;
       },
       true, "Choisissez un dossier."},
      {"no credential chosen", [](AssignDialog& a) { a.credential.reset(); }, false, "Choisissez un identifiant."},
      {"a deleted credential", [](AssignDialog& a) { a.credential = 99; }, false, "Choisissez un identifiant."},
      {"a blank user name",
       [](AssignDialog& a) {
         a.use_existing = false;
         a.username = "  \t";
         // A password is given so that the user name, blank once trimmed, is the only thing
         // wanting.
         a.password.assign("pw");
       },
       false, "Le nom d'utilisateur est obligatoire."},
  };
  FakeClock clock;
  for (const Case& c : cases) {
    Data d = tree();
    // The copy is compared with the whole data set after the call: a refusal has to come before
    // the first change, not be undone halfway.
    const Data before = d;
    AssignDialog a;
    // The valid starting form: one existing session checked and an existing credential chosen.
    a.scope = AssignScope::Checked;
    a.checked = {kWeb};
    a.use_existing = true;
    a.credential = kCredA;
    c.set_up(a);
    EXPECT_EQ(apply_assignment(d, a, c.remove, false, clock), AssignResult::Refused) << c.what;
    ASSERT_TRUE(a.message) << c.what;
    EXPECT_EQ(a.message->text, c.message) << c.what;
    EXPECT_TRUE(a.message->error);
    EXPECT_EQ(d, before) << c.what;
  }
}

TEST(AssignApply, BindsCheckedSessionsAFolderOrTheDefault) {
  FakeClock clock;
  Data d = tree();
  AssignDialog a = assign_dialog_opening(d, kProd, std::nullopt);
  // Opening on a folder sets the folder as target. Switching back binds the five entries of the
  // subtree one by one, each with its own link.
  a.scope = AssignScope::Checked;
  a.checked.insert(42);  // deleted meanwhile: skipped, yet counted
  ASSERT_EQ(apply_assignment(d, a, false, false, clock), AssignResult::Done);
  // Five entries found plus the missing id 42 make six: the message counts the checked ids, not
  // the entries changed.
  EXPECT_EQ(a.message->text, "« Compte A » attribué à 6 session(s)");
  EXPECT_FALSE(a.message->error);
  for (std::uint64_t id : {kWeb, kDesk, kProd2, kTunnel, kHelp}) {
    EXPECT_EQ(find(d, id)->credential_id, kCredA) << id;
    EXPECT_GT(find(d, id)->modified, 0) << id;
  }
  EXPECT_FALSE(find(d, kAlone)->credential_id);
  // Own fields stay; the binding wins over them, and removal gives them back.
  find(d, kWeb)->username = "propre";
  // The user name was typed after the binding and is still hidden by it, so the label names the
  // linked credential.
  EXPECT_EQ(credential_source_label(d, *find(d, kWeb)).text, "Identifiant « Compte A »");
  ASSERT_EQ(apply_assignment(d, a, true, false, clock), AssignResult::Done);
  EXPECT_EQ(a.message->text, "Identifiants retirés de 6 session(s)");
  EXPECT_EQ(find(d, kWeb)->username, "propre");
  EXPECT_EQ(credential_source_label(d, *find(d, kWeb)).text, "Saisis dans l'entrée");

  // A folder: its content inherits; removal falls back to the next ancestor's.
  find(d, kProd)->credential_id = kCredB;
  a.scope = AssignScope::Folder;
  // "Recette" lies inside "Production", which has "Compte B". The nearest folder wins, so "Serveur
  // PROD-2" reads "Compte A" until the inner binding is removed and then "Compte B" again.
  a.folder = kRecette;
  ASSERT_EQ(apply_assignment(d, a, false, false, clock), AssignResult::Done);
  EXPECT_EQ(a.message->text, "Le dossier « Recette » et son contenu utilisent « Compte A »");
  EXPECT_EQ(credential_source_label(d, *find(d, kProd2)).text, "Hérités du dossier « Recette » (Compte A)");
  ASSERT_EQ(apply_assignment(d, a, true, false, clock), AssignResult::Done);
  EXPECT_EQ(a.message->text, "Identifiants retirés du dossier « Recette »");
  EXPECT_FALSE(find(d, kRecette)->credential_id);
  EXPECT_EQ(credential_source_label(d, *find(d, kProd2)).text, "Hérités du dossier « Production » (Compte B)");

  // The default credential; it is never removed from here.
  a.scope = AssignScope::Default;
  a.credential = kCredB;
  ASSERT_EQ(apply_assignment(d, a, false, false, clock), AssignResult::Done);
  EXPECT_EQ(a.message->text, "« Compte B » est maintenant l'identifiant par défaut");
  EXPECT_EQ(d.settings.default_credential_id, kCredB);
  // "isolé" is at the root, with no link and no user name of its own, so nothing stands between it
  // and the default.
  EXPECT_EQ(credential_source_label(d, *find(d, kAlone)).text, "Identifiants par défaut (Compte B)");
  // The same form that was just accepted is refused once removal is asked for, and the default
  // stays as it was.
  EXPECT_EQ(apply_assignment(d, a, true, false, clock), AssignResult::Refused);
  EXPECT_EQ(d.settings.default_credential_id, kCredB);
}

TEST(AssignApply, NewCredentialMadeOnceThenReused) {
  FakeClock clock;
  Data d = tree();
  AssignDialog a = assign_dialog_opening(d, kWeb, std::nullopt);
  a.use_existing = false;
  // A name made only of spaces counts as none, so the credential has to take its name from the
  // user name.
  a.name = "   ";
  // The outer spaces are trimmed, then the backslash splits the text: "CORP" becomes the domain
  // and "admin" the user name, while the entry's name keeps both parts.
  a.username = "  CORP\\admin ";
  // Unlike the user name, the password is not trimmed, since spaces may belong to it.
  a.password.assign(" mot de passe ");
  ASSERT_EQ(apply_assignment(d, a, false, false, clock), AssignResult::Done);
  ASSERT_TRUE(a.credential);
  const Entry* made = find(d, *a.credential);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->kind, EntryKind::Credential);
  EXPECT_EQ(made->name, "CORP\\admin") << "named after the trimmed user name";
  EXPECT_EQ(made->username, "admin");
  EXPECT_EQ(made->domain, "CORP");
  EXPECT_EQ(made->password.view(), " mot de passe ") << "as typed";
  // The tree has no folder of this name, so applying has to make it along with the credential.
  EXPECT_EQ(find(d, *made->parent)->name, "Identifiants");
  EXPECT_EQ(find(d, kWeb)->credential_id, made->id);
  EXPECT_EQ(a.message->text, "« CORP\\admin » attribué à 1 session(s)");
  // The form switched to the new credential: its password field is empty, its texts stay.
  EXPECT_TRUE(a.use_existing);
  EXPECT_TRUE(a.password.empty());
  EXPECT_EQ(a.username, "  CORP\\admin ");
  // Applying again gives the same credential and makes nothing.
  const std::size_t count = d.entries.size();
  // The id is copied while the pointer to the new entry is still good; the next call works on the
  // same entries and may move them.
  const std::uint64_t id = made->id;
  a.checked.insert(kAlone);
  ASSERT_EQ(apply_assignment(d, a, false, false, clock), AssignResult::Done);
  // An unchanged count shows that neither a second credential nor a second "Identifiants" folder
  // was made. This rests on the form having switched to the existing credential after the first
  // call.
  EXPECT_EQ(d.entries.size(), count);
  EXPECT_EQ(find(d, kAlone)->credential_id, id);
}

// With the AI driving and sensitive entries kept from it, no change may leave an entry taking
// a sensitive credential entry's password.
TEST(AssignApply, SensitiveCredentialsRefusedToTheAi) {
  FakeClock clock;
  struct Case {
    std::string what;
    std::function<void(Data&, AssignDialog&)> set_up;
    bool remove;
    bool refused;
  };
  const Case cases[] = {
      {"a plain credential", [](Data&, AssignDialog&) {}, false, false},
      {"a sensitive credential",
       [](Data& d, AssignDialog&) { find(d, kCredA)->sensitivity = 1; }, false, true},
      {"a credential in a sensitive folder, as the default",
       [](Data& d, AssignDialog& a) {
         // "Compte A" itself stays plain; the mark on the folder above it is enough. The check
         // therefore has to look at the ancestors of a credential too, and it covers the default
         // target as well as single entries.
         find(d, kAccounts)->sensitivity = 2;
         a.scope = AssignScope::Default;
       },
       false, true},
      {"a new credential in a sensitive \"Identifiants\" folder",
       [](Data& d, AssignDialog& a) {
         // The new credential would be filed in this folder and be sensitive from the start. The
         // refusal has to come before it is made, since the data must stay equal to the copy.
         add(d, 15, {}, EntryKind::Folder, "Identifiants").sensitivity = 1;
         a.use_existing = false;
         a.username = "ia";
       },
       false, true},
      {"a new credential", [](Data&, AssignDialog& a) {
         a.use_existing = false;
         a.username = "ia";
       },
       false, false},
      {"removal that lets a sensitive folder credential through",
       [](Data& d, AssignDialog&) {
         // Removing is not harmless here: "web prod" is linked to the plain "Compte A", and
         // without that link it would inherit the sensitive "Compte B" from "Production".
         find(d, kCredB)->sensitivity = 1;
         find(d, kProd)->credential_id = kCredB;
         find(d, kWeb)->credential_id = kCredA;
       },
       true, true},
      {"removal of a folder's binding over a sensitive default",
       [](Data& d, AssignDialog& a) {
         // The same trap one step further: "Production" has no binding, so once "Recette" loses
         // its own, "Serveur PROD-2" would fall through to the sensitive default.
         find(d, kCredB)->sensitivity = 1;
         d.settings.default_credential_id = kCredB;
         find(d, kRecette)->credential_id = kCredA;
         a.scope = AssignScope::Folder;
         a.folder = kRecette;
       },
       true, true},
      {"removal with nothing sensitive behind", [](Data&, AssignDialog&) {}, true, false},
  };
  for (const Case& c : cases) {
    // Both settings are run for each case: with sensitive entries allowed to the AI, the changes
    // refused before must go through.
    for (bool allowed : {false, true}) {
      Data d = tree();
      d.settings.ai_allow_sensitive = allowed;
      AssignDialog a = assign_dialog_opening(d, kWeb, std::nullopt);
      // The set-up comes after the form is opened, so the form keeps "Compte A" as its credential
      // whatever the case does to the data.
      c.set_up(d, a);
      const Data before = d;
      // Taken after the set-up and before the call, because applying can change the form as well
      // as the data. The run for the person below needs both as they were.
      const AssignDialog as_set_up = a;
      const AssignResult r = apply_assignment(d, a, c.remove, true, clock);
      if (c.refused && !allowed) {
        EXPECT_EQ(r, AssignResult::RefusedToAi) << c.what;
        EXPECT_EQ(a.message->text, "Identifiant sensible : seule la personne peut l'associer à une entrée");
        EXPECT_EQ(d, before) << c.what;
      } else {
        EXPECT_EQ(r, AssignResult::Done) << c.what << (allowed ? " (allowed)" : "");
      }
      // The person is never refused.
      Data p = before;
      // Same data and same form, with only the AI flag turned off: it shows that a refusal above
      // came from who was asking and not from a fault in the form.
      AssignDialog again = as_set_up;
      EXPECT_EQ(apply_assignment(p, again, c.remove, false, clock), AssignResult::Done) << c.what;
    }
  }
}

}  // namespace
}  // namespace calv::testing

// The AI's data tools answered headless, with the AI's frame flag set as the control channel
// sets it: their results, refusals and log lines.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/dialogs/dialogs_fixture.hpp"

namespace calv::testing {
namespace {

using Json = nlohmann::json;

// Checks the AI's data commands one by one against a real App holding the fixture's small tree.
// Commands go through `call`, which marks the App as acting for the AI just while the command
// runs, so the test's own edits between calls are made with the mark off. `error_of` builds on it
// for refusals, and `logged_by_ai` reads the activity log to see to whom a line was attributed.
// Steps within a test build on each other: settings, entries and log lines left by one call are
// what the next one meets.
struct DataTools : DialogsFixture {
  AiToolAnswer call(std::string_view cmd, Json args = Json::object()) {
    app->ai.ai_frame = true;
    AiToolAnswer a = app->handle_ai_data_tool(cmd, args);
    app->ai.ai_frame = false;
    return a;
  }
  // The success check is not fatal, so an unexpected success prints its result here and the
  // caller's comparison of the message still runs.
  std::string error_of(std::string_view cmd, Json args) {
    AiToolAnswer a = call(cmd, std::move(args));
    EXPECT_FALSE(a.ok) << a.result.dump();
    return a.error;
  }
  // The first line with this text decides. False therefore means either that no such line exists
  // or that it was logged without the AI mark.
  bool logged_by_ai(std::string_view text) const {
    for (const LogLine& l : app->doc.data->log)
      if (l.text == text) return l.ai;
    return false;
  }
};

TEST_F(DataTools, ListEntries) {
  start_on(tree());
  AiToolAnswer all = call("list_entries");
  ASSERT_TRUE(all.ok);
  EXPECT_EQ(all.result["total"], 7);
  ASSERT_EQ(all.result["entries"].size(), 7u);
  const Json& first = all.result["entries"][0];
  EXPECT_EQ(first["name"], "Production");
  EXPECT_EQ(first["kind"], "Dossier");
  EXPECT_EQ(first["folder"], "Racine");
  EXPECT_TRUE(first["folder_id"].is_null());
  // The last of the seven entries lies inside a folder, so it carries the parent's name and id
  // where the root entry above had "Racine" and null.
  const Json& ssh = all.result["entries"][6];
  EXPECT_EQ(ssh["folder"], "Production");
  EXPECT_EQ(ssh["folder_id"], kFolder);
  EXPECT_EQ(ssh["kind"], "Terminal SSH");
  // The keys must be absent altogether; an empty password field would fail here too.
  EXPECT_FALSE(ssh.contains("password"));
  EXPECT_FALSE(ssh.contains("domain"));
  // A negative, fractional or textual limit is ignored and gives the full list, whereas 0 is a
  // real limit and gives an empty one.
  for (const Json& limit : {Json(-1), Json(2.5), Json("3")}) EXPECT_EQ(call("list_entries", {{"limit", limit}}).result["entries"].size(), 7u);
  AiToolAnswer none = call("list_entries", {{"limit", 0}});
  EXPECT_EQ(none.result["entries"].size(), 0u);
  // The total counts the matches before the limit cuts the list, so it stays 7 with no entry
  // returned.
  EXPECT_EQ(none.result["total"], 7);
  // Outer spaces are dropped and case is ignored: lower-case "serveur" also finds the capital in
  // "Serveur web".
  AiToolAnswer query = call("list_entries", {{"query", "  serveur  "}});
  EXPECT_EQ(query.result["total"], 2);  // "Journal serveur", "Serveur web"
}

TEST_F(DataTools, SelectOpenCreate) {
  start_on(tree());
  // Starts with no folder open, so the parent found open below can only have been opened by the
  // selection.
  app->nav.expanded.clear();
  AiToolAnswer sel = call("select_entry", {{"id", kSsh}});
  ASSERT_TRUE(sel.ok);
  EXPECT_TRUE(app->nav.expanded.contains(kFolder));
  EXPECT_EQ(app->nav.selected, kSsh);
  EXPECT_EQ(error_of("select_entry", {{"id", 999}}), "Entrée introuvable");
  EXPECT_EQ(error_of("open_session", Json::object()), "Entrée introuvable");

  // Several arguments here are unusable yet do not fail the call: the password is dropped, the
  // number among the tags is skipped, and a folder_id naming an SSH entry puts the new entry at
  // the root.
  AiToolAnswer made = call("create_entry", {{"kind", "SSH"}, {"name", "srv"}, {"password", "x"}, {"folder_id", kSsh},
                                            {"tags", {"a", 1, "b"}}});
  ASSERT_TRUE(made.ok);
  const Entry* e = find(made.result["id"].get<std::uint64_t>());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, EntryKind::Ssh);
  EXPECT_EQ(e->port, 22);
  EXPECT_EQ(e->parent, std::nullopt);
  EXPECT_TRUE(e->password.empty());
  EXPECT_EQ(e->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(app->nav.selected, e->id);
  EXPECT_TRUE(logged_by_ai("Entrée créée par l'IA : srv"));
  EXPECT_EQ(error_of("create_entry", {{"kind", "tunnel"}, {"name", "t"}}), "Type inconnu");
  EXPECT_EQ(error_of("create_entry", {{"kind", "Dossier"}, {"name", "   "}}), "Le nom est obligatoire");
  // Port 70000 is above 65535 and must end as 0, not as the 4464 left by cutting it to 16 bits.
  AiToolAnswer folder = call("create_entry", {{"kind", "dossier"}, {"name", "F"}, {"folder_id", kFolder}, {"port", 70000}});
  ASSERT_TRUE(folder.ok);
  EXPECT_EQ(find(folder.result["id"].get<std::uint64_t>())->parent, kFolder);
  EXPECT_EQ(find(folder.result["id"].get<std::uint64_t>())->port, 0);
}

TEST_F(DataTools, MoveAndSort) {
  start_on(tree());
  EXPECT_EQ(error_of("move_entry", {{"id", kPlain}, {"after_id", 999}}), "Destination 999 introuvable");
  // A before_id of 0 is not refused as an unknown destination the way 999 is, which leaves
  // after_id to place the entry.
  AiToolAnswer moved = call("move_entry", {{"id", kPlain}, {"before_id", 0}, {"after_id", kCritical}});
  ASSERT_TRUE(moved.ok) << moved.error;
  EXPECT_TRUE(moved.result["folder_id"].is_null());
  EXPECT_EQ(find(kPlain)->parent, std::nullopt);
  // Creates a child of the folder so that the next move would put the folder inside its own
  // descendant and close a loop.
  AiToolAnswer sub = call("create_entry", {{"kind", "folder"}, {"name", "Sous"}, {"folder_id", kFolder}});
  EXPECT_EQ(error_of("move_entry", {{"id", kFolder}, {"folder_id", sub.result["id"]}}),
            "« Production » ne peut pas aller dans son propre contenu");
  // Without a folder the whole tree is sorted and the answer is "tout"; with one, it is the id
  // written as text, not as a number.
  EXPECT_EQ(call("sort_entries").result["sorted"], "tout");
  EXPECT_EQ(call("sort_entries", {{"folder_id", kFolder}}).result["sorted"], std::to_string(kFolder));
  EXPECT_EQ(error_of("sort_entries", {{"folder_id", kSsh}}), "folder_id n'est pas un dossier");
  EXPECT_EQ(error_of("sort_entries", {{"folder_id", 999}}), "folder_id n'est pas un dossier");
}

TEST_F(DataTools, GetCredentialsGates) {
  start_on(tree());
  // A reference to the live data, so each setting or entry changed below takes effect at the next
  // call.
  Data& d = *app->doc.data;
  // The secret is stored on the credential entry while the calls ask for the SSH entry, so a
  // successful read proves that the link is followed.
  find_entry(d, kCred)->password = SecretString("s3cret");
  EXPECT_EQ(error_of("get_credentials", {{"id", kSsh}}),
            "Refusé : la lecture des mots de passe par l'IA est désactivée (Paramètres › Sécurité › Pilotage par IA).");
  EXPECT_TRUE(logged_by_ai("Lecture d'identifiants refusée à l'IA : Serveur web"));
  d.settings.ai_allow_passwords = true;
  AiToolAnswer read = call("get_credentials", {{"id", kSsh}});
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.result["username"], "svc");
  EXPECT_EQ(read.result["password"], "s3cret");
  EXPECT_TRUE(logged_by_ai("Identifiants lus par l'IA : Serveur web"));
  // A plain entry whose password comes from a sensitive credential entry is refused too.
  find_entry(d, kCred)->sensitivity = sensitivity::kSensitive;
  EXPECT_EQ(error_of("get_credentials", {{"id", kSsh}}),
            "Refusé : entrée sensible ou critique (réglable dans Paramètres › Sécurité › Pilotage par IA).");
  EXPECT_TRUE(logged_by_ai("Lecture d'identifiants refusée à l'IA (entrée sensible) : Serveur web"));
  // This entry is refused for its own level, without a detour through a linked credential.
  EXPECT_FALSE(call("get_credentials", {{"id", kSensitive}}).ok);
  d.settings.ai_allow_sensitive = true;
  EXPECT_TRUE(call("get_credentials", {{"id", kSsh}}).ok);
  // Credentials kept in an external vault are never fetched for the AI, and nothing is logged.
  VaultConn v;
  v.id = 1;
  v.name = "Coffre";
  d.settings.vaults.push_back(v);
  find_entry(d, kCred)->vault_id = 1;
  find_entry(d, kCred)->vault_ref = "secret/web";
  const std::size_t lines = log_size();
  // Both permissions are on by now, so this refusal can only come from the vault link. It holds
  // even though the entry still has "s3cret" stored in it.
  EXPECT_EQ(error_of("get_credentials", {{"id", kSsh}}),
            "Mot de passe gardé dans un coffre externe : il n'est obtenu qu'à l'ouverture de la session.");
  EXPECT_EQ(log_size(), lines);
}

TEST_F(DataTools, ImportSessions) {
  start_on(tree());
  const std::string putty = std::string(CALV_FIXTURES) + "/imports/putty/sessions";
  AiToolAnswer r = call("import_sessions", {{"tool", "PuTTY"}, {"path", putty}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.result["summary"].get<std::string>().starts_with("4 créée(s)"));
  // The log line repeats the answer's summary word for word, so the two have to change together.
  EXPECT_TRUE(logged_by_ai("Import PuTTY : " + r.result["summary"].get<std::string>()));
  EXPECT_EQ(error_of("import_sessions", {{"tool", "putty2"}}), "Outil inconnu");
  EXPECT_EQ(error_of("import_sessions", Json::object()), "Outil inconnu");
  // A blank path takes the tool's usual place (none here: HOME is the test's own folder).
  const char* old_home = std::getenv("HOME");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old_home ? old_home : "";
  ::setenv("HOME", dir.c_str(), 1);
  EXPECT_EQ(error_of("import_sessions", {{"tool", "openssh"}, {"path", "  "}}), "Choisissez d'abord le fichier");
  ::setenv("HOME", saved.c_str(), 1);
  // An empty path is refused here without touching HOME, unlike the OpenSSH case above.
  EXPECT_EQ(error_of("import_beyondtrust", {{"path", ""}}), "Choisissez d'abord le fichier");
  EXPECT_EQ(error_of("unknown", Json::object()), "Commande inconnue");
}

}  // namespace
}  // namespace calv::testing

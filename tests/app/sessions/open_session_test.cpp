// Opening, reopening and closing sessions in a headless window, on command entries that run
// real programs on pseudo-terminals: counters and log lines saved, launch errors, temporary
// entries, the AI's rules, one-time passes, the text log and recording of sensitive entries
// kept across a reconnection, and the end of a session handled once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/dialogs/dialogs_fixture.hpp"
#include "model/credentials.hpp"
#include "model/helpers.hpp"

namespace calv::testing {
namespace {

using namespace std::chrono_literals;

// What the text log and recording entry points were asked, and what the sinks received.
struct RecordCalls {
  int text_logs = 0;
  int recorders = 0;
  std::vector<std::string> kinds;
  std::vector<std::string> names;
  std::vector<std::pair<unsigned, unsigned>> sizes;  // resized() of the recorders
  int closes = 0;
};

struct CountingSink : TermOutputSink {
  RecordCalls* calls;
  bool recorder;
  CountingSink(RecordCalls* c, bool r) : calls(c), recorder(r) {}
  void write(std::string_view) override {}
  void resized(unsigned cols, unsigned rows) override {
    if (recorder) calls->sizes.emplace_back(cols, rows);
  }
  void close() override { ++calls->closes; }
};

struct OpenSession : DialogsFixture {
  RecordCalls calls;

  void hook_records() {
    app->sessions.records.open_text_log = [this](const std::filesystem::path&, const std::string& name,
                                                 const std::string&) -> Result<std::unique_ptr<TermOutputSink>> {
      ++calls.text_logs;
      calls.names.push_back(name);
      return std::make_unique<CountingSink>(&calls, false);
    };
    app->sessions.records.create_recorder = [this](const std::filesystem::path&, std::string_view kind,
                                                   const std::string&, const std::string&,
                                                   const SecretKey*) -> Result<std::unique_ptr<TermOutputSink>> {
      ++calls.recorders;
      calls.kinds.emplace_back(kind);
      return std::make_unique<CountingSink>(&calls, true);
    };
  }
  std::size_t sessions() const { return app->sessions.sessions.size(); }
  Session& last() { return *app->sessions.sessions.back(); }
  void open(std::uint64_t id) { app->open_session(*find(id), true, std::nullopt); }
  bool run_until(const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      shell->step();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::string status() const { return app->window.status ? app->window.status->text : std::string(); }
};

TEST_F(OpenSession, AStoredEntryOpensIsCountedLoggedAndSaved) {
  Data d = tree();
  for (Entry& e : d.entries)
    if (e.id == kPlain) e.password.assign("ne-pas-garder");
  start_on(d);
  const std::int64_t now = now_local_timestamp(clock);
  open(kPlain);
  ASSERT_EQ(sessions(), 1u) << status();
  Session& s = last();
  EXPECT_EQ(s.id, 1u);
  EXPECT_EQ(app->sessions.next_session_id, 2u);
  EXPECT_EQ(s.entry_id, kPlain);
  EXPECT_EQ(s.name, "Outil");
  EXPECT_EQ(s.entry_kind, EntryKind::Command);
  EXPECT_EQ(s.opened, now);
  EXPECT_TRUE(s.entry.password.empty()) << "an open session keeps no password";
  EXPECT_EQ(app->nav.main_view, MainView::of_session(1));
  EXPECT_EQ(status(), "Connexion à Outil…");
  EXPECT_TRUE(logged("Session ouverte : Outil (Ligne de commande)"));
  EXPECT_EQ(find(kPlain)->open_count, 1u);
  EXPECT_EQ(find(kPlain)->last_opened, std::optional<std::int64_t>(now));
  // The housekeeping step of the frame saves them.
  shell->step();
  settle_saves(*app, *shell);
  auto saved = read_back(data_file());
  ASSERT_TRUE(saved);
  for (const Entry& e : saved->entries) {
    if (e.id == kPlain) {
      EXPECT_EQ(e.open_count, 1u);
    }
  }

  // Closing removes it, logs it, and its child ends.
  app->close_session(1);
  EXPECT_EQ(sessions(), 0u);
  EXPECT_TRUE(logged("Session fermée : Outil"));
  app->close_session(1);  // gone already: nothing
}

TEST_F(OpenSession, LaunchErrorsOpenNothing) {
  Data d = tree();
  for (Entry& e : d.entries)
    if (e.id == kPlain) e.command = "   ";
  start_on(d);
  open(kPlain);
  EXPECT_EQ(sessions(), 0u);
  EXPECT_EQ(app->sessions.next_session_id, 1u);
  EXPECT_EQ(status(), "Impossible d'ouvrir Outil : Commande vide");
  ASSERT_TRUE(app->window.status);
  EXPECT_EQ(app->window.status->kind, StatusKind::Error);
  EXPECT_TRUE(logged("Échec d'ouverture : Outil — Commande vide"));
  EXPECT_EQ(find(kPlain)->open_count, 0u);

  // Folders and credentials open nothing and say nothing.
  const std::size_t lines = log_size();
  app->window.status.reset();
  open(kFolder);
  open(kCred);
  EXPECT_EQ(sessions(), 0u);
  EXPECT_EQ(log_size(), lines);
  EXPECT_EQ(status(), "");
}

TEST_F(OpenSession, ATemporaryEntryIsNeitherGatedNorCounted) {
  start_on(tree());
  Entry temp = *find(kCritical);
  temp.id = 0;
  temp.parent.reset();
  app->open_session(temp, false, std::nullopt);
  ASSERT_EQ(sessions(), 1u);
  EXPECT_EQ(last().entry_id, 0u);
  EXPECT_TRUE(app->dialogs.gate.gate_queue.empty());
  EXPECT_EQ(find(kCritical)->open_count, 0u);
}

TEST_F(OpenSession, TheAiMeetsTheGateRules) {
  start_on(tree());
  app->ai.ai_frame = true;
  open(kCritical);
  EXPECT_EQ(sessions(), 0u);
  EXPECT_TRUE(app->dialogs.gate.gate_queue.empty()) << "a critical entry is refused, not queued";
  EXPECT_TRUE(logged("Accès critique refusé à l'IA : Base critique"));
  EXPECT_EQ(status(), "« Base critique » est critique : l'IA ne peut pas l'ouvrir");

  open(kSensitive);
  EXPECT_EQ(sessions(), 0u);
  ASSERT_EQ(app->dialogs.gate.gate_queue.size(), 1u);
  EXPECT_TRUE(app->dialogs.gate.gate_queue.front().by_ai);
  EXPECT_EQ(status(), "« Journal serveur » est sensible : en attente de l'accord de la personne");

  app->doc.data->settings.ai_allow_sensitive = true;
  open(kCritical);
  EXPECT_EQ(sessions(), 1u);
  EXPECT_TRUE(logged("Accès critique par l'IA (autorisé dans les paramètres) : Base critique"));
  app->ai.ai_frame = false;
}

// A plain entry whose password would come from a critical credential entry (named by the
// entry, inherited from its folder, or the default one) meets the gate of that credential:
// the AI cannot open it, the person is asked.
TEST_F(OpenSession, TheGateWeighsTheCredentialEntryThatSuppliesThePassword) {
  struct Case {
    std::string name;
    std::function<void(Data&)> bind;
  };
  const Case cases[] = {
      {"named", [](Data& d) { d.entries[3].credential_id = kCred; }},
      {"inherited", [](Data& d) { d.entries[0].credential_id = kCred; }},
      {"default", [](Data& d) { d.settings.default_credential_id = kCred; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Data d = tree();
    ASSERT_EQ(d.entries[3].id, kPlain);
    ASSERT_EQ(d.entries[5].id, kCred);
    d.entries[5].sensitivity = 2;
    c.bind(d);
    start_on(d);
    app->ai.ai_frame = true;
    open(kPlain);
    EXPECT_EQ(sessions(), 0u);
    EXPECT_TRUE(logged("Accès critique refusé à l'IA : Outil"));
    app->ai.ai_frame = false;
    open(kPlain);
    EXPECT_EQ(sessions(), 0u);
    ASSERT_EQ(app->dialogs.gate.gate_queue.size(), 1u) << "the person is asked";
    EXPECT_EQ(app->dialogs.gate.gate_queue.front().sensitivity, 2);
    EXPECT_FALSE(app->dialogs.gate.gate_queue.front().by_ai);
  }
  // The same entry supplying its own credentials opens as before.
  Data d = tree();
  d.entries[5].sensitivity = 2;
  start_on(d);
  open(kPlain);
  EXPECT_EQ(sessions(), 1u);
}

TEST_F(OpenSession, AOneTimePassIsUsedByTheFirstOpeningWhateverItsSensitivity) {
  start_on(tree());
  // A pass left for a plain entry goes with its next opening.
  app->dialogs.gate.granted_once.insert(kPlain);
  open(kPlain);
  EXPECT_TRUE(app->dialogs.gate.granted_once.empty());
  // Had it stayed, raising the entry's sensitivity later would let one opening through.
  app->doc.data->entries[3].sensitivity = 2;
  ASSERT_EQ(app->doc.data->entries[3].id, kPlain);
  open(kPlain);
  EXPECT_EQ(app->dialogs.gate.gate_queue.size(), 1u);
  EXPECT_EQ(sessions(), 1u);

  app->dialogs.gate.granted_once.insert(kSensitive);
  open(kSensitive);
  EXPECT_EQ(sessions(), 2u);
  open(kSensitive);
  EXPECT_EQ(sessions(), 2u);
  EXPECT_EQ(app->dialogs.gate.gate_queue.size(), 2u);
}

TEST_F(OpenSession, ASensitiveSessionKeepsItsTextLogAndRecordingWhenReopened) {
  start_on(tree());
  hook_records();
  // Plain entry, default settings (no text log, record mode off): neither starts.
  open(kPlain);
  EXPECT_EQ(calls.text_logs + calls.recorders, 0);

  app->dialogs.gate.granted_once.insert(kSensitive);
  open(kSensitive);
  ASSERT_EQ(sessions(), 2u);
  Session& s = last();
  EXPECT_EQ(calls.text_logs, 1);
  EXPECT_EQ(calls.recorders, 1);
  EXPECT_EQ(calls.kinds, std::vector<std::string>{"term"});
  EXPECT_EQ(calls.names, std::vector<std::string>{"Journal serveur"});
  ASSERT_EQ(calls.sizes.size(), 1u) << "the recording starts with the terminal's size";
  EXPECT_EQ(calls.sizes[0], std::make_pair(s.term()->screen().cols, s.term()->screen().rows));

  const std::uint64_t id = s.id;
  s.end_handled = true;
  app->reopen_session(id);
  ASSERT_EQ(sessions(), 2u);
  EXPECT_EQ(last().id, id);
  EXPECT_FALSE(last().end_handled);
  EXPECT_FALSE(last().ended());
  EXPECT_EQ(calls.text_logs, 2) << "a reconnection starts a new text log";
  EXPECT_EQ(calls.recorders, 2);
  EXPECT_EQ(calls.closes, 2) << "the old ones were finished by the close";
  EXPECT_TRUE(logged("Session rouverte : Journal serveur"));
  EXPECT_EQ(app->sessions.next_session_id, 3u) << "a reopening takes no new id";
  EXPECT_EQ(find(kSensitive)->open_count, 1u) << "and is not counted";

  // In a frame driven by the AI the gate holds for a reconnection too.
  app->ai.ai_frame = true;
  app->reopen_session(id);
  EXPECT_EQ(calls.text_logs, 2);
  EXPECT_EQ(app->dialogs.gate.gate_queue.size(), 1u);
  EXPECT_FALSE(last().ended()) << "the running session was left alone";
  app->ai.ai_frame = false;

  // A text log that cannot be created is logged; the session opens without it.
  app->sessions.records.open_text_log = [](const std::filesystem::path&, const std::string&,
                                           const std::string&) -> Result<std::unique_ptr<TermOutputSink>> {
    return fail("disque plein");
  };
  app->doc.data->settings.term_log = true;
  app->doc.data->settings.term_log_dir = "/nulle/part";
  open(kPlain);
  EXPECT_EQ(sessions(), 3u);
  EXPECT_TRUE(logged("Journal de session impossible (/nulle/part) : disque plein"));
}

TEST_F(OpenSession, TheEndOfASessionIsHandledOnce) {
  Data d = tree();
  for (Entry& e : d.entries)
    if (e.id == kPlain) e.command = "exit 3";
  start_on(d);
  open(kPlain);
  ASSERT_EQ(sessions(), 1u);
  ASSERT_TRUE(run_until([&] { return last().end_handled; }));
  EXPECT_EQ(last().status_label(), "Session terminée (code 3)");
  EXPECT_TRUE(logged("Session terminée : Outil — Session terminée (code 3)"));
  const std::size_t lines = log_size();
  for (int i = 0; i < 5; ++i) shell->step();
  EXPECT_EQ(log_size(), lines);
  EXPECT_EQ(sessions(), 1u) << "an ended session stays in its tab";
}

TEST_F(OpenSession, OnlyAnRdpEntryWithoutPasswordIsPromptedFirst) {
  Data d = tree();
  Entry rdp = entry(40, EntryKind::Rdp, "Bureau", kFolder);
  rdp.host = "srv-01";
  rdp.username = "alice";
  rdp.domain = "CORP";
  d.entries.push_back(rdp);
  d.next_id = 41;
  start_on(d);
  EXPECT_TRUE(app->needs_credential_prompt(*find(40)));
  EXPECT_FALSE(app->needs_credential_prompt(*find(kSsh))) << "only RDP entries are prompted";
  app->doc.data->settings.ask_missing_credentials = false;
  EXPECT_FALSE(app->needs_credential_prompt(*find(40)));
  app->doc.data->settings.ask_missing_credentials = true;

  // The prompt starts with the resolved user and domain, and a memorise choice that depends
  // on the default credential and on whether the entry is stored.
  struct Case {
    bool default_cred, stored, folder;
    MemoriseChoice expected;
  };
  for (const Case c : {Case{false, true, false, MemoriseChoice::Default}, Case{true, true, false, MemoriseChoice::ThisSession},
                       Case{true, false, false, MemoriseChoice::NotRemembered},
                       Case{true, true, true, MemoriseChoice::Folder}}) {
    app->doc.data->settings.default_credential_id = c.default_cred ? std::optional<std::uint64_t>(kCred) : std::nullopt;
    app->ask_credentials(*find(40), c.stored, {}, c.folder, kFolder);
    ASSERT_TRUE(app->dialogs.cred_prompt);
    const CredPrompt& p = *app->dialogs.cred_prompt;
    EXPECT_EQ(p.memorise, c.expected);
    EXPECT_EQ(p.username, "alice");
    EXPECT_EQ(p.domain, "CORP");
    EXPECT_TRUE(p.password.empty());
    EXPECT_EQ(p.stored, c.stored);
    EXPECT_TRUE(p.focus);
  }
  app->dialogs.cred_prompt.reset();
  app->doc.data->settings.default_credential_id.reset();

  app->open_entry(*find(40));
  EXPECT_TRUE(app->dialogs.cred_prompt);
  EXPECT_EQ(sessions(), 0u);
  // With a password the opening goes on to FreeRDP: here a stand-in first on PATH that keeps
  // its arguments and answers as for a refused login.
  char tmpl[] = "/tmp/calv-fake-rdp-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  {
    std::ofstream(dir + "/xfreerdp3") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                                         "cat > \"$(dirname \"$0\")/stdin\"\nexit 132\n";
  }
  std::filesystem::permissions(dir + "/xfreerdp3", std::filesystem::perms::owner_all);
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  app->dialogs.cred_prompt.reset();
  app->doc.data->entries.back().password.assign("pw");
  app->open_entry(*find(40));
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_FALSE(app->dialogs.cred_prompt);
  ASSERT_EQ(sessions(), 1u) << status();
  EXPECT_TRUE(last().rdp());
  ASSERT_TRUE(run_until([&] { return last().ended(); }));
  EXPECT_EQ(last().status_label(), "Identifiants refusés");
  EXPECT_TRUE(logged("Session terminée : Bureau — Identifiants refusés"));
  std::ifstream in(dir + "/stdin");
  std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(input.starts_with("/v:srv-01:3389\n/u:alice\n/d:CORP\n")) << input;
  EXPECT_TRUE(input.ends_with("/p:pw\n")) << input;
  std::filesystem::remove_all(dir);
}

TEST_F(OpenSession, QuickConnectOpensATemporaryEntry) {
  start_on(tree());
  // Blanks only: nothing at all.
  app->nav.quick_kind = EntryKind::Rdp;
  app->nav.quick_input = "   ";
  app->quick_connect();
  EXPECT_FALSE(app->dialogs.cred_prompt);
  EXPECT_FALSE(app->window.status);

  // An RDP address without a password goes through the credential prompt, not remembered
  // by default for a temporary entry when a default credential exists.
  app->doc.data->settings.default_credential_id = kCred;
  app->nav.quick_input = " bob@srv-01:3390 ";
  app->quick_connect();
  ASSERT_TRUE(app->dialogs.cred_prompt);
  const CredPrompt& p = *app->dialogs.cred_prompt;
  EXPECT_EQ(p.entry.id, 0u);
  EXPECT_EQ(p.entry.name, "bob@srv-01:3390");
  EXPECT_EQ(p.entry.host, "srv-01");
  EXPECT_EQ(p.entry.port, 3390);
  EXPECT_EQ(p.username, "bob");
  EXPECT_FALSE(p.stored);
  EXPECT_EQ(p.memorise, MemoriseChoice::NotRemembered);
  EXPECT_EQ(app->nav.quick_input, " bob@srv-01:3390 ") << "the field keeps its text";
  app->dialogs.cred_prompt.reset();

  // Other kinds open at once, as temporary sessions that count nothing.
  app->nav.quick_kind = EntryKind::Telnet;
  app->nav.quick_input = "127.0.0.1:1";
  const std::size_t entries = app->doc.data->entries.size();
  app->quick_connect();
  ASSERT_EQ(sessions(), 1u) << status();
  EXPECT_EQ(last().entry_id, 0u);
  EXPECT_EQ(last().name, "127.0.0.1:1");
  EXPECT_EQ(last().entry.port, 1);
  EXPECT_EQ(app->doc.data->entries.size(), entries);
}

}  // namespace
}  // namespace calv::testing

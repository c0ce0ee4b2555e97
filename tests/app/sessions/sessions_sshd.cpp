// SSH sessions opened by the App against a real sshd on 127.0.0.1: a stored password answers
// ssh's prompt through the askpass bridge and the session becomes Active, counted and saved;
// a wrong stored password ends the session with its exit text; closing the session leaves no
// ssh behind. This test binary is also the askpass program ssh runs (see its main).
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/dialogs/sshd_app_fixture.hpp"
#include "model/helpers.hpp"

namespace calv::testing {
namespace {

using namespace std::chrono_literals;
using calv::test::SshdServer;

constexpr std::uint64_t kServer = 20;

// The processes whose command line holds every one of `words` (as whole arguments).
std::vector<int> processes_with(const std::vector<std::string>& words) {
  std::vector<int> found;
  DIR* d = ::opendir("/proc");
  if (!d) return found;
  while (dirent* ent = ::readdir(d)) {
    const int pid = std::atoi(ent->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(ent->d_name) + "/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string cur;
    for (char c : all) {
      if (c == '\0') {
        args.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    bool all_in = !args.empty();
    for (const std::string& w : words) all_in = all_in && std::find(args.begin(), args.end(), w) != args.end();
    if (all_in) found.push_back(pid);
  }
  ::closedir(d);
  return found;
}

class SessionsSshd : public SshdAppFixture {
 protected:
  // A tree with one SSH entry for the test server that logs in with `password`.
  static Data ssh_tree(const std::string& password) {
    Data d = tree();
    d.settings.ssh_client = server.ssh_client();
    Entry e = server_entry(kServer, server.password_login_options());
    e.password.assign(password);
    d.entries.push_back(e);
    d.next_id = 30;
    return d;
  }

  Session* session() const { return app->sessions.sessions.empty() ? nullptr : app->sessions.sessions.front().get(); }
  // The ssh clients of this test's server.
  static std::vector<int> ssh_clients() { return processes_with({"-p", std::to_string(server.port), "ServerAliveInterval=30"}); }
};

TEST_F(SessionsSshd, AStoredPasswordOpensTheSessionWhichIsCountedAndSaved) {
  start_on(ssh_tree(SshdServer::kPassword));
  const std::int64_t now = now_local_timestamp(clock);
  app->open_entry(*find(kServer));
  Session* s = session();
  ASSERT_NE(s, nullptr) << (app->window.status ? app->window.status->text : "");
  EXPECT_TRUE(logged("Session ouverte : Serveur de test (Terminal SSH)"));
  EXPECT_EQ(find(kServer)->open_count, 1u);
  EXPECT_EQ(find(kServer)->last_opened, std::optional<std::int64_t>(now));
  EXPECT_TRUE(s->entry.password.empty());

  // The stored password answers ssh's prompt: no dialog, and the remote shell works.
  ASSERT_TRUE(run_until([&] { return s->status_label() == "Active" || s->ended(); }));
  ASSERT_FALSE(s->ended()) << screen(s);
  s->term()->send_bytes("echo SSH_OK_$((6*7))\r");
  EXPECT_TRUE(run_until([&] { return screen(s).find("SSH_OK_42") != std::string::npos || s->ended(); }));
  EXPECT_NE(screen(s).find("SSH_OK_42"), std::string::npos) << screen(s);
  EXPECT_EQ(prompts_seen, 0u);
  EXPECT_EQ(s->status_label(), "Active");

  // Saved by the frame's housekeeping.
  auto saved = read_back(data_file());
  ASSERT_TRUE(saved);
  for (const Entry& e : saved->entries) {
    if (e.id != kServer) continue;
    EXPECT_EQ(e.open_count, 1u);
    EXPECT_EQ(e.last_opened, std::optional<std::int64_t>(now));
  }

  // Closing ends the ssh client.
  ASSERT_FALSE(ssh_clients().empty()) << "the client runs while the session is open";
  app->close_session(s->id);
  EXPECT_TRUE(logged("Session fermée : Serveur de test"));
  EXPECT_TRUE(run_until([] { return ssh_clients().empty(); }, 20s)) << "an ssh client was left behind";
}

TEST_F(SessionsSshd, AWrongStoredPasswordEndsTheSession) {
  start_on(ssh_tree("pas-le-bon"));
  app->open_entry(*find(kServer));
  Session* s = session();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(run_until([&] { return s->end_handled; }));
  // ssh says why in the terminal and ends with its own code.
  EXPECT_EQ(s->status_label(), "Session terminée (code 255)") << screen(s);
  EXPECT_NE(screen(s).find("Permission denied"), std::string::npos) << screen(s);
  EXPECT_TRUE(logged("Session terminée : Serveur de test — Session terminée (code 255)"));
  EXPECT_EQ(prompts_seen, 0u) << "one prompt, answered by the stored password";
  EXPECT_TRUE(ssh_clients().empty());
}

TEST_F(SessionsSshd, QuickConnectOpensATemporarySession) {
  Data d = tree();
  // The client of this test: no configuration file, the test server's host key, a password.
  const std::string client = (dir / "ssh_rapide").string();
  {
    std::ofstream sh(client);
    sh << "#!/bin/sh\nexec '" << server.ssh_client() << "' -o UserKnownHostsFile=" << server.known_hosts()
       << " -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes -o PreferredAuthentications=password"
          " -o PubkeyAuthentication=no -o LogLevel=ERROR \"$@\"\n";
  }
  std::filesystem::permissions(client, std::filesystem::perms::owner_all);
  d.settings.ssh_client = client;
  start_on(d);
  app->nav.quick_kind = EntryKind::Ssh;
  app->nav.quick_input = "  " + std::string(SshdServer::kUser) + "@127.0.0.1:" + std::to_string(server.port) + " ";
  const std::size_t entries = app->doc.data->entries.size();
  app->quick_connect();
  Session* s = session();
  ASSERT_NE(s, nullptr) << (app->window.status ? app->window.status->text : "");
  EXPECT_EQ(s->entry_id, 0u);
  EXPECT_EQ(s->name, std::string(SshdServer::kUser) + "@127.0.0.1:" + std::to_string(server.port));
  EXPECT_EQ(app->nav.quick_input.empty(), false) << "the field keeps its text";
  // No password is stored: ssh asks the person.
  ASSERT_TRUE(run_until([&] { return count("Fermer Mot de passe SSH") == 1 || s->ended(); })) << screen(s);
  settle();
  ui->type_text(SshdServer::kPassword);
  ASSERT_TRUE(ui->click("Valider"));
  ASSERT_TRUE(run_until([&] { return s->status_label() == "Active" || s->ended(); }));
  s->term()->send_bytes("echo QUICK_$((6*7))\r");
  EXPECT_TRUE(run_until([&] { return screen(s).find("QUICK_42") != std::string::npos || s->ended(); }));
  EXPECT_NE(screen(s).find("QUICK_42"), std::string::npos) << screen(s);
  EXPECT_EQ(app->doc.data->entries.size(), entries) << "a temporary entry is not stored";
  app->close_session(s->id);
  EXPECT_TRUE(run_until([] { return ssh_clients().empty(); }, 20s));
}

}  // namespace
}  // namespace calv::testing

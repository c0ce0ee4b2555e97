// The file panel of an SSH session through a real sshd on 127.0.0.1: the App starts the sftp
// client with the entry's own arguments, the askpass bridge answers its password prompt from
// the panel's secrets (the prompt carries the session id with bit 40), the home folder is
// listed and a file is downloaded into the downloads folder. This test binary is also the
// askpass program sftp's ssh runs (see its main).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "app/dialogs/dialogs_fixture.hpp"
#include "model/helpers.hpp"
#include "support/sshd_server.hpp"

namespace calv::testing {
namespace {

using namespace std::chrono_literals;
using calv::test::SshdServer;

constexpr std::uint64_t kServer = 20, kSid = 5;

class SftpSshd : public DialogsFixture {
 protected:
  static void SetUpTestSuite() { skip_reason = server.start(); }
  static void TearDownTestSuite() { server.stop(); }

  void SetUp() override {
    if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
    ASSERT_TRUE(server.error.empty()) << server.error;
    DialogsFixture::SetUp();
  }

  bool run_until(const std::function<bool()>& done, std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      shell->step();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  static inline SshdServer server;
  static inline std::string skip_reason;
};

TEST_F(SftpSshd, PanelListsHomeAndDownloadsWithThePasswordAnswered) {
  // A file in the test user's home folder.
  const std::string marker = "calv-sftp-" + std::to_string(::getpid()) + ".txt";
  ASSERT_EQ(SshdServer::sh("su " + std::string(SshdServer::kUser) + " -c 'echo bonjour > ~/" + marker + "'"), 0);

  // The downloads folder, as xdg-user-dir reports it.
  const std::filesystem::path downloads = dir / "Téléchargements";
  std::filesystem::create_directories(downloads);
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  ::setenv("XDG_DOWNLOAD_DIR", downloads.c_str(), 1);
  ASSERT_EQ(xdg_user_dir("DOWNLOAD"), downloads.string());

  Data d = tree();
  Entry e = entry(kServer, EntryKind::Ssh, "Serveur de test", std::nullopt);
  e.host = "127.0.0.1";
  e.port = server.port;
  e.username = SshdServer::kUser;
  e.password.assign(SshdServer::kPassword);
  e.extra_args = "-o UserKnownHostsFile=" + server.known_hosts() +
                 " -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes -o ConnectTimeout=5"
                 " -o PreferredAuthentications=password -o PubkeyAuthentication=no";
  d.entries.push_back(e);
  d.next_id = 30;
  start_on(d);

  // The SSH session the panel goes beside (its terminal is not needed here).
  auto s = std::make_unique<Session>();
  s->entry = e;
  s->entry.password.wipe();
  s->id = kSid;
  s->entry_id = kServer;
  s->name = e.name;
  app->sessions.sessions.push_back(std::move(s));

  app->dispatch(act::ToggleSftpPanel{kSid});
  ASSERT_EQ(app->sftp.sftp_panels.count(kSid), 1u) << (app->window.status ? app->window.status->text : "");
  SftpSession& panel = app->sftp.sftp_panels.at(kSid);
  auto listed = [&] {
    for (const SftpEntry& f : panel.listing)
      if (f.name == marker) return true;
    return panel.ended;
  };
  ASSERT_TRUE(run_until(listed)) << panel.status.value_or("");
  ASSERT_FALSE(panel.ended) << panel.status.value_or("");
  EXPECT_EQ(panel.cwd, "/home/" + std::string(SshdServer::kUser));
  // The password went to the panel's prompt, once, without a dialog.
  EXPECT_FALSE(panel.askpass.ssh_password);
  EXPECT_TRUE(app->dialogs.ask_prompts.empty());
  // The folder is remembered for the entry.
  EXPECT_EQ(app->nav.sftp_dirs[kServer], panel.cwd);

  ASSERT_TRUE(panel.download(marker, xdg_user_dir("DOWNLOAD")));
  ASSERT_TRUE(run_until([&] { return !panel.busy() || panel.ended; }));
  EXPECT_EQ(panel.status, "« " + marker + " » téléchargé dans " + downloads.string());
  EXPECT_EQ(read_file(downloads / marker), "bonjour\n");

  // The toggle closes it again.
  app->dispatch(act::ToggleSftpPanel{kSid});
  EXPECT_EQ(app->sftp.sftp_panels.count(kSid), 0u);
  SshdServer::sh("rm -f /home/" + std::string(SshdServer::kUser) + "/" + marker);
}

}  // namespace
}  // namespace calv::testing

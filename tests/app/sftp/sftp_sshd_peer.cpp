// The file panel of an SSH session through a real sshd on 127.0.0.1: the App starts the sftp
// client with the entry's own arguments, the askpass bridge answers its password prompt from
// the panel's secrets (the prompt carries the session id with bit 40), the home folder is
// listed and a file is downloaded into the downloads folder. This test binary is also the
// askpass program sftp's ssh runs (see its main).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "app/dialogs/sshd_app_fixture.hpp"
#include "model/helpers.hpp"

namespace calv::testing {
namespace {

using namespace std::chrono_literals;
using calv::test::SshdServer;

constexpr std::uint64_t kServer = 20, kSid = 5;

using SftpSshd = SshdAppFixture;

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
  Entry e = server_entry(kServer, "-o UserKnownHostsFile=" + server.known_hosts() +
                                       " -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes"
                                       " -o ConnectTimeout=5 -o PreferredAuthentications=password"
                                       " -o PubkeyAuthentication=no");
  e.password.assign(SshdServer::kPassword);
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

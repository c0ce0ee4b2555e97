// The rclone remote dialog driven through the window's input path, with Debian's rclone and a
// private rclone configuration: a destination naming a remote that does not exist says so at
// its write test, "Créer un remote rclone…" makes a WebDAV remote to rclone's own WebDAV
// server on 127.0.0.1, the destination takes it, and a backup to it lands on the server. Once
// the creation dialog is gone, closed or done, the destination dialog's buttons take the
// person's next click.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/backup_ui/transfer_fixture.hpp"
#include "backup/backup_run.hpp"
#include "backup/peer_servers.hpp"
#include "support/file_text.hpp"

namespace calv::testing {
namespace {

namespace fs = std::filesystem;
using test::PeerServer;

struct RcloneDialog : TransferFixture {
  PeerServer dav;
  std::string saved_config;
  void SetUp() override {
    TransferFixture::SetUp();
    if (std::system("command -v rclone >/dev/null") != 0) GTEST_SKIP() << "needs rclone";
    if (std::string why = dav.start_webdav(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(dav.error.empty()) << dav.error;
    if (const char* c = std::getenv("RCLONE_CONFIG")) saved_config = c;
    ::setenv("RCLONE_CONFIG", (dav.root + "/rclone.conf").c_str(), 1);
  }
  void TearDown() override {
    if (saved_config.empty()) ::unsetenv("RCLONE_CONFIG");
    else ::setenv("RCLONE_CONFIG", saved_config.c_str(), 1);
    TransferFixture::TearDown();
  }
  // Frames until `done`, for the threads of the write test and the creation.
  bool frames_until(const std::function<bool()>& done) {
    return wait_until([&] {
      shell->step();
      return done();
    });
  }
  // The frames the window runs on its own once a frame asked for another; after them it waits
  // for the person's next input.
  void due_frames() {
    for (int i = 0; i < 20 && shell->frame_due(); ++i) shell->step();
  }
  // The person's very next click on the destination dialog's "Tester" starts the write test.
  // The last answer was dropped before the creation dialog opened, so that the destination
  // dialog stands as it was drawn last.
  ::testing::AssertionResult next_click_tests() {
    due_frames();
    if (Result<void> clicked = ui->click("Tester"); !clicked)
      return ::testing::AssertionFailure() << "no button Tester: " << clicked.error();
    if (!app->backups.write_test && !app->backups.write_test_result)
      return ::testing::AssertionFailure() << "the click did not reach the destination dialog";
    if (!frames_until([&] { return !app->backups.write_test && app->backups.write_test_result; }))
      return ::testing::AssertionFailure() << "no answer to the write test";
    return ::testing::AssertionSuccess();
  }
  // "Tester" pressed and its answer come; the earlier answer is dropped first, so that only a
  // new one counts.
  ::testing::AssertionResult write_tested() {
    settle();
    app->backups.write_test_result.reset();
    if (Result<void> clicked = ui->click("Tester"); !clicked)
      return ::testing::AssertionFailure() << "no button Tester: " << clicked.error();
    if (!frames_until([&] { return !app->backups.write_test && app->backups.write_test_result; }))
      return ::testing::AssertionFailure() << "no answer to the write test";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(RcloneDialog, UnknownRemoteThenARemoteMadeThroughTheDialog) {
  Data d = tree();
  Target t;
  t.id = 3;
  t.kind = TargetKind::Rclone;
  t.name = "Nuage";
  t.url = "absent:calvanesse";
  t.keep = 30;
  t.allow_plain = true;
  d.settings.backup_targets.push_back(t);
  start_on(d);
  app->dispatch(act::OpenSettings{6});
  settle();
  ASSERT_TRUE(ui->click("Modifier…"));
  settle();
  ASSERT_TRUE(app->backups.editing_target);
  const std::optional<Result<std::string>>& tested = app->backups.write_test_result;
  // rclone lists the remotes on a worker.
  ASSERT_TRUE(frames_until([&] { return app->backups.rclone_remotes.has_value(); }));
  ASSERT_TRUE(*app->backups.rclone_remotes) << app->backups.rclone_remotes->error();
  EXPECT_TRUE((*app->backups.rclone_remotes)->empty()) << "an empty configuration";

  // A remote the configuration does not hold.
  ASSERT_TRUE(write_tested());
  ASSERT_FALSE(*tested);
  EXPECT_EQ(tested->error(), "remote rclone inconnu (voir rclone config)");

  // The creation dialog closed without creating anything: the destination dialog under it
  // takes the next click.
  app->backups.write_test_result.reset();
  ASSERT_TRUE(ui->click("Créer un remote rclone…"));
  settle();
  ASSERT_TRUE(app->backups.rclone_form);
  click_topmost("Fermer");
  EXPECT_FALSE(app->backups.rclone_form);
  ASSERT_TRUE(next_click_tests());
  EXPECT_EQ(tested->error(), "remote rclone inconnu (voir rclone config)");

  // The creation dialog: WebDAV, a name, the server's address and account.
  app->backups.write_test_result.reset();
  ASSERT_TRUE(ui->click("Créer un remote rclone…"));
  settle();
  ASSERT_TRUE(app->backups.rclone_form);
  ASSERT_TRUE(ui->click("Type"));
  settle();
  ASSERT_TRUE(ui->click("WebDAV (Nextcloud, Synology…)"));
  settle();
  EXPECT_EQ(app->backups.rclone_form->type, "webdav");
  type_into("Nom *", "nas");
  type_into("Adresse *", "http://" + dav.address());
  type_into("Utilisateur", PeerServer::kUser);
  type_into("Mot de passe", PeerServer::kPassword);
  ASSERT_TRUE(ui->click("Créer"));
  ASSERT_TRUE(frames_until([&] { return !app->backups.rclone_form; }))
      << app->backups.rclone_create_error.value_or("still creating");
  EXPECT_EQ(status(), "Remote « nas: » créé");
  EXPECT_TRUE(logged("Remote rclone créé : nas"));
  const std::string conf = file_text(dav.root + "/rclone.conf");
  EXPECT_NE(conf.find("[nas]"), std::string::npos) << conf;
  EXPECT_NE(conf.find("type = webdav"), std::string::npos) << conf;
  EXPECT_EQ(conf.find(PeerServer::kPassword), std::string::npos) << "stored obscured";

  // The destination now names it, keeps its folder, and lists it.
  ASSERT_TRUE(app->backups.editing_target);
  EXPECT_EQ(app->backups.editing_target->url, "nas:calvanesse");
  ASSERT_TRUE(frames_until([&] { return app->backups.rclone_remotes.has_value(); }));
  ASSERT_TRUE(*app->backups.rclone_remotes) << app->backups.rclone_remotes->error();
  EXPECT_EQ(**app->backups.rclone_remotes, (std::vector<RcloneRemote>{{"nas", "webdav"}}));

  // The destination dialog takes the next click too: its write test now reaches the remote.
  ASSERT_TRUE(next_click_tests());
  ASSERT_TRUE(*tested) << tested->error();
  EXPECT_EQ(**tested, "Destination rclone accessible en écriture");
  // A backup to the destination as edited lands on the WebDAV server through the remote.
  Result<std::string> sent = run_backup(*app->backups.editing_target, "par le remote");
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(file_text(dav.files() + "/calvanesse/calvanesse-derniere.calvanesse"), "par le remote");

  // "Enregistrer" keeps the destination with its new remote.
  ASSERT_TRUE(ui->click("Enregistrer"));
  EXPECT_FALSE(app->backups.editing_target);
  ASSERT_EQ(app->doc.data->settings.backup_targets.size(), 1u);
  EXPECT_EQ(app->doc.data->settings.backup_targets[0].url, "nas:calvanesse");
}

}  // namespace
}  // namespace calv::testing

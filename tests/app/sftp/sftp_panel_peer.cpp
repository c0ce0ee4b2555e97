// The file panel driven through FrameInput, as a person uses it, over a real sftp client on
// a local sftp-server, and over a stand-in that lists hostile names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/sftp/sftp_panel.hpp"
#include "base/signals.hpp"
#include "session/sftp/sftp_util.hpp"
#include "widgets/harness.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;

// Runs the panel on every harness frame and drives it by label, so a test clicks or types and then
// looks at the session's fields, the pushed actions and the files on disk. The fixture gives each
// of its tests a fresh remote folder, a downloads folder and a session on a local sftp-server,
// already moved into the remote folder. A click or key can leave the session busy, so settle()
// comes between a command and the checks on its outcome. The tests without the fixture feed the
// panel a scripted listing and check the panel's rectangle as plain arithmetic.
struct PanelFixture : ::testing::Test {
  void SetUp() override {
    ignore_sigpipe();
    // A skip in SetUp keeps the test body from running, so the empty session is not dereferenced.
    if (::access(test::kSftpServer, X_OK) != 0) GTEST_SKIP() << "needs the OpenSSH sftp-server";
    remote = tmp.path / "remote";
    downloads = tmp.path / "Téléchargements";
    fs::create_directories(remote / "Archive");
    fs::create_directories(downloads);
    test::write_file(remote / "doc.txt", "remote text");
    test::write_file(remote / "Archive" / "inside.bin", std::string(2048, 'x'));
    auto s = test::start_local_sftp();
    ASSERT_TRUE(s) << s.error();
    session.emplace(std::move(*s));
    // Each frame dereferences the session, so it has to be filled before the first settle().
    h.client->main = [this] {
      SftpPanelEnv env{[this] { return downloads.string(); }};
      sftp_panel(Rect{600, 0, 1000, 700}, 7, *session, h.client->elements, actions, env);
    };
    settle();
    session->cd(remote.string());
    settle();
    ASSERT_EQ(session->cwd, remote.string());
  }

  // Frames until the session is idle.
  void settle() {
    h.driver->frame();
    // Drawing inside the poll keeps the panel live while replies arrive; the frame after it lets
    // find() see rows built from the final listing. A timeout returns from settle() only, and the
    // calling test goes on.
    ASSERT_TRUE(test::poll_until(*session, [&] {
      h.driver->frame();
      return !session->busy();
    }));
    h.driver->frame();
  }

  // Destruction runs in reverse order: the harness, whose callback uses the session, goes first,
  // then the session, then the folder both work in.
  test::TempDir tmp;
  fs::path remote, downloads;
  std::optional<SftpSession> session;
  testing::Harness h{Vec2{1000, 700}};
  std::vector<Action> actions;
};

TEST_F(PanelFixture, RowsBrowseAndDownload) {
  EXPECT_TRUE(h.driver->find("Archive", "fichier"));
  EXPECT_TRUE(h.driver->find("doc.txt", "fichier"));
  EXPECT_TRUE(h.driver->find("Chemin distant", "champ"));

  // One click on a file does nothing; a double click downloads it.
  ASSERT_TRUE(h.driver->click("doc.txt", "fichier"));
  // Checked without settle(), which would wait out a wrongly started download and hide it.
  EXPECT_FALSE(session->busy());
  ASSERT_TRUE(h.driver->double_click("doc.txt", "fichier"));
  settle();
  EXPECT_EQ(session->status, "« doc.txt » téléchargé dans " + downloads.string());
  EXPECT_EQ(test::read_file(downloads / "doc.txt"), "remote text");

  // A click on a folder opens it; the parent button comes back.
  ASSERT_TRUE(h.driver->click("Archive", "fichier"));
  settle();
  EXPECT_EQ(session->cwd, (remote / "Archive").string());
  EXPECT_TRUE(h.driver->find("inside.bin", "fichier"));
  ASSERT_TRUE(h.driver->click("Dossier parent"));
  settle();
  EXPECT_EQ(session->cwd, remote.string());

  // The context menu downloads a folder too.
  ASSERT_TRUE(h.driver->right_click("Archive", "fichier"));
  h.driver->frame();
  ASSERT_TRUE(h.driver->click("Télécharger", "menu"));
  settle();
  EXPECT_EQ(test::read_file(downloads / "Archive" / "inside.bin"), std::string(2048, 'x'));
}

TEST_F(PanelFixture, PathFieldChangesFolderOnEnterOnly) {
  const std::string target = (remote / "Archive").string();
  ASSERT_TRUE(h.driver->click("Chemin distant", "champ"));
  // Selecting everything makes the typed path replace the shown one instead of being added to it.
  h.driver->press_key(Key::A, Modifiers{.ctrl = true});
  h.driver->press_key(Key::Unknown);  // Ctrl up before typing
  h.driver->type_text(target);
  EXPECT_EQ(session->path_edit, target);
  // Clicking elsewhere leaves the field: no change, the field shows the folder again.
  ASSERT_TRUE(h.driver->click("doc.txt", "fichier"));
  h.driver->frame();
  EXPECT_FALSE(session->path_edit);
  EXPECT_FALSE(session->busy());
  EXPECT_EQ(session->cwd, remote.string());

  ASSERT_TRUE(h.driver->click("Chemin distant", "champ"));
  h.driver->press_key(Key::A, Modifiers{.ctrl = true});
  h.driver->press_key(Key::Unknown);  // Ctrl up before typing
  // The blanks around the path are dropped: the folder reached equals target exactly.
  h.driver->type_text("  " + target + " ");
  h.driver->press_key(Key::Enter);
  settle();
  EXPECT_EQ(session->cwd, target);
  EXPECT_FALSE(session->path_edit);

  // Enter on the current folder sends nothing.
  ASSERT_TRUE(h.driver->click("Chemin distant", "champ"));
  h.driver->press_key(Key::Enter);
  EXPECT_FALSE(session->busy());
}

TEST_F(PanelFixture, NewFolderDeleteAndToolbar) {
  ASSERT_TRUE(h.driver->click("Nouveau dossier distant"));
  ASSERT_TRUE(session->new_folder_name);
  h.driver->frame();
  ASSERT_TRUE(h.driver->find("Nom du nouveau dossier", "champ"));
  // The field takes the focus by itself; blank names keep the form open.
  h.driver->type_text("   ");
  h.driver->press_key(Key::Enter);
  EXPECT_TRUE(session->new_folder_name);
  EXPECT_FALSE(session->busy());
  // The refused Enter leaves three blanks in the field, so they are selected first and the real
  // name replaces them.
  ASSERT_TRUE(h.driver->click("Nom du nouveau dossier", "champ"));
  h.driver->press_key(Key::A, Modifiers{.ctrl = true});
  h.driver->press_key(Key::Unknown);  // Ctrl up before typing
  // The quotes and the space must survive the sftp command line; the folder found on disk proves
  // that they do.
  h.driver->type_text("Neuf \"x\"");
  h.driver->press_key(Key::Enter);
  // The form closes on Enter itself, before the server has answered, hence the check ahead of
  // settle().
  EXPECT_FALSE(session->new_folder_name);
  settle();
  EXPECT_TRUE(fs::is_directory(remote / "Neuf \"x\""));
  EXPECT_EQ(session->status, "Dossier « Neuf \"x\" » créé");
  EXPECT_TRUE(h.driver->find("Neuf \"x\"", "fichier"));

  // Delete through the row menu and the confirmation; cancel first.
  ASSERT_TRUE(h.driver->right_click("doc.txt", "fichier"));
  h.driver->frame();
  ASSERT_TRUE(h.driver->click("Supprimer…", "menu"));
  // The menu entry only records the name; the file stays until the confirmation is clicked.
  EXPECT_EQ(session->pending_delete, "doc.txt");
  ASSERT_TRUE(h.driver->click("Annuler"));
  EXPECT_FALSE(session->pending_delete);
  EXPECT_TRUE(fs::exists(remote / "doc.txt"));
  ASSERT_TRUE(h.driver->right_click("doc.txt", "fichier"));
  h.driver->frame();
  ASSERT_TRUE(h.driver->click("Supprimer…", "menu"));
  ASSERT_TRUE(h.driver->click("Confirmer la suppression"));
  settle();
  EXPECT_FALSE(fs::exists(remote / "doc.txt"));
  EXPECT_EQ(session->status, "« doc.txt » supprimé");
  EXPECT_FALSE(h.driver->find("doc.txt", "fichier"));

  // The toolbar and header push their actions.
  ASSERT_TRUE(h.driver->click("Envoyer des fichiers"));
  ASSERT_TRUE(h.driver->click("Fermer les fichiers"));
  // Nothing empties the vector during the test, so a size of 2 also shows that creating and
  // deleting pushed no action.
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(std::get<act::UploadToSftp>(actions[0]).session, 7u);
  EXPECT_EQ(std::get<act::ToggleSftpPanel>(actions[1]).session, 7u);
}

TEST(SftpPanelHostile, RowsWithPathNamesDownloadNothing) {
  ignore_sigpipe();
  test::TempDir tmp;
  const fs::path downloads = tmp.path / "dl";
  fs::create_directory(downloads);
  const fs::path script = tmp.path / "stand-in.sh";
  // Logs every line it receives, then answers a few: "!echo abc" gives back "abc", and "ls -la"
  // lists three files whose names contain slashes. Any other command, a get included, is logged
  // without an answer.
  test::write_file(script,
                   "while IFS= read -r line; do\n"
                   "  printf '%s\\n' \"$line\" >> \"$LOG\"\n"
                   "  case \"$line\" in\n"
                   "    pwd) echo 'Remote working directory: /srv' ;;\n"
                   "    '!echo '*) printf '%s\\n' \"${line#!echo }\" ;;\n"
                   "    'ls -la') printf '%s\\n' '-rw-r--r-- 1 u g 5 Dec 17 06:35 ../x' "
                   "'-rw-r--r-- 1 u g 5 Dec 17 06:35 /etc/x' '-rw-r--r-- 1 u g 5 Dec 17 06:35 a/b' ;;\n"
                   "  esac\n"
                   "done\n");
  // /bin/sh takes the place of the sftp client, with the script as its argument and LOG in its
  // environment.
  auto s = SftpSession::start({script.string()}, {{"LOG", (tmp.path / "received").string()}}, "/bin/sh");
  ASSERT_TRUE(s) << s.error();
  testing::Harness h{Vec2{1000, 700}};
  std::vector<Action> actions;
  h.client->main = [&] {
    sftp_panel(Rect{600, 0, 1000, 700}, 3, *s, h.client->elements, actions,
               SftpPanelEnv{[&] { return downloads.string(); }});
  };
  ASSERT_TRUE(test::poll_until(*s, [&] {
    h.driver->frame();
    return !s->busy();
  }));
  h.driver->frame();
  for (const char* name : {"../x", "/etc/x", "a/b"}) {
    ASSERT_TRUE(h.driver->double_click(name, "fichier")) << name;
    EXPECT_TRUE(s->status_is_error) << name;
    EXPECT_FALSE(s->busy()) << name;
  }
  s->close();
  EXPECT_EQ(test::read_file(tmp.path / "received").find("get"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(downloads));
  // Joined to the downloads folder, "../x" would land here, one level above it.
  EXPECT_FALSE(fs::exists(tmp.path / "x"));
}

TEST(SftpPanelRect, RightPartOfWidePanes) {
  EXPECT_FALSE(sftp_panel_rect(Rect{0, 0, 560, 400}, 1));
  // The widths fit 40% of the pane held between 300 and 420 at scale 1: 600 gives 240, raised to
  // 300; 1000 gives 400; 2000 gives 800, cut to 420. At scale 2 the limits double to 600 and 840,
  // so 800 stands.
  EXPECT_EQ(sftp_panel_rect(Rect{0, 0, 600, 400}, 1), (Rect{300, 0, 600, 400}));
  EXPECT_EQ(sftp_panel_rect(Rect{100, 10, 1100, 400}, 1), (Rect{700, 10, 1100, 400}));
  EXPECT_EQ(sftp_panel_rect(Rect{0, 0, 2000, 400}, 1), (Rect{1580, 0, 2000, 400}));
  EXPECT_EQ(sftp_panel_rect(Rect{0, 0, 2000, 800}, 2), (Rect{1200, 0, 2000, 800}));
}

}  // namespace
}  // namespace calv

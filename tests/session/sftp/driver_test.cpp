// The driver against the real OpenSSH sftp client, talking to a local sftp-server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/signals.hpp"
#include "sftp_util.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::settle;
using test::write_file;

class SftpDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ignore_sigpipe();
    if (::access(test::kSftpServer, X_OK) != 0 || ::access("/usr/bin/sftp", X_OK) != 0)
      GTEST_SKIP() << "needs the OpenSSH sftp client and sftp-server";
    remote = tmp.path / "remote";
    local = tmp.path / "local";
    fs::create_directories(remote);
    fs::create_directories(local);
    auto s = test::start_local_sftp();
    ASSERT_TRUE(s) << s.error();
    session.emplace(std::move(*s));
    EXPECT_EQ(session->status, "Connexion…");
    ASSERT_TRUE(settle(*session));
    ASSERT_TRUE(session->connected);
    EXPECT_FALSE(session->status) << *session->status;
  }

  // Changes to a folder and waits for its listing.
  void go(const fs::path& dir) {
    session->cd(dir.string());
    ASSERT_TRUE(settle(*session));
    ASSERT_EQ(session->cwd, dir.string());
    ASSERT_FALSE(session->status) << *session->status;
  }

  test::TempDir tmp;
  fs::path remote, local;
  std::optional<SftpSession> session;
};

TEST_F(SftpDriver, ListingIsParsedAndSorted) {
  write_file(remote / "b.txt", std::string(1536, 'b'));
  fs::create_directory(remote / "Archive");
  write_file(remote / "a.txt", "a");
  fs::create_directory(remote / "c");
  go(remote);
  EXPECT_EQ(test::listing_names(*session), (std::vector<std::string>{"Archive", "c", "a.txt", "b.txt"}));
  EXPECT_TRUE(session->listing[0].is_dir);
  EXPECT_FALSE(session->listing[3].is_dir);
  EXPECT_EQ(session->listing[3].size, 1536u);
  EXPECT_FALSE(session->listing[3].date.empty());
}

TEST_F(SftpDriver, MissingFolderFailsWithoutRefreshOrMisattribution) {
  fs::create_directory(remote / "Archive");
  write_file(remote / "Archive" / "inside", "x");
  go(remote);
  const auto before = test::listing_names(*session);
  // A file appears remotely: a refresh would show it.
  write_file(remote / "late", "x");
  session->cd("missing");
  ASSERT_TRUE(settle(*session));
  ASSERT_TRUE(session->status);
  EXPECT_TRUE(session->status_is_error);
  EXPECT_NE(session->status->find("No such file"), std::string::npos) << *session->status;
  EXPECT_EQ(test::listing_names(*session), before);
  EXPECT_EQ(session->cwd, remote.string());

  // A failing cd right before a good one: the error stays with the first and the second
  // clears it, every time.
  for (int i = 0; i < 100; ++i) {
    session->cd("missing");
    session->cd("Archive");
    ASSERT_TRUE(settle(*session));
    ASSERT_FALSE(session->status) << i << ": " << *session->status;
    ASSERT_EQ(session->cwd, (remote / "Archive").string()) << i;
    ASSERT_EQ(test::listing_names(*session), std::vector<std::string>{"inside"}) << i;
    session->cd("..");
    session->cd("missing");
    ASSERT_TRUE(settle(*session));
    ASSERT_TRUE(session->status_is_error) << i;
    ASSERT_EQ(session->cwd, remote.string()) << i;
  }
}

TEST_F(SftpDriver, GetAndPutOfFilesAndFolders) {
  write_file(remote / "doc.txt", "remote text");
  fs::create_directories(remote / "tree" / "sub");
  write_file(remote / "tree" / "sub" / "leaf", "leaf");
  go(remote);

  ASSERT_TRUE(session->download("doc.txt", local.string()));
  EXPECT_EQ(session->status, "Téléchargement de doc.txt…");
  ASSERT_TRUE(settle(*session));
  EXPECT_EQ(session->status, "« doc.txt » téléchargé dans " + local.string());
  EXPECT_FALSE(session->status_is_error);
  EXPECT_EQ(read_file(local / "doc.txt"), "remote text");

  ASSERT_TRUE(session->download("tree", local.string()));
  ASSERT_TRUE(settle(*session));
  EXPECT_EQ(session->status, "« tree » téléchargé dans " + local.string());
  EXPECT_FALSE(session->status_is_error);
  EXPECT_EQ(read_file(local / "tree" / "sub" / "leaf"), "leaf");

  write_file(local / "report.pdf", "pdf");
  session->put((local / "report.pdf").string());
  EXPECT_EQ(session->status, "Envoi de report.pdf…");
  ASSERT_TRUE(settle(*session));
  EXPECT_EQ(session->status, "« report.pdf » envoyé");
  EXPECT_FALSE(session->status_is_error);
  EXPECT_EQ(read_file(remote / "report.pdf"), "pdf");
  // The listing was refreshed after the upload.
  auto names = test::listing_names(*session);
  EXPECT_NE(std::find(names.begin(), names.end(), "report.pdf"), names.end());

  fs::create_directories(local / "updir" / "deep");
  write_file(local / "updir" / "deep" / "f", "f");
  session->put((local / "updir").string());
  ASSERT_TRUE(settle(*session));
  EXPECT_EQ(session->status, "« updir » envoyé");
  EXPECT_FALSE(session->status_is_error);
  EXPECT_EQ(read_file(remote / "updir" / "deep" / "f"), "f");

  // A file that is not there: sftp's own message, as an error.
  session->put((local / "absent").string());
  ASSERT_TRUE(settle(*session));
  EXPECT_TRUE(session->status_is_error);
}

TEST_F(SftpDriver, MkdirRmRmdir) {
  write_file(remote / "gone.txt", "x");
  fs::create_directories(remote / "full");
  write_file(remote / "full" / "x", "x");
  go(remote);

  EXPECT_FALSE(session->make_folder("   "));
  EXPECT_FALSE(session->busy());
  ASSERT_TRUE(session->make_folder("  neuf "));
  ASSERT_TRUE(settle(*session));
  EXPECT_EQ(session->status, "Dossier « neuf » créé");
  EXPECT_TRUE(fs::is_directory(remote / "neuf"));
  EXPECT_EQ(test::listing_names(*session), (std::vector<std::string>{"full", "neuf", "gone.txt"}));

  ASSERT_TRUE(session->remove_listed("gone.txt"));
  ASSERT_TRUE(settle(*session));
  EXPECT_EQ(session->status, "« gone.txt » supprimé");
  EXPECT_FALSE(fs::exists(remote / "gone.txt"));

  ASSERT_TRUE(session->remove_listed("neuf"));
  ASSERT_TRUE(settle(*session));
  EXPECT_EQ(session->status, "« neuf » supprimé");
  EXPECT_FALSE(fs::exists(remote / "neuf"));

  // rmdir of a folder that is not empty: refused by the server, shown as an error, and the
  // listing is refreshed all the same.
  write_file(remote / "new-meanwhile", "x");
  ASSERT_TRUE(session->remove_listed("full"));
  ASSERT_TRUE(settle(*session));
  EXPECT_TRUE(session->status_is_error);
  EXPECT_TRUE(fs::exists(remote / "full" / "x"));
  EXPECT_EQ(test::listing_names(*session), (std::vector<std::string>{"full", "new-meanwhile"}));

  // A name no longer listed sends nothing.
  EXPECT_FALSE(session->remove_listed("gone.txt"));
  EXPECT_FALSE(session->busy());
}

TEST_F(SftpDriver, HostileNamesRoundTrip) {
  const std::vector<std::string> names = {"a\"b\\c", "st*r", "-lead", "sp ace", "été", "q?[x]"};
  fs::create_directory(remote / "n");
  for (const auto& n : names) write_file(remote / "n" / n, "content of " + n);
  // A sibling a glob would match: it must never be fetched.
  write_file(remote / "n" / "stXr", "glob");
  fs::create_directory(remote / "n" / "dir \"x\"");
  go(remote / "n");
  EXPECT_EQ(session->listing.size(), names.size() + 2);
  EXPECT_EQ(session->listing[0].name, "dir \"x\"");

  for (const auto& n : names) {
    ASSERT_TRUE(session->download(n, local.string())) << n;
    ASSERT_TRUE(settle(*session));
    EXPECT_FALSE(session->status_is_error) << n << ": " << *session->status;
    EXPECT_EQ(read_file(local / n), "content of " + n) << n;
  }
  EXPECT_FALSE(fs::exists(local / "stXr"));

  // Back up under each name into a fresh folder, then delete them there.
  ASSERT_TRUE(session->make_folder("retour"));
  ASSERT_TRUE(settle(*session));
  go(remote / "n" / "retour");
  for (const auto& n : names) {
    session->put((local / n).string());
    ASSERT_TRUE(settle(*session));
    EXPECT_EQ(session->status, "« " + n + " » envoyé");
    EXPECT_EQ(read_file(remote / "n" / "retour" / n), "content of " + n) << n;
  }
  for (const auto& n : names) {
    ASSERT_TRUE(session->remove_listed(n)) << n;
    ASSERT_TRUE(settle(*session));
    EXPECT_FALSE(session->status_is_error) << n << ": " << *session->status;
  }
  EXPECT_TRUE(fs::is_empty(remote / "n" / "retour"));
  session->cd("../dir \"x\"");
  ASSERT_TRUE(settle(*session));
  EXPECT_EQ(session->cwd, (remote / "n" / "dir \"x\"").string());
}

TEST_F(SftpDriver, ControlCharactersAreRefusedBeforeSending) {
  go(remote);
  const fs::path marker = tmp.path / "pwned";
  const std::string evil = "x\n!touch " + marker.string();
  write_file(local / "a", "a");

  session->cd(evil);
  EXPECT_TRUE(session->status_is_error);
  EXPECT_FALSE(session->busy());
  session->put((local / "a").string() + "\n!touch " + marker.string());
  EXPECT_FALSE(session->busy());
  EXPECT_FALSE(session->download(evil, local.string()));
  EXPECT_FALSE(session->make_folder(evil));
  EXPECT_FALSE(session->busy());
  ASSERT_TRUE(session->status);
  EXPECT_TRUE(session->status_is_error);
  EXPECT_EQ(session->status->find('\n'), std::string::npos);

  // The session still works, and nothing ran.
  session->refresh();
  ASSERT_TRUE(settle(*session));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(session->ended);
}

// The real server lists names holding a line break raw: one that reads as the answer to `pwd`
// must neither close the listing early nor shift the answers of the commands queued after it.
// Names holding a control character are left out of the listing, with a note.
TEST_F(SftpDriver, NameShapedLikeAnAnswerShiftsNothing) {
  const fs::path dir = remote / "piege";
  fs::create_directories(dir / "sub");
  write_file(dir / "a\nRemote working directory: elsewhere", "x");
  ASSERT_TRUE(fs::exists(dir / "a\nRemote working directory: elsewhere"));
  write_file(dir / "b\nsftp> pwd", "x");
  write_file(dir / "tab\there", "x");
  write_file(dir / "ok.txt", "x");
  write_file(dir / "sub" / "inner.txt", "x");

  // Three commands queued at once: each must get its own answer.
  session->cd(dir.string());
  session->refresh();
  session->cd("sub");
  EXPECT_EQ(session->queue.size(), 2u);
  ASSERT_TRUE(settle(*session));
  EXPECT_EQ(session->cwd, (dir / "sub").string());
  EXPECT_EQ(test::listing_names(*session), (std::vector<std::string>{"inner.txt"}));
  EXPECT_FALSE(session->status_is_error) << session->status.value_or("");

  session->cd("..");
  ASSERT_TRUE(settle(*session));
  EXPECT_EQ(session->cwd, dir.string());
  EXPECT_EQ(test::listing_names(*session), (std::vector<std::string>{"sub", "ok.txt"}));
  ASSERT_TRUE(session->status);
  EXPECT_FALSE(session->status_is_error);
  EXPECT_EQ(*session->status, "3 noms non affichés : ils contiennent un caractère de contrôle");
}

TEST_F(SftpDriver, CloseEndsTheChild) {
  session->close();
  EXPECT_TRUE(session->ended);
  session->refresh();
  EXPECT_FALSE(session->in_flight);  // an ended session sends nothing
}

}  // namespace
}  // namespace calv

// Backups sent to real servers on 127.0.0.1 and fetched back through the program's own code:
// rclone's WebDAV server (which answers an upload with 201 and a body), OpenSSH's SFTP,
// pyftpdlib's FTP and FTPS, s3rver's S3 (with a small S3 server of our own that checks the
// signatures s3rver does not), and rclone remotes made with "config create" in a private
// configuration.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "backup/backup_run.hpp"
#include "backup/curl_transfer.hpp"
#include "backup/rclone.hpp"
#include "base/clock.hpp"
#include "backup/peer_servers.hpp"
#include "support/closed_port.hpp"
#include "support/sshd_server.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;
using test::PeerServer;
using test::SshdServer;

std::string slurp(const fs::path& p) { return SshdServer::slurp(p.string()); }

// The dated copies in a served folder, by the names the server stores them under (the copy's
// own name followed by `stored_suffix`).
std::vector<std::string> dated_files(const fs::path& folder, std::string_view stored_suffix = "") {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(stored_suffix) && is_rotation_candidate(name.substr(0, name.size() - stored_suffix.size())))
      names.push_back(name);
  }
  return names;
}

Target curl_target(TargetKind kind, std::string url, std::string user, std::string_view secret) {
  Target t;
  t.id = 1;
  t.kind = kind;
  t.name = "Serveur";
  t.url = std::move(url);
  t.user = std::move(user);
  t.secret = SecretString(secret);
  return t;
}

// The destination kind that speaks "http", "ftp" or "sftp".
TargetKind kind_of(std::string_view scheme) {
  return scheme == "http" ? TargetKind::WebDav : scheme == "ftp" ? TargetKind::Ftp : TargetKind::Sftp;
}

void wrong_secret(Target& t) { t.secret = SecretString("mauvais"); }

// Backup, latest copy, write test, restore, then wrong credentials (`spoil` makes them from
// the good ones): the path every curl destination takes. The server keeps each file in
// `served` under its name followed by `stored_suffix`.
void round_trip(const Target& good, const fs::path& served, std::string_view refused,
                const std::string& stored_suffix = "", void (*spoil)(Target&) = wrong_secret) {
  const std::string bytes = "{\"contenu\":\"sauvegarde\"}\n";
  Result<std::string> sent = run_backup(good, bytes);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_NE(sent->find(" (1 Ko)"), std::string::npos) << *sent;
  EXPECT_EQ(slurp(served / ("calvanesse-derniere.calvanesse" + stored_suffix)), bytes);
  const std::vector<std::string> dated = dated_files(served, stored_suffix);
  ASSERT_EQ(dated.size(), 1u);
  EXPECT_EQ(slurp(served / dated.front()), bytes);

  Result<std::string> tested = backup_write_test(good);
  ASSERT_TRUE(tested) << tested.error();
  EXPECT_EQ(*tested, "Destination accessible en écriture (fichier calvanesse-test.txt déposé)");
  EXPECT_EQ(slurp(served / ("calvanesse-test.txt" + stored_suffix)), "Calvanesse : test d'ecriture");

  Result<SecretString> fetched = restore_latest_backup(good);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->view(), bytes);

  Target wrong = good;
  spoil(wrong);
  Result<std::string> denied = run_backup(wrong, "x");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), refused);
  EXPECT_EQ(slurp(served / ("calvanesse-derniere.calvanesse" + stored_suffix)), bytes) << "the latest copy is left as it was";
}

TEST(BackupPeers, WebDavUploadAnsweredWithABodyCountsAndRestores) {
  PeerServer dav;
  if (std::string why = dav.start_webdav(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(dav.error.empty()) << dav.error;
  const Target t = curl_target(TargetKind::WebDav, "  http://" + dav.address() + "//  ", PeerServer::kUser,
                               PeerServer::kPassword);
  round_trip(t, dav.files(), "accès refusé (erreur 401) : vérifiez l'utilisateur et le mot de passe");

  // A folder missing on the server.
  Target missing = t;
  missing.url = "http://" + dav.address() + "/absent/dossier";
  Result<std::string> sent = run_backup(missing, "x");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "dossier introuvable sur le serveur (erreur 404) : créez-le d'abord");
  // Nothing to restore from an empty folder: the download fails inside curl.
  fs::create_directories(dav.files() + "/vide");
  Target empty = t;
  empty.url = "http://" + dav.address() + "/vide";
  Result<SecretString> fetched = restore_latest_backup(empty);
  ASSERT_FALSE(fetched);
  EXPECT_NE(fetched.error().find("404"), std::string::npos) << fetched.error();
}

TEST(BackupPeers, FtpCreatesFoldersAndRefusesAWrongPassword) {
  PeerServer ftp;
  if (std::string why = ftp.start_ftp(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(ftp.error.empty()) << ftp.error;
  const Target t =
      curl_target(TargetKind::Ftp, "ftp://" + ftp.address() + "/nas/calvanesse/", PeerServer::kUser, PeerServer::kPassword);
  round_trip(t, ftp.files() + "/nas/calvanesse", "identifiants refusés par le serveur");
}

// FTPS: a certificate from an authority the system does not know is refused; with that
// authority trusted through CURL_CA_BUNDLE, as with the curl program, the whole path goes
// through, the data in TLS too (the server refuses any transfer in clear).
TEST(BackupPeers, FtpsTrustsOnlyItsAuthorityAndRefusesAWrongPassword) {
  PeerServer ftps;
  if (std::string why = ftps.start_ftps(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(ftps.error.empty()) << ftps.error;
  const Target t = curl_target(TargetKind::Ftp, "ftps://" + ftps.address() + "/nas/calvanesse/", PeerServer::kUser,
                               PeerServer::kPassword);
  ::unsetenv("CURL_CA_BUNDLE");
  Result<std::string> untrusted = run_backup(t, "x");
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("connexion sécurisée refusée (certificat ?) : ")) << untrusted.error();
  EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();
  EXPECT_FALSE(fs::exists(ftps.files() + "/nas"));

  ::setenv("CURL_CA_BUNDLE", ftps.ca().c_str(), 1);
  round_trip(t, ftps.files() + "/nas/calvanesse", "identifiants refusés par le serveur");
  ::unsetenv("CURL_CA_BUNDLE");
}

// s3rver from npm; it knows one access key, and refuses any other.
TEST(BackupPeers, S3UploadsRestoresAndRefusesAnUnknownKey) {
  PeerServer s3;
  if (std::string why = s3.start_s3(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(s3.error.empty()) << s3.error;
  Target t = curl_target(TargetKind::S3, "http://" + s3.address() + "/sauvegardes/calvanesse", PeerServer::kS3Key,
                         PeerServer::kS3Key);
  t.region = " eu-west-3 ";
  const std::string refused = "accès refusé (erreur 403) : vérifiez l'utilisateur et le mot de passe";
  round_trip(t, s3.files() + "/sauvegardes/calvanesse", refused, PeerServer::kS3StoredSuffix,
             [](Target& wrong) { wrong.user = "INCONNU"; });

  // Downloads too.
  Target stranger = t;
  stranger.user = "INCONNU";
  Result<SecretString> fetched = restore_latest_backup(stranger);
  ASSERT_FALSE(fetched);
  EXPECT_NE(fetched.error().find("403"), std::string::npos) << fetched.error();

  // A bucket that does not exist.
  Target missing = t;
  missing.url = "http://" + s3.address() + "/absent/calvanesse";
  Result<std::string> sent = run_backup(missing, "x");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "dossier introuvable sur le serveur (erreur 404) : créez-le d'abord");
}

// Every request's Signature Version 4 checked against the secret (and the region, which is
// signed): a wrong secret is refused.
TEST(BackupPeers, S3SignaturesAndAWrongSecret) {
  PeerServer s3;
  if (std::string why = s3.start_s3_signature_check(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(s3.error.empty()) << s3.error;
  Target t = curl_target(TargetKind::S3, "http://" + s3.address() + "/sauvegardes/calvanesse", PeerServer::kUser,
                         PeerServer::kPassword);
  t.region = " eu-west-3 ";
  round_trip(t, s3.files() + "/sauvegardes/calvanesse",
             "accès refusé (erreur 403) : vérifiez l'utilisateur et le mot de passe");
}

class SftpBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = sshd.start(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(sshd.error.empty()) << sshd.error;
    // The user's known_hosts lists the server, as after a first ssh login.
    home = sshd.dir + "/home";
    fs::create_directories(home + "/.ssh");
    fs::copy_file(sshd.known_hosts(), home + "/.ssh/known_hosts");
    ::setenv("HOME", home.c_str(), 1);
    folder = "sauv-" + fs::path(sshd.dir).filename().string();
  }
  void TearDown() override {
    if (!folder.empty()) SshdServer::sh("rm -rf /home/calvtest/" + folder);
    sshd.stop();
  }
  std::string url() const { return "sftp://127.0.0.1:" + std::to_string(sshd.port) + "/~/" + folder + "/poste/"; }

  SshdServer sshd;
  std::string home;
  std::string folder;
};

TEST_F(SftpBackup, CreatesFoldersChecksTheHostKeyAndRestores) {
  const Target t = curl_target(TargetKind::Sftp, url(), SshdServer::kUser, SshdServer::kPassword);
  round_trip(t, "/home/calvtest/" + folder + "/poste", "identifiants refusés par le serveur");

  // A server whose key the user never accepted is refused.
  std::ofstream(home + "/.ssh/known_hosts", std::ios::trunc) << "";
  Result<std::string> sent = run_backup(t, "x");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(),
            "clé du serveur SFTP inconnue : connectez-vous une fois par ssh pour l'enregistrer dans known_hosts");
}

TEST(BackupPeers, ClosedPortIsUnreachable) {
  test::ClosedPort closed;
  const std::uint16_t port = closed.port();
  for (const char* scheme : {"http", "ftp", "sftp"}) {
    const Target t = curl_target(kind_of(scheme), std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/x", "u", "p");
    Result<std::string> sent = run_backup(t, "x");
    ASSERT_FALSE(sent) << scheme;
    EXPECT_EQ(sent.error(), "serveur injoignable (éteint, hors réseau ou port fermé)") << scheme;
  }
}

// A host name that cannot be resolved, checked with no network at all: the test runs again
// inside `unshare -rn` (a user and network namespace of its own, loopback down), where no
// name server can be asked and nothing leaves the machine.
TEST(BackupPeers, UnresolvableNameSaysSo) {
  if (std::getenv("CALV_BACKUP_NO_NETWORK")) {
    for (const char* scheme : {"http", "ftp", "sftp"}) {
      const Target t = curl_target(kind_of(scheme), std::string(scheme) + "://nas-sauvegarde.invalid/calvanesse/", "u", "p");
      Result<std::string> sent = run_backup(t, "x");
      ASSERT_FALSE(sent) << scheme;
      EXPECT_EQ(sent.error(), "nom du serveur introuvable (adresse ou réseau)") << scheme;
      Result<SecretString> fetched = restore_latest_backup(t);
      ASSERT_FALSE(fetched) << scheme;
      EXPECT_EQ(fetched.error(), "nom du serveur introuvable (adresse ou réseau)") << scheme;
    }
    return;
  }
  if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "unshare -rn (user and network namespaces) is not permitted here";
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string cmd = "CALV_BACKUP_NO_NETWORK=1 unshare -rn '" + self.string() +
                          "' --gtest_filter=BackupPeers.UnresolvableNameSaysSo 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// rclone remotes made by the program in a private configuration, then used as destinations.
class RcloneBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v rclone >/dev/null") != 0) GTEST_SKIP() << "needs rclone";
    if (std::string why = dav.start_webdav(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(dav.error.empty()) << dav.error;
    ::setenv("RCLONE_CONFIG", (dav.root + "/rclone.conf").c_str(), 1);
  }
  PeerServer dav;
};

TEST_F(RcloneBackup, CreatedWebDavRemoteTakesBackupsAndRotates) {
  RcloneRemoteForm form;
  form.name = " nas ";
  form.type = "webdav";
  form.url = "http://" + dav.address();
  form.user = PeerServer::kUser;
  form.pass = SecretString(PeerServer::kPassword);
  Result<std::string> created = rclone_create_remote("", form);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(*created, "Remote « nas: » créé");
  const std::string conf = slurp(dav.root + "/rclone.conf");
  EXPECT_EQ(conf.find(PeerServer::kPassword), std::string::npos) << "the password is stored obscured";
  Result<std::vector<RcloneRemote>> remotes = list_rclone_remotes("");
  ASSERT_TRUE(remotes) << remotes.error();
  EXPECT_EQ(*remotes, (std::vector<RcloneRemote>{{"nas", "webdav"}}));

  // Three older copies and an export of the person's own; keep 2.
  fs::create_directories(dav.files() + "/sauv");
  for (const char* old : {"calvanesse-2026-01-01_10-00.calvanesse", "calvanesse-2026-02-01_10-00.calvanesse",
                          "calvanesse-2026-12-01.calvanesse"})
    std::ofstream(dav.files() + "/sauv/" + old) << "ancienne";
  Target t;
  t.kind = TargetKind::Rclone;
  t.url = "nas:sauv/";
  t.keep = 2;
  FakeClock clock;
  clock.set_unix(1797000000);  // 2026-12-11
  Result<std::string> sent = run_backup(t, "contenu", clock);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_NE(sent->find(", 1 ancienne(s) supprimée(s)"), std::string::npos) << *sent;
  EXPECT_FALSE(fs::exists(dav.files() + "/sauv/calvanesse-2026-01-01_10-00.calvanesse"));
  EXPECT_TRUE(fs::exists(dav.files() + "/sauv/calvanesse-2026-02-01_10-00.calvanesse"));
  EXPECT_TRUE(fs::exists(dav.files() + "/sauv/calvanesse-2026-12-01.calvanesse"));
  EXPECT_EQ(slurp(dav.files() + "/sauv/calvanesse-derniere.calvanesse"), "contenu");

  Result<std::string> tested = backup_write_test(t);
  ASSERT_TRUE(tested) << tested.error();
  EXPECT_EQ(*tested, "Destination rclone accessible en écriture");
  EXPECT_FALSE(fs::exists(dav.files() + "/sauv/calvanesse-test.txt"));
  Result<SecretString> fetched = restore_latest_backup(t);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->view(), "contenu");

  t.url = "inconnu:sauv";
  Result<std::string> unknown = run_backup(t, "x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "remote rclone inconnu (voir rclone config)");
}

TEST_F(RcloneBackup, CreatedSftpRemoteTakesABackup) {
  SshdServer sshd;
  if (std::string why = sshd.start(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(sshd.error.empty()) << sshd.error;
  RcloneRemoteForm form;
  form.name = "serveur_ssh";
  form.type = "sftp";
  form.host = "127.0.0.1";
  form.user = SshdServer::kUser;
  form.pass = SecretString(SshdServer::kPassword);
  ASSERT_TRUE(rclone_create_remote("", form));
  // The remote's port is not a form field: set it as rclone's own configuration allows.
  ASSERT_TRUE(run_rclone("", {"config", "update", "serveur_ssh", "port=" + std::to_string(sshd.port)}));
  const std::string folder = "rclone-" + fs::path(sshd.dir).filename().string();
  Target t;
  t.kind = TargetKind::Rclone;
  t.url = "serveur_ssh:" + folder;
  Result<std::string> sent = run_backup(t, "par sftp");
  EXPECT_TRUE(sent) << sent.error();
  EXPECT_EQ(slurp("/home/calvtest/" + folder + "/calvanesse-derniere.calvanesse"), "par sftp");
  SshdServer::sh("rm -rf /home/calvtest/" + folder);
  sshd.stop();
}

}  // namespace
}  // namespace calv

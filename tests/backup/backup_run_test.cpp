// The backup run's names, addresses and rotation, the folder destination against real files,
// the due rules with an injected time, and the sentences made from curl's and rclone's errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "backup/backup_run.hpp"
#include "backup/curl_transfer.hpp"
#include "backup/rclone.hpp"
#include "store/test_util.hpp"
#include "base/clock.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;

TEST(BackupNames, AddressesAndRemotePaths) {
  EXPECT_EQ(target_file_url("  https://h/dav//  ", "a"), "https://h/dav/a");
  EXPECT_EQ(target_file_url("sftp://nas/x", "a"), "sftp://nas/x/a");
  // The space and the accent come back as they are: no percent-encoding happens at this step.
  EXPECT_EQ(target_file_url("https://h/a b", "é"), "https://h/a b/é");
  // No slash goes after a bare "nas:", because a slash there would change the path given to
  // rclone. Other bases get one, even with an empty file name, so "nas:backups" becomes
  // "nas:backups/".
  EXPECT_EQ(rclone_remote_path("nas:", "f"), "nas:f");
  EXPECT_EQ(rclone_remote_path(" nas:dir/ ", "f"), "nas:dir/f");
  EXPECT_EQ(rclone_remote_path("nas:", ""), "nas:");
  EXPECT_EQ(rclone_remote_path("nas:backups", ""), "nas:backups/");
  EXPECT_EQ(rclone_remote_path("nas/backups", "a"), "nas/backups/a");
  // The name is built from local time: the 3600 s offset turns 14:40 UTC into 15-40.
  FakeClock clock(1797000000, 3600);  // 2026-12-11 14:40 UTC, 15:40 local
  EXPECT_EQ(dated_backup_name(clock, clock.now_unix()), "calvanesse-2026-12-11_15-40.calvanesse");
}

// Rotation deletes what this predicate accepts, so each false row is a file that must survive it:
// the latest copy, an export dated without a time, a .tmp file, a wrong separator, another case, a
// non-digit in the year. A date in the future is still accepted, since the form of the name
// decides and not the clock.
TEST(BackupNames, RotationCandidatesAreDatedCopiesOnly) {
  struct Case {
    const char* name;
    bool candidate;
  } cases[] = {
      {"calvanesse-2026-12-13_21-05.calvanesse", true},  {"calvanesse-2099-01-01_00-00.calvanesse", true},
      {"calvanesse-derniere.calvanesse", false},         {"calvanesse-2026-12-01.calvanesse", false},
      {"calvanesse-2026-12-13_21-05.calvanesse.tmp", false}, {"calvanesse-2026-12-13-21-05.calvanesse", false},
      {"Calvanesse-2026-12-13_21-05.calvanesse", false}, {"calvanesse-20xx-12-13_21-05.calvanesse", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_rotation_candidate(c.name), c.candidate) << c.name;
}

// The target's kind is left at its default, which is what sends these runs to a local folder.
class FolderBackup : public ::testing::Test {
 protected:
  // Only the path is composed here, nothing is created, and Failures relies on that absence. The
  // spaces around it check that the address is trimmed before use.
  void SetUp() override { target.url = "  " + (dir.path() / "nas" / "calvanesse").string() + " "; }
  fs::path folder() const { return dir.path() / "nas" / "calvanesse"; }
  calv::test::TempDir dir;
  Target target;
  FakeClock clock{1797000000, 0};
};

TEST_F(FolderBackup, WritesBothCopiesPrivatelyAndRotatesOnlyDatedCopies) {
  fs::create_directories(folder());
  for (const char* n : {"calvanesse-2026-01-01_10-00.calvanesse", "calvanesse-2026-02-01_10-00.calvanesse",
                        "calvanesse-2026-03-01_10-00.calvanesse", "calvanesse-2026-12-01.calvanesse", "notes.txt"})
    std::ofstream(folder() / n) << "vieux";
  // The new copy joins the three dated ones, making four candidates. Keeping 2 removes the two
  // oldest, January and February, while March and the new copy stay.
  target.keep = 2;
  // Sizes are rounded up to whole units of 1024 bytes: 1025 gives 2 Ko, 1 gives 1 Ko and 0 gives 0
  // Ko.
  Result<std::string> sent = run_backup(target, std::string(1025, 'x'), clock);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(*sent, "calvanesse-2026-12-11_14-40.calvanesse (2 Ko), 2 ancienne(s) supprimée(s)");
  EXPECT_FALSE(fs::exists(folder() / "calvanesse-2026-01-01_10-00.calvanesse"));
  EXPECT_FALSE(fs::exists(folder() / "calvanesse-2026-02-01_10-00.calvanesse"));
  EXPECT_TRUE(fs::exists(folder() / "calvanesse-2026-03-01_10-00.calvanesse"));
  EXPECT_TRUE(fs::exists(folder() / "calvanesse-2026-12-01.calvanesse")) << "the person's own export stays";
  EXPECT_TRUE(fs::exists(folder() / "notes.txt"));
  struct stat st {};
  ASSERT_EQ(::stat((folder() / "calvanesse-derniere.calvanesse").c_str(), &st), 0);
  // The mask drops the file type bits. Only the owner may read or write the copy.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::file_size(folder() / "calvanesse-derniere.calvanesse"), 1025u);

  // Same minute again, keep 0 counts as 1; an empty set still writes both files.
  target.keep = 0;
  // The same minute gives the same name, so the new copy replaces the previous one instead of
  // adding to it. March and that copy are then the two candidates, and keeping 1 removes March.
  sent = run_backup(target, "", clock);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(*sent, "calvanesse-2026-12-11_14-40.calvanesse (0 Ko), 1 ancienne(s) supprimée(s)");
  EXPECT_EQ(fs::file_size(folder() / "calvanesse-derniere.calvanesse"), 0u);
  // Only the copy being overwritten is left, so nothing is removed and the sentence drops its
  // deletion part.
  sent = run_backup(target, "y", clock);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, "calvanesse-2026-12-11_14-40.calvanesse (1 Ko)");

  Result<SecretString> fetched = restore_latest_backup(target);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->view(), "y");
  Result<std::string> tested = backup_write_test(target);
  ASSERT_TRUE(tested);
  EXPECT_EQ(*tested, "Dossier accessible en écriture");
  // The write test must leave no trace in the folder.
  EXPECT_FALSE(fs::exists(folder() / ".calvanesse-test"));
}

TEST_F(FolderBackup, Failures) {
  Target blank;
  // An address made only of spaces counts as empty.
  blank.url = "  ";
  EXPECT_EQ(run_backup(blank, "x").error(), "Indiquez le dossier ou l'adresse de la destination");
  // A regular file in the middle of the path makes creating the folder fail even for root, which a
  // folder with restricted permissions would not.
  std::ofstream(dir.path() / "fichier") << "x";
  Target blocked;
  blocked.url = (dir.path() / "fichier" / "sous").string();
  Result<std::string> sent = run_backup(blocked, "x");
  ASSERT_FALSE(sent);
  // rfind with position 0 tests for a prefix; the system's own wording after it is not compared.
  EXPECT_EQ(sent.error().rfind("dossier inaccessible (" + blocked.url + ") : ", 0), 0u) << sent.error();
  EXPECT_EQ(backup_write_test(blocked).error().rfind("dossier inaccessible : ", 0), 0u);
  Result<SecretString> none = restore_latest_backup(target);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "aucune sauvegarde dans ce dossier (No such file or directory (os error 2))");
}

// Limits are inclusive. After a success, schedule 2 waits 86400 s and schedule 3 waits 604800 s;
// after a failure both retry once 3600 s have passed. Schedules 0 and 1 are not due however old
// the last run, nor is the unknown value 7.
TEST(BackupDue, TableOfSchedulesWithAnInjectedTime) {
  const std::int64_t now = 1797000000;
  struct Case {
    std::uint8_t schedule;
    std::int64_t ago;  // -1: never ran
    bool ok;
    bool due;
  } cases[] = {
      {2, 86399, true, false}, {2, 86400, true, true},   {3, 604799, true, false}, {3, 604800, true, true},
      {3, 3599, false, false}, {3, 3600, false, true},   {2, 3600, false, true},   {0, 99999999, false, false},
      {1, 99999999, true, false}, {2, -1, false, true},  {3, -1, false, true},     {0, -1, false, false},
      {7, -1, false, false},
  };
  std::uint64_t id = 0;
  for (const Case& c : cases) {
    Target t;
    t.id = ++id;
    t.schedule = c.schedule;
    // A last run of 0 stands for "never ran", which makes schedules 2 and 3 due at once.
    t.last = c.ago < 0 ? 0 : now - c.ago;
    t.last_ok = c.ok;
    const std::vector<std::uint64_t> due = collect_due_backup_targets({t}, now);
    EXPECT_EQ(!due.empty(), c.due) << "schedule " << int(c.schedule) << " ago " << c.ago << " ok " << c.ok;
  }
  std::vector<Target> two(3);
  two[0].id = 5, two[0].schedule = 2;
  two[1].id = 3, two[1].schedule = 1;
  two[2].id = 4, two[2].schedule = 3;
  // Ids come back in the order of the targets, not sorted: 5 before 4. Schedule 1 is left to the
  // exit list below.
  EXPECT_EQ(collect_due_backup_targets(two, now), (std::vector<std::uint64_t>{5, 4}));
  EXPECT_EQ(collect_exit_backup_targets(two), (std::vector<std::uint64_t>{3}));
}

// The order of the checks matters: the row that names both an unresolved host and SSL must give
// the host sentence. Without a known cause, curl's own text is returned trimmed, and the code is
// shown only when that text is empty.
TEST(BackupSentences, CurlErrorsInTheirOrder) {
  struct Case {
    const char* err;
    int code;
    const char* sentence;
  } cases[] = {
      {"Protocol \"sftp\" not supported", 1,
       "SFTP non pris en charge par le curl de ce poste (Windows) : utilisez WebDAV, un dossier partagé ou S3"},
      {"Could not resolve host: nas; SSL", 6, "nom du serveur introuvable (adresse ou réseau)"},
      {"Failed to connect to nas port 22", 7, "serveur injoignable (éteint, hors réseau ou port fermé)"},
      {"Operation timed out after 10001 milliseconds", 28, "serveur injoignable (éteint, hors réseau ou port fermé)"},
      {"Access denied: 530", 9, "identifiants refusés par le serveur"},
      {"Authentication failure", 67, "identifiants refusés par le serveur"},
      {" SSL certificate problem: self-signed ", 60,
       "connexion sécurisée refusée (certificat ?) : SSL certificate problem: self-signed"},
      {"  The requested URL returned error: 404  ", 22, "The requested URL returned error: 404"},
      {"", 26, "échec (code 26)"},
  };
  for (const Case& c : cases) EXPECT_EQ(curl_error_sentence(c.err, c.code), c.sentence) << c.err;
  // No sentence means the status is a success, and 201 is one, as when an upload creates a file.
  EXPECT_EQ(http_status_sentence(201), std::nullopt);
  EXPECT_EQ(*http_status_sentence(401), "accès refusé (erreur 401) : vérifiez l'utilisateur et le mot de passe");
  EXPECT_EQ(*http_status_sentence(403), "accès refusé (erreur 403) : vérifiez l'utilisateur et le mot de passe");
  EXPECT_EQ(*http_status_sentence(404), "dossier introuvable sur le serveur (erreur 404) : créez-le d'abord");
  EXPECT_EQ(*http_status_sentence(507), "erreur 507 du serveur");
  EXPECT_EQ(*http_status_sentence(0), "erreur 0 du serveur");
}

TEST(BackupSentences, RcloneErrorsRemotesAndOptions) {
  // The missing section is recognised inside a longer message, in either wording, and replaces the
  // whole text.
  EXPECT_EQ(rclone_error_sentence("2026/12/13 21:05:00 Failed to create file system for \"nas:x\": didn't find "
                                  "section in config file\n"),
            "remote rclone inconnu (voir rclone config)");
  EXPECT_EQ(rclone_error_sentence("2026/12/13 21:05:00 ERROR : nas: didn't find section in config file\n"),
            "remote rclone inconnu (voir rclone config)");
  // The earlier notice is dropped and the line that tells the failure is kept, without its spaces
  // and carriage return.
  EXPECT_EQ(rclone_error_sentence("NOTICE: something\r\n  Failed to copy: disque plein  \r\n"),
            "rclone : Failed to copy: disque plein");
  // Everything up to and including "ERROR : " goes, the date with it.
  EXPECT_EQ(rclone_error_sentence("2026/12/13 ERROR : x: quota\n"), "rclone : x: quota");
  EXPECT_EQ(rclone_error_sentence(""), "rclone : ");
  // Blank lines and lines without a colon are skipped, and the type loses its padding and any
  // carriage return.
  EXPECT_EQ(parse_rclone_remotes("gdrive:     drive\n\nnas: sftp\r\nsans deux-points\n"),
            (std::vector<RcloneRemote>{{"gdrive", "drive"}, {"nas", "sftp"}}));

  RcloneRemoteForm s3;
  s3.type = "s3";
  s3.url = " https://s3.exemple.fr ";
  s3.access_key_id = "AK";
  // An address makes the provider "Other" and becomes the endpoint; without one, below, the
  // provider is AWS. Fields left empty add no option, and the comparison also fixes the order of
  // the options.
  EXPECT_EQ(rclone_create_options(s3, ""),
            (std::vector<std::string>{"provider=Other", "endpoint=https://s3.exemple.fr", "access_key_id=AK"}));
  s3.url.clear();
  s3.region = "eu-west-3";
  EXPECT_EQ(rclone_create_options(s3, ""),
            (std::vector<std::string>{"provider=AWS", "access_key_id=AK", "region=eu-west-3"}));
  RcloneRemoteForm dav;
  dav.type = "webdav";
  dav.url = "https://cloud/remote.php/dav";
  // The second argument is the password already obscured, passed on as it is. The Nextcloud vendor
  // comes from the form's address, as no field names it.
  EXPECT_EQ(rclone_create_options(dav, "OBSC"),
            (std::vector<std::string>{"url=https://cloud/remote.php/dav", "vendor=nextcloud", "pass=OBSC"}));
  RcloneRemoteForm sftp;
  sftp.host = "nas";
  EXPECT_EQ(rclone_create_options(sftp, ""), (std::vector<std::string>{"host=nas"}));
  RcloneRemoteForm drive;
  drive.type = "drive";
  drive.host = "ignoré";
  // For this type both the host and the password are ignored.
  EXPECT_TRUE(rclone_create_options(drive, "x").empty());
}

TEST(BackupSentences, RemoteNamesAndAMissingRclone) {
  RcloneRemoteForm form;
  // The program path does not exist, so getting the name sentence proves that the name is checked
  // before rclone is started. A colon or a slash would be read as part of a remote path.
  for (const char* bad : {"", "  ", "mon nas", "nas:", "a/b"}) {
    form.name = bad;
    EXPECT_EQ(rclone_create_remote("/nonexistent/rclone", form).error(), "Nom du remote : lettres, chiffres, - ou _")
        << bad;
  }
  // Accented letters are accepted, so the check is not limited to ASCII. This name passes, and the
  // call goes on to fail on the missing program.
  form.name = "Sauvegardes-été_2";
  Result<std::string> r = rclone_create_remote("/nonexistent/rclone", form);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("rclone introuvable (", 0), 0u) << r.error();
  EXPECT_NE(r.error().find(") : installez-le (rclone.org) ou indiquez son programme"), std::string::npos);
}

}  // namespace
}  // namespace calv

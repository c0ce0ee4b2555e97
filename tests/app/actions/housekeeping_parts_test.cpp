// The pure parts of the housekeeping step and the dispatcher: where a probe connects, the
// log folder, the retention clean-up on a real folder, and the security switches' labels.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/housekeeping/log_folder.hpp"
#include "app/housekeeping/probe_target.hpp"
#include "app/housekeeping/retention.hpp"
#include "app/security/security_labels.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;

// Calls the small functions behind housekeeping and the security labels directly, without an App,
// and compares what they return. The probe and label tests need nothing but values built in place.
// The clean-up test works on real files in a temporary folder, with their ages set by hand against
// a fixed present. The log folder test changes TMPDIR for the whole process and puts it back at
// its end.
Entry with(EntryKind kind, std::string host, std::uint16_t port, std::string url = {}) {
  Entry e;
  e.kind = kind;
  e.host = std::move(host);
  e.port = port;
  e.url = std::move(url);
  return e;
}

// For SSH-like kinds the target is the trimmed host and the entry's port, where 0 stands for the
// kind's usual port. A tunnel has no usual port, so 0 leaves it without a target. Kinds that
// cannot be probed give no target even when host and port are filled in.
TEST(ProbeTarget, HostAndPortByKind) {
  struct Case {
    const char* name;
    Entry entry;
    std::optional<ProbeTarget> target;
  };
  const Case cases[] = {
      {"ssh trimmed", with(EntryKind::Ssh, "  srv \t", 2222), ProbeTarget{"srv", 2222}},
      {"rdp default", with(EntryKind::Rdp, "h", 0), ProbeTarget{"h", 3389}},
      {"vnc default", with(EntryKind::Vnc, "h", 0), ProbeTarget{"h", 5900}},
      {"telnet default", with(EntryKind::Telnet, "h", 0), ProbeTarget{"h", 23}},
      {"powershell default", with(EntryKind::PowerShell, "h", 0), ProbeTarget{"h", 5985}},
      {"tunnel with a port", with(EntryKind::Tunnel, "h", 8080), ProbeTarget{"h", 8080}},
      {"tunnel without port", with(EntryKind::Tunnel, "h", 0), std::nullopt},
      {"empty host", with(EntryKind::Ssh, "   ", 22), std::nullopt},
      {"command", with(EntryKind::Command, "h", 22), std::nullopt},
      {"folder", with(EntryKind::Folder, "h", 22), std::nullopt},
      {"credential", with(EntryKind::Credential, "h", 22), std::nullopt},
      {"rustdesk", with(EntryKind::RustDesk, "h", 22), std::nullopt},
      {"https with port and path", with(EntryKind::Web, "", 0, " https://intra.local:8443/app/x "),
       ProbeTarget{"intra.local", 8443}},
      {"http without port", with(EntryKind::Web, "", 0, "http://intra.local/app"), ProbeTarget{"intra.local", 80}},
      {"https default", with(EntryKind::Web, "", 0, "https://intra.local"), ProbeTarget{"intra.local", 443}},
      {"no scheme", with(EntryKind::Web, "", 0, "intra.local"), ProbeTarget{"intra.local", 80}},
      {"port too large", with(EntryKind::Web, "", 0, "intra.local:99999"), ProbeTarget{"intra.local:99999", 80}},
      {"port with plus", with(EntryKind::Web, "", 0, "https://h:+8443"), ProbeTarget{"h", 8443}},
      {"repeated schemes", with(EntryKind::Web, "", 0, "https://https://http://h:81"), ProbeTarget{"h", 81}},
      {"ipv6 literal", with(EntryKind::Web, "", 0, "http://[::1]:8080/"), ProbeTarget{"[::1]", 8080}},
      {"port 0", with(EntryKind::Web, "", 0, "http://h:0"), std::nullopt},
      {"empty address", with(EntryKind::Web, "", 0, "https://"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe_target(c.entry), c.target);
  }
}

TEST(LogFolder, SettingThenDataFileThenPrivateTemporaryFolder) {
  Settings s;
  s.term_log_dir = "  /srv/journaux  ";
  EXPECT_EQ(log_folder(s, fs::path("/home/u/.config/Calvanesse/donnees.json")), fs::path("/srv/journaux"));
  // A setting of spaces only counts as not set, so the folder next to the data file is used.
  s.term_log_dir = " ";
  EXPECT_EQ(log_folder(s, fs::path("/home/u/.config/Calvanesse/donnees.json")),
            fs::path("/home/u/.config/Calvanesse/journaux"));
  const char* old = std::getenv("TMPDIR");
  // The text is copied because setenv may invalidate the pointer from getenv. Afterwards "old"
  // only tells whether the variable was set.
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/var/tmp/x", 1);
  // The user id in the folder name keeps users who share a temporary folder apart.
  const std::string uid = std::to_string(::geteuid());
  EXPECT_EQ(log_folder(s, std::nullopt), fs::path("/var/tmp/x/Calvanesse-" + uid + "/journaux-sessions"));
  ::unsetenv("TMPDIR");
  EXPECT_EQ(log_folder(s, std::nullopt), fs::path("/tmp/Calvanesse-" + uid + "/journaux-sessions"));
  // If TMPDIR was not set at the start, the unsetenv above has already restored that state.
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
}

TEST(Retention, NamesWithTheTimeStampOnly) {
  // The stamp takes 19 bytes and the underscore after it one more; at least one further byte must
  // follow.
  EXPECT_TRUE(retention_name("2024-01-02_03-04-05_ssh.log"));
  EXPECT_TRUE(retention_name("2024-01-02_03-04-05_x"));
  EXPECT_FALSE(retention_name("2024-01-02_03-04-05_")) << "20 bytes is not longer than 20";
  EXPECT_FALSE(retention_name("2024-01-02 03-04-05_ssh.log"));
  // A month of one digit moves everything after it out of place, although the name is long enough.
  EXPECT_FALSE(retention_name("2024-1-02_03-04-05_ssh.log.."));
  // The stamp must open the name; finding it further in is not enough.
  EXPECT_FALSE(retention_name("notes-2024-01-02_03-04-05_x"));
}

struct RetentionFolder : ::testing::Test {
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("calv_retention_" + std::to_string(::getpid()));
  // Serves both as the clean-up's present and as the base of the file times, so ages are exact
  // whatever the real clock says.
  const std::int64_t now = 1'700'000'000;
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The stream is closed before utime sets the date, since a later write would bring the
  // modification time back to the real present.
  void file(const std::string& name, std::int64_t age_s, std::size_t bytes) {
    { std::ofstream(dir / name) << std::string(bytes, 'x'); }
    struct utimbuf t{static_cast<time_t>(now - age_s), static_cast<time_t>(now - age_s)};
    ::utime((dir / name).c_str(), &t);
  }
  bool has(const std::string& name) const { return fs::exists(dir / name); }
};

TEST_F(RetentionFolder, TooOldOrTooMuchOldestFirst) {
  const std::int64_t day = 86400;
  file("2020-01-01_00-00-00_old.log", 31 * day, 10);
  file("2020-01-02_00-00-00_young.log", 29 * day, 10);
  file("2020-01-03_00-00-00_future.log", -5 * day, 10);
  file("un-vieux-fichier-quelconque.txt", 400 * day, 10);
  file("2020-01-04_00-00-00_dossier", 400 * day, 0);
  fs::remove(dir / "2020-01-04_00-00-00_dossier");
  // A directory whose name matches and whose age is unchecked must stay: only files are removed.
  fs::create_directory(dir / "2020-01-04_00-00-00_dossier");
  // The few bytes here are far below the size limit, so age alone decides: 31 days is over the
  // limit of 30, 29 is not, and a date in the future is not old. Every stamped name says 2020
  // while "now" lies in 2023, so the age comes from the file time and not from the name.
  EXPECT_EQ(retention_cleanup(dir, 30, 500, now), 1u);
  EXPECT_FALSE(has("2020-01-01_00-00-00_old.log"));
  EXPECT_TRUE(has("2020-01-02_00-00-00_young.log"));
  EXPECT_TRUE(has("2020-01-03_00-00-00_future.log"));
  EXPECT_TRUE(has("un-vieux-fichier-quelconque.txt")) << "other files stay however old";
  EXPECT_TRUE(has("2020-01-04_00-00-00_dossier"));

  // Size: 0 counts as 1 MiB; the oldest go until the rest fits.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::size_t mib = 1 << 20;
  file("2020-01-01_00-00-00_a.log", 30, mib / 2);
  file("2020-01-01_00-00-01_b.log", 20, mib / 2);
  file("2020-01-01_00-00-02_c.log", 10, mib / 2);
  // Three files of half a MiB make 1.5 MiB against a limit of 1. Removing the oldest leaves
  // exactly 1 MiB, which fits. The 0 days do not remove the other two, though they are 10 and 20
  // seconds old.
  EXPECT_EQ(retention_cleanup(dir, 0, 0, now), 1u);
  EXPECT_FALSE(has("2020-01-01_00-00-00_a.log"));
  EXPECT_TRUE(has("2020-01-01_00-00-01_b.log"));
  EXPECT_TRUE(has("2020-01-01_00-00-02_c.log"));

  // A folder that does not exist counts as nothing removed.
  EXPECT_EQ(retention_cleanup(dir / "absent", 1, 1, now), 0u);
}

TEST(SecurityLabels, WeakSwitchesInTheOrderGiven) {
  // Which position is the weak one depends on the switch: the two "allow" switches are weak when
  // on, the other three when off.
  const SecuritySwitch safe[] = {{"ai_confirm_clients", true},
                                 {"ai_allow_passwords", false},
                                 {"ai_allow_sensitive", false},
                                 {"record_sensitive", true},
                                 {"activity_log", true}};
  EXPECT_TRUE(security_setting_labels(safe).empty());
  const SecuritySwitch weak[] = {{"ai_confirm_clients", false},
                                 {"ai_allow_passwords", true},
                                 {"ai_allow_sensitive", true},
                                 {"record_sensitive", false},
                                 {"activity_log", false}};
  EXPECT_EQ(security_setting_labels(weak),
            (std::vector<std::string_view>{"IA : accord pour chaque programme", "IA : voir et copier les mots de passe",
                                           "IA : accès aux entrées sensibles", "Enregistrement des entrées sensibles",
                                           "Journal d'activité"}));
  const SecuritySwitch two[] = {{"ai_allow_passwords", true}, {"activity_log", false}};
  EXPECT_EQ(security_setting_labels(two),
            (std::vector<std::string_view>{"IA : voir et copier les mots de passe", "Journal d'activité"}));
  // The labels follow the order of the input, not a fixed order of their own.
  const SecuritySwitch swapped[] = {{"activity_log", false}, {"ai_allow_passwords", true}};
  EXPECT_EQ(security_setting_labels(swapped),
            (std::vector<std::string_view>{"Journal d'activité", "IA : voir et copier les mots de passe"}));
  // Names must match exactly, capitals included, and an unknown name is skipped without a label.
  const SecuritySwitch unknown[] = {{"Activity_log", false}, {"monitor", false}};
  EXPECT_TRUE(security_setting_labels(unknown).empty());
}

}  // namespace
}  // namespace calv

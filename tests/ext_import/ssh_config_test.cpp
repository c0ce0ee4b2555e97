/*
 * Checks the import of OpenSSH client configurations against recorded ssh -G output, against the
 * ssh program of the machine and against small files with known contents. The tests point HOME at
 * a fixture or temporary folder before parsing, so that the real user's configuration plays no
 * part. They mostly call the parser directly and compare names, order and settings of the records.
 * Two of them also go through the import call, because there an unusable file or an empty result
 * has to become a message for the user.
 */
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "base/run_output.hpp"
#include "ext_import/apply_import.hpp"
#include "ext_import/parsers.hpp"
#include "import_test_util.hpp"
#include "support/wait.hpp"

namespace calv {
namespace {

using test::find_record;
using test::import_fixture;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Keeps the order of the records, so comparing the lists also checks the order in which aliases
// were met and that none comes twice.
std::vector<std::string> names(const ParsedSessions& p) {
  std::vector<std::string> out;
  for (const ImportRecord& r : p.records) out.push_back(r.name);
  return out;
}

// What `ssh -G` resolved for the authored configuration, recorded with OpenSSH 9.2p1 (the
// folder mounted as ~/.ssh, which a test cannot do): alias -> setting -> first value.
std::map<std::string, std::map<std::string, std::string>> ssh_g_reference() {
  // A file that cannot be opened is not reported here: the map stays empty, and the caller then
  // fails on the first alias it looks up.
  std::ifstream in(import_fixture("openssh/ssh-G_reference.txt"));
  std::map<std::string, std::map<std::string, std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // "alias:key value;key value;…", the alias itself may hold ":" (an IPv6 address).
    std::size_t colon = line.find(":user ");
    // The alias ends where ":user " begins, so user has to be the first setting of a line. In
    // "2001:db8::42:user ops;port 22" the alias is 2001:db8::42 and the settings start at "user
    // ops". Lines built otherwise are dropped.
    if (colon == std::string::npos) continue;
    auto& settings = out[line.substr(0, colon)];
    std::stringstream rest(line.substr(colon + 1));
    std::string item;
    while (std::getline(rest, item, ';')) {
      std::size_t sp = item.find(' ');
      // emplace keeps the first value of a repeated setting such as identityfile. The cut is at
      // the first space, so a value may itself contain spaces.
      if (sp != std::string::npos) settings.emplace(item.substr(0, sp), item.substr(sp + 1));
    }
  }
  return out;
}

TEST(SshConfig, AuthoredHomeAgainstOpenSsh) {
  std::string home = import_fixture("openssh/home").string();
  ScopedEnv env("HOME", home);
  auto parsed = parse_ssh_config(home + "/.ssh/config");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(names(*parsed), (std::vector<std::string>{"bastion", "bastion.example.test", "web01", "web02",
                                                      "db-primary", "legacy", "2001:db8::42", "v6host", "lab-vm1",
                                                      "lab-vm2", "lab-win"}));
  // Where the importer decides otherwise than OpenSSH, on purpose:
  //  - blocks of patterns ("Host *", "Host db-*") and "Match" blocks apply to no entry (OpenSSH
  //    adds their user, jump host and key file);
  //  - a second block for an alias already seen changes nothing (OpenSSH matches "Host Web01"
  //    case-sensitively, so for it Web01 is another host);
  //  - a Port line applies while the port is still 22 (OpenSSH keeps the first Port line).
  const std::set<std::string> user_from_pattern = {"lab-vm1", "lab-vm2", "db-primary"};
  auto reference = ssh_g_reference();
  for (const ImportRecord& r : parsed->records) {
    SCOPED_TRACE(r.name);
    // Without this check the lookup below would create an empty set of settings, and the record
    // would be compared with empty strings.
    ASSERT_TRUE(reference.contains(r.name));
    auto& want = reference[r.name];
    EXPECT_EQ(r.host, want["hostname"]);
    // Both sides are pinned, so the exception fails as soon as the two agree. The importer treats
    // 22 as not yet set and lets a later 2022 replace it, where ssh stays at 22.
    if (r.name == "lab-vm1") {
      EXPECT_EQ(want["port"], "22");
      EXPECT_EQ(r.port, 2022);
    } else {
      EXPECT_EQ(std::to_string(r.port), want["port"]);
    }
    // The reference value is checked as well, which proves that the pattern block really sets a
    // user and that the importer left it out.
    if (user_from_pattern.contains(r.name)) {
      EXPECT_EQ(want["user"], r.name == "db-primary" ? "postgres" : "defaultuser");
      EXPECT_EQ(r.username, "");
    } else {
      EXPECT_EQ(r.username, want["user"]);
    }
    if (r.name == "db-primary") {
      EXPECT_EQ(want["proxyjump"], "bastion");
      EXPECT_EQ(r.ssh_jump, "");
    } else {
      EXPECT_EQ(r.ssh_jump, want.contains("proxyjump") ? want["proxyjump"] : "");
    }
    // The reference was recorded with "~", while the importer may return the full path, so a
    // leading home folder is folded back. An empty key file stands for the id_default that ssh
    // resolved.
    std::string key = r.key_file;
    if (key.starts_with(home)) key = "~" + key.substr(home.size());
    EXPECT_EQ(key.empty() ? "~/.ssh/id_default" : key, want["identityfile"]);
  }
}

TEST(SshConfig, IncludeLoopsReadEachFileOnce) {
  std::string home = import_fixture("openssh/home-loop").string();
  ScopedEnv env("HOME", home);
  auto parsed = parse_ssh_config(home + "/.ssh/config");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // Each name must appear once; an importer that followed the loop would repeat them or not come
  // back.
  EXPECT_EQ(names(*parsed), (std::vector<std::string>{"loop-a", "loop-b"}));
}

TEST(SshConfig, AtMost65Files) {
  TempDir dir;
  ScopedEnv env("HOME", dir.path().string());
  // Builds a chain in which c0 includes c1, c1 includes c2 and so on, with one host in each file,
  // so the number of records equals the number of files read. With 65 files read, c0 to c64, the
  // last host is h64. The chain must stay longer than the limit, or the limit is not reached.
  for (int i = 0; i < 80; ++i)
    write_file(dir / ("c" + std::to_string(i)), "Host h" + std::to_string(i) + "\nInclude " +
                                                    (dir / ("c" + std::to_string(i + 1))).string() + "\n");
  auto parsed = parse_ssh_config((dir / "c0").string());
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->records.size(), kMaxSshConfigFiles);
  EXPECT_EQ(parsed->records.back().name, "h64");
}

TEST(SshConfig, HostileIncludesArePassedOver) {
  TempDir dir;
  ScopedEnv env("HOME", dir.path().string());
  std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe without a writer blocks, and /dev/zero has no end, so an importer that read
  // these would hang here. The host after the Include line must still be found.
  write_file(dir / "config", "Include " + fifo + " /dev/zero /dev/stdin\nHost ok\n");
  auto parsed = parse_ssh_config((dir / "config").string());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(names(*parsed), (std::vector<std::string>{"ok"}));
  Data d;
  // The same pipe is passed over when included, but is an error when it is the file the user
  // chose.
  auto main_fifo = import_sessions_from(d, ImportSource::OpenSsh, fifo);
  ASSERT_FALSE(main_fifo.has_value());
  EXPECT_EQ(main_fifo.error(), "Lecture impossible de " + fifo + " : ce n'est pas un fichier ordinaire");
}

TEST(SshConfig, DebianSystemFile) {
  // Debian's file includes /etc/ssh/ssh_config.d/*.conf: read a copy pointing at a folder
  // the test controls, so what this machine installed there plays no part.
  TempDir dir;
  ScopedEnv env("HOME", dir.path().string());
  std::ifstream in(import_fixture("openssh/debian/ssh_config"));
  std::stringstream text;
  text << in.rdbuf();
  std::string config = text.str();
  std::string from = "/etc/ssh/ssh_config.d/";
  std::size_t at = config.find("Include " + from);
  // Has to stop the test: npos + 8 would wrap round to 7, and the replacement would hit the wrong
  // text.
  ASSERT_NE(at, std::string::npos);
  // The 8 skips "Include " with its space. Only the folder is replaced, so the *.conf pattern
  // after it stays as Debian wrote it.
  config.replace(at + 8, from.size(), (dir / "ssh_config.d/").string());
  std::filesystem::create_directories(dir / "ssh_config.d");
  write_file(dir / "ssh_config", config);
  Data d;
  auto r = import_sessions_from(d, ImportSource::OpenSsh, (dir / "ssh_config").string());
  // A file that parses but names no host is an error for the import, whereas the parser itself
  // accepts one, as the "negated" file below shows.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Aucune session trouvée dans ce fichier");
  // A file dropped into that folder is read.
  write_file(dir / "ssh_config.d/50-team.conf", "Host team\n  HostName team.example.test\n");
  // Does not match *.conf, so its host must not turn up.
  write_file(dir / "ssh_config.d/README", "Host not-conf\n");
  auto parsed = parse_ssh_config((dir / "ssh_config").string());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(names(*parsed), (std::vector<std::string>{"team"}));
}

TEST(SshConfig, OtherParsersTestFiles) {
  TempDir dir;
  ScopedEnv env("HOME", dir.path().string());
  // On failure it notes the file and returns an empty result, so the test goes on to the other
  // files.
  auto read = [](const char* file) {
    auto p = parse_ssh_config(import_fixture(std::string("openssh/kevinburke-ssh_config/") + file).string());
    EXPECT_TRUE(p.has_value()) << file;
    return p.value_or(ParsedSessions{});
  };
  auto c1 = read("config1");
  // The words of a Host line become separate aliases, and square brackets are ordinary characters,
  // not patterns.
  EXPECT_EQ(names(c1), (std::vector<std::string>{"localhost", "127.0.0.1", "wap", "[some", "stuff", "behind", "a",
                                                 "NAT]", "wopr", "[my", "boxes]"}));
  EXPECT_EQ(find_record(c1, "wopr")->username, "root");
  auto eol = read("eol-comments");
  ASSERT_EQ(eol.records.size(), 1u);
  EXPECT_EQ(eol.records[0].name, "example");
  EXPECT_EQ(eol.records[0].host, "example.com");
  EXPECT_EQ(eol.records[0].port, 4242);
  auto dos = read("dos-lines");
  EXPECT_EQ(find_record(dos, "wap")->host, "wap.example.org");
  EXPECT_EQ(find_record(dos, "wap2")->username, "google");
  auto eq = read("eqsign");
  EXPECT_EQ(find_record(eq, "test.test")->port, 1234);
  auto quoted = read("quoted-identities");
  EXPECT_EQ(find_record(quoted, "hasquotedidentity")->key_file, "/Users/testuser/.ssh/quoted_key");
  EXPECT_EQ(find_record(quoted, "hasquotedhostname")->host, "example.com");
  // An unusable port leaves the default of 22. at(0) throws if nothing was read, so an empty
  // result cannot pass unnoticed.
  EXPECT_EQ(read("invalid-port").records.at(0).port, 22);
  EXPECT_EQ(names(read("match-mixed")), (std::vector<std::string>{"bastion"}));
  EXPECT_TRUE(read("negated").records.empty());
  EXPECT_EQ(read("config-no-ending-newline").records.at(0).port, 4242);
}

TEST(SshConfig, AuthoredConfigAgainstLiveSsh) {
  // A configuration without Include or Host * : what the importer takes must be what ssh -G
  // itself resolves.
  TempDir dir;
  ScopedEnv env("HOME", dir.path().string());
  // The blocks mix spellings that ssh accepts: two aliases on a line, keywords in other cases, "="
  // with and without spaces, quotes and trailing comments. "ProxyJump none" has to end as no jump
  // host.
  write_file(dir / "config",
             "Host alpha beta # two aliases\n  HostName 192.0.2.50\n  Port 2201\n  User ops\n"
             "  ProxyJump jump.example.test\n"
             "HOST=gamma\n  Hostname = gamma.example.test\n  PORT 2202 # comment\n  user=\"svc\"\n"
             "Host delta\n  IdentityFile /keys/delta\n  ProxyJump none\n");
  auto parsed = parse_ssh_config((dir / "config").string());
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->records.size(), 4u);
  for (const ImportRecord& r : parsed->records) {
    SCOPED_TRACE(r.name);
    SpawnOptions spawn;
    // -G prints the resolved settings without connecting, and -F makes ssh read this file in place
    // of the user's and the system's.
    spawn.argv = {"ssh", "-G", "-F", (dir / "config").string(), r.name};
    RunOptions run;
    run.timeout = testing::kHangLimit;
    auto out = run_output(spawn, run);
    ASSERT_TRUE(out.has_value()) << out.error();
    std::map<std::string, std::string> g;
    std::stringstream lines(out->out);
    std::string line;
    while (std::getline(lines, line)) {
      std::size_t sp = line.find(' ');
      if (sp != std::string::npos) g.emplace(line.substr(0, sp), line.substr(sp + 1));
    }
    EXPECT_EQ(r.host, g["hostname"]);
    EXPECT_EQ(std::to_string(r.port), g["port"]);
    // delta sets no user, and ssh then prints the local login name, so there is nothing to
    // compare. The same goes for key files below, where ssh lists its defaults.
    if (!r.username.empty()) {
      EXPECT_EQ(r.username, g["user"]);
    }
    EXPECT_EQ(r.ssh_jump, g.contains("proxyjump") ? g["proxyjump"] : "");
    if (!r.key_file.empty()) {
      EXPECT_EQ(r.key_file, g["identityfile"]);
    }
  }
}

}  // namespace
}  // namespace calv

// The ssh command line and the sftp argument list built from an entry: byte-exact texts,
// quoting, jump hosts, port forwards and every refused client option.
#include "launch/ssh_command.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace calv {
namespace {

constexpr const char* kJumpError = "Hôte de rebond invalide (forme attendue : utilisateur@hôte:port)";

Entry ssh_entry() {
  Entry e;
  e.kind = EntryKind::Ssh;
  e.host = "srv-01";
  e.port = 2222;
  return e;
}

std::string line_of(const Entry& e, const char* user = "admin") {
  auto r = ssh_command_line(e, "ssh", user, "srv-01", 2222);
  return r ? *r : "ERR:" + r.error();
}

TEST(SshCommandLine, FullExampleByteForByte) {
  Entry e = ssh_entry();
  e.key_file = " /home/u/.ssh/id_ed25519 ";
  e.ssh_jump = "bastion";
  e.ssh_forwards = "L 8080:localhost:80";
  e.extra_args = "-4";
  EXPECT_EQ(line_of(e),
            "'ssh' -p 2222 -o ServerAliveInterval=30 -i '/home/u/.ssh/id_ed25519' -J 'bastion' '-L' "
            "'8080:localhost:80' '-4' -- 'admin@srv-01'");
}

TEST(SshCommandLine, QuotingAndDestination) {
  EXPECT_EQ(shell_quote("ab'c"), "'ab'\\''c'");
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("$(x) `y` \"z\""), "'$(x) `y` \"z\"'");

  Entry e = ssh_entry();
  e.key_file = "/k/o'brien key";
  EXPECT_EQ(line_of(e, ""), "'ssh' -p 2222 -o ServerAliveInterval=30 -i '/k/o'\\''brien key' -- 'srv-01'");
  auto dash_host = ssh_command_line(ssh_entry(), "ssh", "", "-Decho", 22);
  ASSERT_FALSE(dash_host);
  EXPECT_EQ(dash_host.error(), "Nom d'hôte vide ou invalide");
  auto dash_user = ssh_command_line(ssh_entry(), "ssh", "-oX", "h", 22);
  ASSERT_FALSE(dash_user);
  EXPECT_EQ(dash_user.error(), "Nom d'utilisateur invalide");
  auto client = ssh_command_line(ssh_entry(), "/opt/my ssh", "", "h", 22);
  ASSERT_TRUE(client);
  EXPECT_EQ(*client, "'/opt/my ssh' -p 22 -o ServerAliveInterval=30 -- 'h'");
}

TEST(SshCommandLine, JumpHosts) {
  struct Case {
    const char* jump;
    const char* expect;  // the -J word, or ERR
  };
  const Case cases[] = {
      {"admin@bastion:22, relais", "'admin@bastion:22,relais'"},
      {"  bastion  ", "'bastion'"},
      {"[::1]:2200", "'[::1]:2200'"},
      {"a,b,", "ERR"},
      {",a", "ERR"},
      {"a,,b", "ERR"},
      {"bad host", "ERR"},
      {"h;rm", "ERR"},
      {"héte", "ERR"},
      {"-oProxyCommand", "ERR"},
      {"ok,-F", "ERR"},
      {"user@-oProxyCommand", "ERR"},
      {"user@", "ERR"},
  };
  for (const Case& c : cases) {
    Entry e = ssh_entry();
    e.ssh_jump = c.jump;
    const std::string got = line_of(e);
    if (std::string(c.expect) == "ERR") {
      EXPECT_EQ(got, std::string("ERR:") + kJumpError) << c.jump;
    } else {
      EXPECT_EQ(got, std::string("'ssh' -p 2222 -o ServerAliveInterval=30 -J ") + c.expect + " -- 'admin@srv-01'")
          << c.jump;
    }
  }
}

TEST(SshCommandLine, ForwardLines) {
  Entry e = ssh_entry();
  e.ssh_forwards = "# commentaire\r\n\n  -L 8080:localhost:80\r\nr 9000:localhost:9000\nd\t1080\n5432:db:5432\n--R  [::1]:80:h:80 \n";
  EXPECT_EQ(line_of(e),
            "'ssh' -p 2222 -o ServerAliveInterval=30 '-L' '8080:localhost:80' '-R' '9000:localhost:9000' '-D' '1080' "
            "'-L' '5432:db:5432' '-R' '[::1]:80:h:80' -- 'admin@srv-01'");

  struct Bad {
    const char* lines;
    const char* error;
  };
  const Bad bad[] = {
      {"X 8080:localhost:80", "Redirection de port invalide : « X 8080:localhost:80 » (L, R ou D attendu)"},
      {"LR 1", "Redirection de port invalide : « LR 1 » (L, R ou D attendu)"},
      {"L 8080 localhost", "Redirection de port invalide : « L 8080 localhost »"},
      {"L 80;id", "Redirection de port invalide : « L 80;id »"},
      {"80:h:80'x", "Redirection de port invalide : « 80:h:80'x »"},
      // The first invalid line ends the build; the valid line after it is never reached.
      {"D 1080\n  Q 1 \nL 1:h:1", "Redirection de port invalide : « Q 1 » (L, R ou D attendu)"},
  };
  for (const Bad& b : bad) {
    Entry f = ssh_entry();
    f.ssh_forwards = b.lines;
    EXPECT_EQ(line_of(f), std::string("ERR:") + b.error) << b.lines;
  }
}

// Every spelling of an option that runs a program, loads a library, reads a configuration or
// writes a log is refused with the word as written; the options around them pass.
TEST(SshCommandLine, RefusedAndAllowedOptions) {
  struct Case {
    const char* extra;
    const char* refused;  // the word named in the message, or nullptr when allowed
  };
  const Case cases[] = {
      {"-o \"ProxyCommand nc %h %p\"", "ProxyCommand nc %h %p"},
      {"-oProxyCommand=x", "-oProxyCommand=x"},
      {"-o proxycommand=x", "proxycommand=x"},
      {"-oPermitLocalCommand=yes", "-oPermitLocalCommand=yes"},
      {"-o LocalCommand=id", "LocalCommand=id"},
      {"-o KNOWNHOSTSCOMMAND=/bin/x", "KNOWNHOSTSCOMMAND=/bin/x"},
      {"-oPKCS11Provider=/lib.so", "-oPKCS11Provider=/lib.so"},
      {"-o SecurityKeyProvider=/x.so", "SecurityKeyProvider=/x.so"},
      {"-o XAuthLocation=/tmp/x", "XAuthLocation=/tmp/x"},
      // The former name of PKCS11Provider: the client loads the library it names.
      {"-o SmartcardDevice=/x.so", "SmartcardDevice=/x.so"},
      {"-oSMARTCARDDEVICE /x.so", "-oSMARTCARDDEVICE"},
      // A shared connection's socket would carry the session to whoever listens there.
      {"-o ControlPath=/tmp/s", "ControlPath=/tmp/s"},
      {"-o ControlMaster=yes", "ControlMaster=yes"},
      {"-S /tmp/s", "-S"},
      {"-4S/tmp/s", "-4S/tmp/s"},
      // Would remove any file where a forwarded socket is then bound.
      {"-o StreamLocalBindUnlink=yes", "StreamLocalBindUnlink=yes"},
      // A host key alias starts the line appended to a known-hosts file.
      {"-o HostKeyAlias=$(id>x)", "HostKeyAlias=$(id>x)"},
      {"-oHostKeyAlias=a;b", "-oHostKeyAlias=a;b"},
      {"-o \"HostKeyAlias a b\"", "HostKeyAlias a b"},
      {"-o HostKeyAlias=", "HostKeyAlias="},
      {"-o HostKeyAlias=srv-01.example_2:22", nullptr},
      // A jump host given as an option is checked like the jump field.
      {"-o ProxyJump=-oFoo", "ProxyJump=-oFoo"},
      {"-J -x", "-x"},
      {"-J-x", "-J-x"},
      {"-o ProxyJump=admin@bastion:22", nullptr},
      {"-J admin@bastion", nullptr},
      // A command run on the server, not here.
      {"-o RemoteCommand=uptime", nullptr},
      // Other options that name a socket or a file to read stay allowed: an agent only signs,
      // and files read are not run.
      {"-o IdentityAgent=/run/agent.sock -o CertificateFile=/k.pub", nullptr},
      {"-F /tmp/cfg", "-F"},
      {"-F/tmp/cfg", "-F/tmp/cfg"},
      {"-vF /tmp/cfg", "-vF"},
      {"-4I/lib.so", "-4I/lib.so"},
      {"-I /lib.so", "-I"},
      {"-E /tmp/log", "-E"},
      {"-qCE/tmp/log", "-qCE/tmp/log"},
      {"-v -- -F x", "-F"},
      {"-i /k -vvF c", "-vvF"},
      {"-v", nullptr},
      {"-L8080:FOO:80", nullptr},
      {"-i /home/u/FILE -f -e none", nullptr},
      {"-i -F", nullptr},     // -F here is the value of -i
      {"-o -Ffoo", nullptr},  // and here the value of -o
      {"-l Fred -p 22", nullptr},
      {"-oForwardAgent=no -C", nullptr},
      {"-vvv -A -X -Y -T", nullptr},
      {"-W host:22", nullptr},
      {"- F", nullptr},
  };
  for (const Case& c : cases) {
    Entry e = ssh_entry();
    e.extra_args = c.extra;
    auto r = ssh_command_line(e, "ssh", "", "srv-01", 22);
    if (c.refused) {
      ASSERT_FALSE(r) << c.extra << " gave " << *r;
      EXPECT_EQ(r.error(), std::string("Option SSH refusée pour des raisons de sécurité : ") + c.refused) << c.extra;
    } else {
      EXPECT_TRUE(r) << c.extra << ": " << r.error();
    }
  }
}

// The known-hosts files the client may append to: ~/.ssh, the program's folder, the temporary
// folder, /dev/null; never a file elsewhere, a link out of those places, a path the client
// would expand or one that climbs out with "..".
TEST(SshCommandLine, KnownHostsFilePlaces) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/calv_known_XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const fs::path home = root / "home";  // an ordinary folder outside the allowed places
  fs::create_directories(home);
  fs::create_directories(root / "tmp");
  fs::create_directories(root / "config" / "Calvanesse");
  std::ofstream(home / ".bashrc") << "# shell start\n";
  fs::create_symlink(home / ".bashrc", root / "tmp" / "known_hosts");
  fs::create_symlink(home, root / "tmp" / "home");
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  struct Case {
    std::string file;
    bool allowed;
  };
  const Case cases[] = {
      {"~/.ssh/known_hosts", true},  // "~" is the account's home folder, as the client reads it
      {"~/.ssh/known_hosts2", true},
      {(root / "config" / "Calvanesse" / "known_hosts").string(), true},
      {(root / "tmp" / "test_known_hosts").string(), true},
      {(root / "tmp" / "new" / "kh").string(), true},  // not there yet: the client says so
      {"/dev/null", true},
      {"none", true},
      {"~/.ssh/known_hosts /dev/null", true},
      {"~/.bashrc", false},
      {"~/.ssh/../.bashrc", false},
      {(home / ".bashrc").string(), false},
      {(root / "tmp" / "known_hosts").string(), false},       // a link to an outside file
      {(root / "tmp" / "home" / ".bashrc").string(), false},  // through a linked folder
      {(root / "tmp" / ".." / "home" / ".bashrc").string(), false},
      {"~/.ssh/known_hosts ~/.profile", false},
      {"%d/.bashrc", false},
      {"${HOME}/.bashrc", false},
      {"~root/.bashrc", false},
      {".ssh/known_hosts", false},
      {"/etc/cron.d/x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    for (const char* option : {"UserKnownHostsFile", "GlobalKnownHostsFile"}) {
      Entry e = ssh_entry();
      e.extra_args = std::string("-o '") + option + "=" + c.file + "'";
      EXPECT_EQ(ssh_command_line(e, "ssh", "", "srv-01", 22).has_value(), c.allowed) << option << "=" << c.file;
      EXPECT_EQ(sftp_command_args(e, "").has_value(), c.allowed) << option << "=" << c.file;
      EXPECT_EQ(is_refused_ssh_option(std::string(option) + " " + c.file), !c.allowed) << c.file;
    }
  }

  ::unsetenv("TMPDIR");
  ::unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(root);
}

TEST(SftpCommandArgs, ArgumentList) {
  Entry e = ssh_entry();
  e.host = "  srv-01 ";
  e.key_file = " /k/id key ";
  e.ssh_jump = "admin@bastion:22, relais";
  e.ssh_forwards = "L 1:h:1";  // not given to sftp
  e.extra_args = "-v -oForwardAgent=no -o \"Compression yes\" -4 -o";
  auto r = sftp_command_args(e, "admin");
  ASSERT_TRUE(r) << r.error();
  const std::vector<std::string> want = {"-P", "2222", "-o", "ServerAliveInterval=30", "-i", "/k/id key",
                                         "-J", "admin@bastion:22,relais", "-o", "ForwardAgent=no", "-o",
                                         "Compression yes", "--", "admin@srv-01"};
  EXPECT_EQ(*r, want);

  Entry t;
  t.kind = EntryKind::Telnet;
  t.host = "h";
  t.port = 0;
  auto plain = sftp_command_args(t, "");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (std::vector<std::string>{"-P", "22", "-o", "ServerAliveInterval=30", "--", "h"}));
}

TEST(SftpCommandArgs, Refusals) {
  struct Case {
    const char* host;
    const char* user;
    const char* jump;
    const char* extra;
    const char* error;
  };
  const Case cases[] = {
      {"", "", "", "", "Nom d'hôte vide ou invalide"},
      {"   ", "", "", "", "Nom d'hôte vide ou invalide"},
      {"-Decho", "", "", "", "Nom d'hôte vide ou invalide"},
      {"a b", "", "", "", "Nom d'hôte vide ou invalide"},
      {"h", "-oProxyCommand", "", "", "Nom d'utilisateur invalide"},
      {"h", "us er", "", "", "Nom d'utilisateur invalide"},
      {"h", "", "a,", "", "Hôte de rebond invalide"},
      {"h", "", "-Decho", "", "Hôte de rebond invalide"},
      {"h", "", "u@-x", "", "Hôte de rebond invalide"},
      {"h", "", "", "-oPermitLocalCommand=yes", "Option SSH refusée pour des raisons de sécurité : PermitLocalCommand=yes"},
      {"h", "", "", "-o \"ProxyCommand nc\"", "Option SSH refusée pour des raisons de sécurité : ProxyCommand nc"},
      {"h", "", "", "-o pkcs11provider=/x", "Option SSH refusée pour des raisons de sécurité : pkcs11provider=/x"},
      {"h", "", "", "-o SmartcardDevice=/x", "Option SSH refusée pour des raisons de sécurité : SmartcardDevice=/x"},
      {"h", "", "", "-o HostKeyAlias=`id`", "Option SSH refusée pour des raisons de sécurité : HostKeyAlias=`id`"},
      {"h", "", "", "-o UserKnownHostsFile=/etc/profile.d/x.sh",
       "Option SSH refusée pour des raisons de sécurité : UserKnownHostsFile=/etc/profile.d/x.sh"},
  };
  for (const Case& c : cases) {
    Entry e = ssh_entry();
    e.host = c.host;
    e.ssh_jump = c.jump;
    e.extra_args = c.extra;
    auto r = sftp_command_args(e, c.user);
    ASSERT_FALSE(r) << c.host << "|" << c.user << "|" << c.jump << "|" << c.extra;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(HostText, Table) {
  for (const char* ok : {"srv-01", "a.b_c", "[::1]:22", "dom\\user", "u@h", "A9"})
    EXPECT_TRUE(is_safe_host_text(ok)) << ok;
  for (const char* bad : {"", "a b", "a'b", "a\"b", "h;x", "h$x", "hé", "a\tb", "a/b", "a,b", "a=b"})
    EXPECT_FALSE(is_safe_host_text(bad)) << bad;
}

}  // namespace
}  // namespace calv

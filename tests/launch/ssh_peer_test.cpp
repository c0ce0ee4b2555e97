// The built command lines run by the real OpenSSH clients: sftp never takes a host for one of
// its options, and ssh logs in to a real sshd on 127.0.0.1 with a key, through a jump host
// (itself) and with a local forward that carries a byte there and back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "launch/ssh_command.hpp"
#include "support/sshd_server.hpp"

namespace fs = std::filesystem;

namespace calv {
namespace {

// A folder of its own per test, removed at the end.
struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/calv_sshcmd_XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void script(const std::string& name, const std::string& body, const char* shell = "/bin/sh") const {
    std::ofstream(path / name) << "#!" << shell << "\n" << body << "\n";
    fs::permissions(path / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
  fs::path path;
};

// Runs `/bin/sh -c command` with the scratch folder first in PATH (and never more than a
// minute); its standard output.
std::string run(const Scratch& s, const std::string& command) {
  s.script("run.sh", "PATH='" + s.path.string() + "':$PATH; export PATH\n" + command);
  const std::string line = "timeout 60 /bin/sh '" + (s.path / "run.sh").string() + "' 2>&1";
  FILE* p = ::popen(line.c_str(), "r");
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string argv_text(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += " " + shell_quote(a);
  return out;
}

// sftp -D runs a local program instead of ssh: a host written "-Decho" must never get there.
TEST(SftpPeer, HostShapedLikeAnOptionRunsNothing) {
  if (::access("/usr/bin/sftp", X_OK) != 0) GTEST_SKIP() << "no sftp";
  Scratch s;
  const fs::path marker = s.path / "marker";
  // A stand-in echo that leaves a marker when run.
  s.script("echo", "touch '" + marker.string() + "'\nexec /bin/echo \"$@\"");

  // The danger is real: the words without the separator make sftp run the stand-in.
  run(s, "sftp -P 1 -o ServerAliveInterval=30 -Decho </dev/null");
  ASSERT_TRUE(fs::exists(marker)) << "sftp did not run its -D program: the check below proves nothing";
  fs::remove(marker);

  // The builder refuses the host (empty user) and the jump part; nothing is started.
  Entry e;
  e.kind = EntryKind::Ssh;
  e.host = "-Decho";
  auto refused = sftp_command_args(e, "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Nom d'hôte vide ou invalide");
  e.host = "127.0.0.1";
  e.ssh_jump = "-Decho";
  EXPECT_FALSE(sftp_command_args(e, ""));
  e.ssh_jump.clear();

  // And should such a host ever get past the check, the separator keeps it a host.
  auto args = sftp_command_args(e, "");
  ASSERT_TRUE(args) << args.error();
  ASSERT_GE(args->size(), 2u);
  ASSERT_EQ((*args)[args->size() - 2], "--");
  args->back() = "-Decho";
  args->insert(args->begin(), {"-o", "BatchMode=yes", "-o", "ConnectTimeout=5"});
  run(s, "sftp" + argv_text(*args) + " </dev/null");
  EXPECT_FALSE(fs::exists(marker));
}

int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  ::close(fd);
  return -1;
}

class SshPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = server.start();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(server.error.empty()) << server.error;
    // The client key without its passphrase: nobody answers prompts here.
    key = (s.path / "key").string();
    ASSERT_EQ(test::SshdServer::sh("cp " + server.client_key() + " " + key + " && chmod 600 " + key +
                                   " && ssh-keygen -q -p -P '" + test::SshdServer::kPassphrase + "' -N '' -f " +
                                   key + " >/dev/null"),
              0);
    // The server is known under both names: the client refuses a jump host written exactly as
    // its destination.
    const std::string known = (s.path / "known_hosts").string();
    const std::string host_key = test::SshdServer::slurp(server.dir + "/host_key.pub");
    std::ofstream(known) << test::SshdServer::slurp(server.known_hosts()) << "[localhost]:" << server.port << " "
                         << host_key;
    const std::string opts = " -o UserKnownHostsFile=" + known +
                             " -o StrictHostKeyChecking=yes -o BatchMode=yes -o IdentitiesOnly=yes"
                             " -o ConnectTimeout=20";
    // The jump hop is a second client that ssh starts by the name it was run under: the client
    // is this stand-in, first in PATH, that gives the real one the key and known hosts and
    // keeps the name "ssh" so that the hop comes back here.
    s.script("ssh", "echo \"$*\" >>'" + (s.path / "calls").string() + "'\nexec -a ssh /usr/bin/ssh -i " + key + opts + " \"$@\"", "/bin/bash");
    entry.kind = EntryKind::Ssh;
    entry.host = "127.0.0.1";
    entry.key_file = key;
    entry.extra_args = opts.substr(1);
  }
  void TearDown() override { server.stop(); }

  std::string line() {
    auto cmd = ssh_command_line(entry, "ssh", test::SshdServer::kUser, "127.0.0.1", server.port);
    EXPECT_TRUE(cmd) << cmd.error();
    return cmd.value_or("false");
  }

  Scratch s;
  test::SshdServer server;
  std::string key;
  Entry entry;
};

TEST_F(SshPeer, LogsInWithKeyAndThroughJumpHost) {
  EXPECT_EQ(run(s, line() + " 'echo logged-in-as-$(id -un)'"), "logged-in-as-calvtest\n");

  entry.ssh_jump = std::string(test::SshdServer::kUser) + "@localhost:" + std::to_string(server.port);
  const std::string via_jump = line();
  ASSERT_NE(via_jump.find(" -J '" + entry.ssh_jump + "' "), std::string::npos) << via_jump;
  // The jump hop's sshd sees the forwarded connection come from itself.
  EXPECT_EQ(run(s, via_jump + " 'echo jumped'"), "jumped\n");
  // The second client was the hop to the jump host, asked to carry the connection on.
  const std::string calls = test::SshdServer::slurp((s.path / "calls").string());
  EXPECT_NE(calls.find("-l calvtest -p " + std::to_string(server.port) + " -W [127.0.0.1]:" +
                       std::to_string(server.port) + " localhost"),
            std::string::npos)
      << calls;
}

TEST_F(SshPeer, LocalForwardCarriesAByteThereAndBack) {
  // An echo service on 127.0.0.1 that the forward reaches from the server's side.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const std::uint16_t echo_port = ntohs(a.sin_port);
  std::thread echo([listener] {
    const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    char b = 0;
    if (::read(c, &b, 1) == 1) (void)!::write(c, &b, 1);
    ::close(c);
  });

  const std::uint16_t local = test::SshdServer::free_port();
  entry.ssh_forwards = "# the echo service\nL " + std::to_string(local) + ":127.0.0.1:" + std::to_string(echo_port);
  entry.extra_args += " -N -o ExitOnForwardFailure=yes";
  s.script("fwd.sh", "PATH='" + s.path.string() + "':$PATH; export PATH\nexec " + line());
  const std::string script = (s.path / "fwd.sh").string();
  pid_t pid = -1;
  const char* argv[] = {"/bin/sh", script.c_str(), nullptr};
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);

  int fd = -1;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       fd < 0 && std::chrono::steady_clock::now() < until;) {
    fd = connect_to(local);
    if (fd < 0) {
      ASSERT_NE(::waitpid(pid, nullptr, WNOHANG), pid) << "ssh ended before forwarding";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  char got = 0;
  if (fd >= 0) {
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const char sent = 'Z';
    EXPECT_EQ(::write(fd, &sent, 1), 1);
    EXPECT_EQ(::read(fd, &got, 1), 1);
    ::close(fd);
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);
  echo.join();
  ASSERT_GE(fd, 0) << "the forward never listened";
  EXPECT_EQ(got, 'Z');
}

// The former name of PKCS11Provider makes the real client load the library it names as soon
// as it has connected, before any login; the builder refuses it on both the terminal's line and
// the file panel's argument list.
TEST_F(SshPeer, OptionThatLoadsALibraryIsRefused) {
  const fs::path marker = s.path / "loaded";
  ::setenv("CALV_LOADED_MARKER", marker.c_str(), 1);
  const std::string option = std::string("-o SmartcardDevice=") + CALV_LOADED_MARKER_LIB;

  // The danger is real: given straight to the client, the library is loaded.
  const std::string said = run(s, "exec /usr/bin/ssh -F none -p " + std::to_string(server.port) + " " +
                                      entry.extra_args + " -i " + key + " " + option + " calvtest@127.0.0.1 true </dev/null");
  ASSERT_TRUE(fs::exists(marker)) << "the client did not load the library: the check below proves nothing\n" << said;
  fs::remove(marker);

  entry.extra_args += " " + option;
  auto line = ssh_command_line(entry, "ssh", test::SshdServer::kUser, "127.0.0.1", server.port);
  ASSERT_FALSE(line) << *line;
  EXPECT_EQ(line.error(), std::string("Option SSH refusée pour des raisons de sécurité : SmartcardDevice=") +
                              CALV_LOADED_MARKER_LIB);
  EXPECT_FALSE(sftp_command_args(entry, test::SshdServer::kUser));
  ::unsetenv("CALV_LOADED_MARKER");
}

// A known-hosts file is appended to with the alias first on the line: with a file outside the
// allowed places and an alias holding a shell command, the real client writes a shell line
// into a start-up file. The builder refuses both; the client still records a new host in a
// known-hosts file of the temporary folder, the use the tests themselves rely on.
TEST_F(SshPeer, KnownHostsOptionsCannotWriteAShellLine) {
  const fs::path home = s.path / "home";  // an ordinary folder, not a temporary one here
  const fs::path tmp = s.path / "tmp";
  fs::create_directories(home);
  fs::create_directories(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const fs::path rc = home / ".bashrc";
  std::ofstream(rc) << "# start\n";
  const std::string attack = "-o UserKnownHostsFile=" + rc.string() +
                             " -o HashKnownHosts=no -o StrictHostKeyChecking=accept-new"
                             " -o 'HostKeyAlias=$(id>x)' -o BatchMode=yes -o ConnectTimeout=20";

  // The danger is real.
  run(s, "exec /usr/bin/ssh -F none -p " + std::to_string(server.port) + " " + attack +
             " calvtest@127.0.0.1 true </dev/null");
  ASSERT_NE(test::SshdServer::slurp(rc.string()).find("$(id>x) ssh-ed25519 "), std::string::npos)
      << "the client did not append to the file: the check below proves nothing";
  std::ofstream(rc) << "# start\n";

  Entry hostile = entry;
  hostile.extra_args = attack;
  auto line = ssh_command_line(hostile, server.ssh_client(), test::SshdServer::kUser, "127.0.0.1", server.port);
  ASSERT_FALSE(line) << *line;
  EXPECT_EQ(line.error(), "Option SSH refusée pour des raisons de sécurité : UserKnownHostsFile=" + rc.string());
  EXPECT_FALSE(sftp_command_args(hostile, test::SshdServer::kUser));
  // The alias alone is refused too, wherever the file is.
  hostile.extra_args = "-o UserKnownHostsFile=" + (tmp / "known_hosts").string() + " -o HostKeyAlias=a;id";
  EXPECT_FALSE(ssh_command_line(hostile, server.ssh_client(), test::SshdServer::kUser, "127.0.0.1", server.port));

  // The legitimate use: a new host's key recorded in the temporary folder under a plain alias,
  // by a client that reads no configuration and is given nothing else.
  s.script("plain_ssh", "exec /usr/bin/ssh -F none \"$@\"");
  Entry fine = entry;
  const fs::path known = tmp / "known_hosts";
  fine.extra_args = "-o UserKnownHostsFile=" + known.string() +
                    " -o StrictHostKeyChecking=accept-new -o HashKnownHosts=no -o HostKeyAlias=test-server.local"
                    " -o LogLevel=ERROR -o BatchMode=yes -o IdentitiesOnly=yes -o ConnectTimeout=20";
  auto ok = ssh_command_line(fine, (s.path / "plain_ssh").string(), test::SshdServer::kUser, "127.0.0.1", server.port);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(run(s, "exec " + *ok + " 'echo recorded'"), "recorded\n");
  EXPECT_EQ(test::SshdServer::slurp(known.string()).rfind("test-server.local ssh-ed25519 ", 0), 0u)
      << test::SshdServer::slurp(known.string());
  EXPECT_EQ(test::SshdServer::slurp(rc.string()), "# start\n");
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace calv

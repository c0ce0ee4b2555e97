// A real OpenSSH server for tests, on 127.0.0.1 on a free port, in a temporary folder: a host
// key, a client key protected by a passphrase, a test user with a password, and a
// known_hosts file that knows the server. Needs root (the user is created once per machine,
// under a lock, by whichever test process comes first).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace calv::test {

class SshdServer {
 public:
  static constexpr const char* kUser = "calvtest";
  static constexpr const char* kPassword = "Calv-Test-Pw1";
  static constexpr const char* kPassphrase = "right-pp";

  // Starts the server; an empty text when the tests can run, else why they cannot (no root, no
  // sshd). A server that should have run but does not serve leaves its reason in `error`.
  std::string start() {
    if (::geteuid() != 0 || ::access("/usr/sbin/sshd", X_OK) != 0 || sh("command -v ssh >/dev/null") != 0)
      return "needs root, sshd and ssh";
    char tmpl[] = "/tmp/calv_sshd_XXXXXX";
    if (!::mkdtemp(tmpl)) return "no temporary folder";
    dir = tmpl;
    ::chmod(dir.c_str(), 0755);
    // Several test processes may set the user up at once: one at a time.
    if (sh(fmt("flock /tmp/calv_sshd_user.lock sh -c 'id -u %s >/dev/null 2>&1 || useradd -m -s /bin/sh %s'",
               kUser, kUser)) != 0 ||
        sh(fmt("flock /tmp/calv_sshd_user.lock sh -c \"echo '%s:%s' | chpasswd\"", kUser, kPassword)) != 0)
      return "could not create the test user";
    ::mkdir("/run/sshd", 0755);
    if (sh("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/host_key") != 0 ||
        sh(fmt("ssh-keygen -q -t ed25519 -N '%s' -f ", kPassphrase) + client_key()) != 0 ||
        sh("ssh-keygen -q -t ed25519 -N '' -C user-ca -f " + user_ca()) != 0)
      return "ssh-keygen failed";
    sh("cp " + client_key() + ".pub " + dir + "/authorized_keys && chmod 644 " + dir + "/authorized_keys");
    port = free_port();
    std::ofstream cfg(dir + "/sshd_config");
    cfg << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << dir << "/host_key\nPidFile " << dir
        << "/sshd.pid\nAuthorizedKeysFile " << dir
        << "/authorized_keys\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
           "PubkeyAuthentication yes\nUsePAM no\nStrictModes no\nPermitRootLogin no\nLogLevel ERROR\n"
           "MaxAuthTries 10\n"
           // Certificates signed by this authority log in as their principal.
           "TrustedUserCAKeys " << user_ca() << ".pub\n"
           // The file panel's sftp client.
           "Subsystem sftp internal-sftp\n";
    cfg.close();
    const std::string config = dir + "/sshd_config";
    const char* argv[] = {"/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(), nullptr};
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid = -1;
      return "sshd did not start";
    }
    // Ready once it accepts; a daemon that ended (its port taken meanwhile) never will.
    bool up = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !up && std::chrono::steady_clock::now() < until;) {
      up = accepts(port);
      if (up) break;
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!up) {
      // The machine can run sshd: a daemon that does not serve is a failure, not a skip.
      error = "sshd did not listen on port " + std::to_string(port);
      return {};
    }
    std::ofstream kh(known_hosts());
    kh << "[127.0.0.1]:" << port << " " << slurp(dir + "/host_key.pub");
    // The program's own ssh client refuses -F in an entry's options: this client reads no
    // configuration file, so the machine's never changes a test.
    std::ofstream(ssh_client()) << "#!/bin/sh\nexec ssh -F none \"$@\"\n";
    ::chmod(ssh_client().c_str(), 0755);
    return {};
  }

  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (!dir.empty()) sh("rm -rf " + dir);
    dir.clear();
  }

  std::string known_hosts() const { return dir + "/known_hosts"; }
  // The ssh client to give as the setting ssh_client: ssh without any configuration file.
  std::string ssh_client() const { return dir + "/ssh_client"; }
  // The ssh options of an entry that logs in to this server with its password, once, the
  // server's key checked against known_hosts().
  std::string password_login_options() const {
    return "-o UserKnownHostsFile=" + known_hosts() +
           " -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=yes -o ConnectTimeout=5"
           " -o NumberOfPasswordPrompts=1 -o LogLevel=ERROR -o PreferredAuthentications=password"
           " -o PubkeyAuthentication=no";
  }
  std::string client_key() const { return dir + "/client_key"; }
  // The private key of the authority whose user certificates the server accepts.
  std::string user_ca() const { return dir + "/user_ca"; }

  static int sh(const std::string& cmd) { return std::system(cmd.c_str()); }
  static std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  std::string dir;
  std::string error;
  std::uint16_t port = 0;
  pid_t pid = -1;

  // A loopback TCP port nobody listens on at the moment of asking.
  static std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }
 private:
  static std::string fmt(const char* f, const char* a, const char* b = "") {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
  }

  static bool accepts(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }
};

}  // namespace calv::test

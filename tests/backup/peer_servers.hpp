// The servers the backup tests send copies to, each on 127.0.0.1 on a free port in a folder
// of its own: rclone's WebDAV server, pyftpdlib's FTP and FTPS server, s3rver and an S3 signature check (the SFTP
// tests use the sshd of tests/support). Stopped and removed with the object.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sshd_server.hpp"
#include "support/wait.hpp"

extern char** environ;

namespace calv::test {

class PeerServer {
 public:
  static constexpr const char* kUser = "sauvegarde";
  static constexpr const char* kPassword = "Bon-Mot-2pAsse";

  PeerServer() {
    char tmpl[] = "/tmp/calv_peer_XXXXXX";
    if (::mkdtemp(tmpl)) root = tmpl;
    port = SshdServer::free_port();
  }
  ~PeerServer() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  // rclone serve webdav on the folder `root`/dav; empty when it serves, else why not.
  std::string start_webdav() {
    if (std::system("command -v rclone >/dev/null") != 0) return "needs rclone";
    std::filesystem::create_directories(files());
    return spawn({"rclone", "serve", "webdav", files(), "--addr", "127.0.0.1:" + std::to_string(port), "--user", kUser,
                  "--pass", kPassword, "--config", "/dev/null"});
  }
  // pyftpdlib with the user's home `root`/files.
  std::string start_ftp() {
    if (std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0) return "needs python3-pyftpdlib";
    std::filesystem::create_directories(files());
    return spawn({"/usr/bin/python3", std::string(CALV_TEST_DATA) + "/ftp_server.py", files(), std::to_string(port),
                  kUser, kPassword});
  }
  // The same in implicit FTPS (TLS from the first byte, as curl speaks to ftps://), with a
  // certificate for 127.0.0.1 signed by a test authority made here (`ca()`, which nothing
  // trusts unless told).
  std::string start_ftps() {
    if (std::system("/usr/bin/python3 -c 'import pyftpdlib, OpenSSL' 2>/dev/null") != 0)
      return "needs python3-pyftpdlib and python3-openssl";
    if (std::system("command -v openssl >/dev/null") != 0) return "needs openssl";
    std::filesystem::create_directories(files());
    const std::string make =
        "cd '" + root + "' && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Calvanesse test CA' && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=127.0.0.1' && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile san.ext";
    if (std::system(("(" + make + ") >/dev/null 2>&1").c_str()) != 0) return "the test certificates could not be made";
    return spawn({"/usr/bin/python3", std::string(CALV_TEST_DATA) + "/ftp_server.py", files(), std::to_string(port),
                  kUser, kPassword, root + "/server.pem", root + "/server.key"});
  }
  std::string ca() const { return root + "/ca.pem"; }

  // s3rver from npm (tests/backup/s3rver, installed by scripts/install-deps) storing its
  // buckets below `files()`, with the bucket "sauvegardes" made at start. It knows one account
  // only, its own: access key and secret both `kS3Key`.
  static constexpr const char* kS3Key = "S3RVER";
  std::string start_s3() {
    const std::string program = std::string(CALV_TEST_DATA) + "/s3rver/node_modules/.bin/s3rver";
    if (::access(program.c_str(), X_OK) != 0) return "needs s3rver from npm (scripts/install-deps build test)";
    std::filesystem::create_directories(files());
    return spawn({program, "--directory", files(), "--address", "127.0.0.1", "--port", std::to_string(port),
                  "--silent", "--configure-bucket", "sauvegardes"});
  }
  // s3rver checks the access key of a Signature Version 4 request but not the signature
  // itself: a wrong secret goes through. The signature is checked by s3_server.py, a small S3
  // server written from the S3 API documentation (objects below `files()`, one access key
  // `kUser` with the secret `kPassword`), with the bucket "sauvegardes".
  std::string start_s3_signature_check() {
    std::filesystem::create_directories(files() + "/sauvegardes");
    return spawn({"/usr/bin/python3", std::string(CALV_TEST_DATA) + "/s3_server.py", files(), std::to_string(port),
                  kUser, kPassword});
  }
  // The name under which s3rver keeps an object's bytes on disk.
  static constexpr const char* kS3StoredSuffix = "._S3rver_object";

  std::string files() const { return root + "/files"; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }

  std::string root;
  std::uint16_t port = 0;
  pid_t pid = -1;

 private:
  std::string spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (root + "/server.log").c_str(), O_WRONLY | O_CREAT, 0600);
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      pid = -1;
      return "the server did not start";
    }
    // Serving once it accepts; a server that ended never will, and is a failure.
    const bool up = calv::testing::wait_until([&] {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return true;
      }
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(fd);
      return ok;
    });
    if (!up || pid < 0) {
      error = "the server did not listen: " + SshdServer::slurp(root + "/server.log");
    }
    return {};
  }

 public:
  std::string error;
};

}  // namespace calv::test

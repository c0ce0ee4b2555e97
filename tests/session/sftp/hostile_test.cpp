// Stand-in programs in place of sftp: a hostile server's listing, a child that ends, and the
// lines sftp prints around a connection.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/signals.hpp"
#include "sftp_util.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;
using test::settle;

// Runs a /bin/sh script in place of sftp; the script sees every command line on its input.
Result<SftpSession> start_script(const fs::path& dir, const std::string& body) {
  const fs::path script = dir / "stand-in.sh";
  test::write_file(script, body);
  return SftpSession::start({script.string()}, {{"LOG", (dir / "received").string()}}, "/bin/sh");
}

// Answers pwd, lists `listing` for ls, prints the closing markers, logs every line it receives.
std::string server_script(const std::string& listing) {
  return "while IFS= read -r line; do\n"
         "  printf '%s\\n' \"$line\" >> \"$LOG\"\n"
         "  case \"$line\" in\n"
         "    pwd) echo 'Remote working directory: /srv' ;;\n"
         "    '!echo '*) printf '%s\\n' \"${line#!echo }\" ;;\n"
         "    'ls -la') printf '%s\\n' " + listing + " ;;\n"
         "    get*) echo 'Fetching something' ;;\n"
         "  esac\n"
         "done\n";
}

TEST(SftpHostile, ListedNamesNeverLeaveTheDownloadFolder) {
  ignore_sigpipe();
  test::TempDir tmp;
  const fs::path downloads = tmp.path / "Téléchargements";
  fs::create_directory(downloads);
  auto s = start_script(tmp.path, server_script(
                                      "'-rw-r--r-- 1 u g 5 Dec 17 06:35 ../x' "
                                      "'-rw-r--r-- 1 u g 5 Dec 17 06:35 /etc/x' "
                                      "'-rw-r--r-- 1 u g 5 Dec 17 06:35 a/b' "
                                      "'drwxr-xr-x 1 u g 5 Dec 17 06:35 ../../up' "
                                      "'-rw-r--r-- 1 u g 5 Dec 17 06:35 ok'"));
  ASSERT_TRUE(s) << s.error();
  ASSERT_TRUE(settle(*s));
  ASSERT_EQ(s->listing.size(), 5u);
  EXPECT_EQ(s->cwd, "/srv");

  for (const SftpEntry& e : s->listing) {
    const bool queued = s->download(e.name, downloads.string());
    EXPECT_EQ(queued, e.name == "ok") << e.name;
    if (!queued) {
      EXPECT_TRUE(s->status_is_error) << e.name;
      EXPECT_NE(s->status->find("Téléchargement refusé"), std::string::npos) << *s->status;
    }
    ASSERT_TRUE(settle(*s));
  }
  EXPECT_EQ(s->status, "« ok » téléchargé dans " + downloads.string());
  s->close();

  // The stand-in heard exactly one get, for the plain name, into the download folder.
  const std::string received = test::read_file(tmp.path / "received");
  std::size_t gets = 0;
  for (std::size_t at = 0; (at = received.find("\nget ", at)) != std::string::npos; ++at) ++gets;
  EXPECT_EQ(gets, 1u) << received;
  EXPECT_NE(received.find("get -r \"ok\" \"" + (downloads / "ok").string() + "\"\n"), std::string::npos) << received;
  for (const char* p : {"x", "up", "a"}) EXPECT_FALSE(fs::exists(tmp.path / p)) << p;
}

TEST(SftpHostile, AnswersBeforeTheFirstAreNotMisread) {
  ignore_sigpipe();
  test::TempDir tmp;
  // A line before the first listing's answer is that listing's message; a line with nothing
  // in flight is an error status, except the known-hosts warning.
  auto s = start_script(tmp.path,
                        "read -r a; read -r b; read -r m\n"
                        "echo 'Connected to host.'\n"
                        "echo 'Warning: Permanently added x to the list of known hosts.'\n"
                        "echo 'Remote working directory: /home/u'\n"
                        "echo \"${m#!echo }\"\n"
                        "read -r c; read -r d; read -r m\n"
                        "echo 'Remote working directory: /home/u/d'\n"
                        "echo \"${m#!echo }\"\n"
                        "read -r e; read -r f; read -r m\n"
                        "echo 'Remote working directory: /home/u/d'\n"
                        "echo \"${m#!echo }\"\n"
                        "echo 'Warning: Permanently added y to the list of known hosts.'\n"
                        "echo 'odd line'\n"
                        "sleep 30\n");
  ASSERT_TRUE(s) << s.error();
  // A command queued while the first listing runs waits for its answer.
  s->cd("d");
  EXPECT_EQ(s->queue.size(), 1u);
  ASSERT_TRUE(test::poll_until(*s, [&] { return !s->busy() && s->status; }));
  EXPECT_EQ(s->cwd, "/home/u/d");
  // The warning became the first listing's error and the cd cleared it; of the lines with
  // nothing in flight, the second warning is ignored and the odd line shows.
  EXPECT_EQ(s->status, "odd line");
  EXPECT_TRUE(s->status_is_error);
}

TEST(SftpHostile, ChildEndings) {
  ignore_sigpipe();
  struct Case {
    std::string script;
    std::string status;
  } cases[] = {
      {"kill -KILL $$\n", "Connexion SFTP impossible (code -1)"},
      {"read -r a; echo 'Permission denied (password).' ; exit 255\n",
       "Connexion SFTP impossible (code 255) : Permission denied (password)."},
      {"read -r a; read -r b; read -r m; echo 'Remote working directory: /'; echo \"${m#!echo }\"; exit 0\n",
       "Connexion SFTP fermée"},
  };
  for (const Case& c : cases) {
    test::TempDir tmp;
    auto s = start_script(tmp.path, c.script);
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(test::wait_ended(*s)) << c.script;
    EXPECT_EQ(s->status, c.status) << c.script;
    EXPECT_TRUE(s->status_is_error);
    EXPECT_FALSE(s->in_flight);
  }
}

// A child that stops reading its input and ends later: the command that could not be written
// waits for the child's end, which is reported like any other. The child ends only once the
// failed write has happened, so the order never depends on the machine's speed.
TEST(SftpHostile, InputClosedBeforeTheEnd) {
  ignore_sigpipe();
  test::TempDir tmp;
  // The fifo and the marker sit beside the log the script is given.
  const fs::path fifo = tmp.path / "received.go";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto s = start_script(tmp.path,
                        "read -r a; read -r b; read -r m; echo 'Remote working directory: /'; echo \"${m#!echo }\"\n"
                        "exec 0<&-\n"
                        ": > \"$LOG.closed\"\n"
                        "read -r go < \"$LOG.go\"\n"
                        "kill -KILL $$\n");
  ASSERT_TRUE(s) << s.error();
  ASSERT_TRUE(test::poll_until(*s, [&] { return s->connected && !s->busy(); }));
  ASSERT_TRUE(test::poll_until(*s, [&] { return fs::exists(tmp.path / "received.closed"); }));
  s->refresh();  // its write fails: nobody reads any more
  EXPECT_FALSE(s->ended) << "the child has not ended yet";
  std::ofstream(fifo) << "go\n";
  ASSERT_TRUE(test::wait_ended(*s));
  EXPECT_EQ(s->status, "Connexion SFTP fermée");
  EXPECT_TRUE(s->status_is_error);
  EXPECT_FALSE(s->busy());
}

TEST(SftpHostile, MissingProgram) {
  auto s = SftpSession::start({}, {}, "/nonexistent/sftp");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Client sftp introuvable (No such file or directory (os error 2)) : installez OpenSSH");
}

}  // namespace
}  // namespace calv

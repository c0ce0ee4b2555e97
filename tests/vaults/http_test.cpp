// One vault request through libcurl against local servers: statuses and bodies as they come,
// transport failures as "Serveur injoignable", reply checks with their French sentences, and
// the private temporary folder.
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "base/fd.hpp"
#include "support/closed_port.hpp"
#include "vaults/fake_vault.hpp"
#include "vaults/http.hpp"

namespace calv::testing {
namespace {

// Talks to loopback sockets and compares what the client hands back with the bytes served.
// RawServer plays one canned reply from its own thread, while FakeVault records the request it
// got, so both directions can be checked. vault_http_request gives a status with a body, or an
// error text; check_vault_reply turns a status and a body into JSON or a sentence and needs no
// server. The folder test sets TMPDIR, which the whole process shares, and unsets it at its end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/calv-vault-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    // The error_code overload reports a failed removal without throwing, which would end the
    // program if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// A server that accepts one connection, reads the request and writes `reply` as it stands.
class RawServer {
 public:
  // The socket is already listening when the constructor returns, so a client may connect at once:
  // its connection waits in the queue until the thread accepts it.
  explicit RawServer(std::string reply, bool answer = true) {
    fd_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Zeroed, so the port passed to bind is 0 and the kernel picks a free one; getsockname reads
    // it back for url().
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_.get(), 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The thread uses fd_ through `this`, so the object must outlive it; the destructor's join
    // sees to that.
    thread_ = std::thread([this, reply = std::move(reply), answer] {
      UniqueFd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      // Reached when the destructor shuts the listener down before any client came.
      if (!c) return;
      char buf[4096];
      std::string got;
      // The blank line that ends the headers may be split between two reads, so the search runs
      // over all the text so far. A request body is not waited for.
      while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(c.get(), buf, sizeof buf);
        if (n <= 0) return;
        got.append(buf, static_cast<std::size_t>(n));
      }
      if (!answer) {
        // Holds the connection without a word until the client gives up.
        while (::read(c.get(), buf, sizeof buf) > 0) {
        }
        return;
      }
      (void)!::write(c.get(), reply.data(), reply.size());
    });
  }
  // The shutdown wakes a thread still blocked in accept4; without it the join would hang when no
  // client connected. The join comes before fd_ is closed by the members' destruction.
  ~RawServer() {
    ::shutdown(fd_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/x"; }

 private:
  UniqueFd fd_;
  int port_ = 0;
  std::thread thread_;
};

// The length counts bytes, not characters, and comes from the body itself, so the two cannot
// disagree.
std::string http(std::string_view status_line, std::string_view body) {
  return fmt::format("HTTP/1.1 {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", status_line, body.size(), body);
}

TEST(VaultHttp, RepliesComeBackWithTheirStatusAndWholeBody) {
  struct Case {
    std::string name, status_line, body;
    std::uint16_t status;
  };
  // Larger than libcurl's default 16 KB receive buffer, so the body has to be put together from
  // several pieces.
  const std::string big(70000, 'x');
  const Case cases[] = {
      {"200 with JSON", "200 OK", R"({"data":{"a":1}})", 200},
      {"204 without a body", "204 No Content", "", 204},
      {"body ending with line feeds", "200 OK", "abc\n\n", 200},
      {"a 70,000-byte body", "200 OK", big, 200},
      {"an error status", "403 Forbidden", R"({"errors":["permission denied"]})", 403},
  };
  for (const Case& c : cases) {
    // HTTP allows no Content-Length on a 204, so that reply is written by hand instead of through
    // http().
    SCOPED_TRACE(c.name);
    RawServer server(c.status == 204 ? fmt::format("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
                                     : http(c.status_line, c.body));
    auto reply = vault_http_request({"GET", server.url(), {}, nullptr, nullptr});
    // An HTTP error status is still a reply: the 403 case must arrive as a value, with its body,
    // and not as a transport error.
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body.view(), c.body);
  }
}

TEST(VaultHttp, InvalidUtf8InTheBodyIsReplaced) {
  // The literal is in two parts because "\xffb" would be read as a single hexadecimal escape.
  RawServer server(http("200 OK", "a\xff" "b"));
  auto reply = vault_http_request({"GET", server.url(), {}, nullptr, nullptr});
  ASSERT_TRUE(reply) << reply.error();
  // 0xFF cannot occur in UTF-8; that one byte becomes U+FFFD, three bytes long, and its neighbours
  // stay.
  EXPECT_EQ(reply->body.view(), "a\xEF\xBF\xBD" "b");
}

TEST(VaultHttp, NoAnswerIsAnUnreachableServer) {
  struct Case {
    std::string name, url;
    long max_time;
    std::string must_contain;
  };
  test::ClosedPort closed;
  // Reads the request and writes nothing, so only the request's own time limit ends that case.
  // Hence its limit of 1 second, where the others have 5.
  RawServer silent("", false);
  RawServer garbage("this is not HTTP at all\r\n\r\n");
  const Case cases[] = {
      {"refused connection", fmt::format("http://127.0.0.1:{}/v1/x", closed.port()), 5, "Serveur injoignable : "},
      {"time-out", silent.url(), 1, "Serveur injoignable : "},
      {"not an HTTP reply", garbage.url(), 5, "Serveur injoignable : "},
      {"a scheme other than http", "file:///etc/passwd", 5, "Serveur injoignable : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest rq{"GET", c.url, {}, nullptr, nullptr};
    rq.max_time_s = c.max_time;
    auto reply = vault_http_request(rq);
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with(c.must_contain)) << reply.error();
    // The prefix alone would pass the check above; the text must be longer than it.
    EXPECT_GT(reply.error().size(), c.must_contain.size()) << "libcurl's reason follows";
  }
}

TEST(VaultHttp, HeadersAndBodyReachTheServer) {
  TempDir dir;
  // The password holds a quote and a line feed, both of which JSON has to escape. The body below
  // is a raw string with those escapes, so it decodes to the same password.
  FakeVault vault({{"users", {{"userpass", {{"alice", "s3cr\"t\n"}}}}}}, dir.path);
  const SecretString body(R"({"password":"s3cr\"t\n"})");
  const SecretString header("X-Vault-Token: abc");
  // The request only points at the header and the body, so both are named locals that live past
  // the call.
  auto reply = vault_http_request(
      {"POST", vault.url() + "/v1/auth/userpass/login/alice", std::span(&header, 1), &body, nullptr});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200);
  auto reqs = vault.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].token, std::optional<std::string>("abc"));
  EXPECT_EQ(reqs[0].body, body.view());
}

TEST(VaultHttp, ReplyChecksGiveFrenchSentences) {
  struct Case {
    std::string name;
    std::uint16_t status;
    std::string body, what;
    std::optional<std::string> error;  // none: success
  };
  // 199 letters and "é" make 200 characters but 201 bytes. The expected text keeps "é" whole and
  // drops "zzz", so the cut counts characters; a cut at 200 bytes would split "é".
  const std::string long_body = std::string(199, 'a') + "é" + "zzz";
  // Only the strings of an errors array are joined, so the 7 disappears. An empty array falls back
  // on the raw body, and an empty or blank body leaves no parentheses at all.
  const Case cases[] = {
      {"errors array", 403, R"({"errors":["permission denied","x",7]})", "Lecture du secret",
       "Lecture du secret : erreur 403 (permission denied, x)"},
      {"empty errors array", 404, R"({"errors":[]})", "Lecture du secret",
       R"(Lecture du secret : erreur 404 ({"errors":[]}))"},
      {"empty body", 503, "", "Connexion au coffre", "Connexion au coffre : erreur 503"},
      {"blank detail", 500, "   ", "Signature SSH", "Signature SSH : erreur 500"},
      {"cut after 200 characters", 502, long_body, "Vérification du jeton",
       "Vérification du jeton : erreur 502 (" + std::string(199, 'a') + "é)"},
      {"not JSON but 2xx", 200, "ok", "Lecture du secret", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = check_vault_reply(c.status, c.body, c.what);
    if (c.error) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error(), *c.error);
    } else {
      ASSERT_TRUE(v);
      // A 2xx body that does not parse is a success with a null JSON value.
      EXPECT_TRUE(v->is_null());
    }
  }
}

TEST(VaultHttp, PrivateTemporaryFolderIsOursAndClosed) {
  TempDir dir;
  ::setenv("TMPDIR", dir.path.c_str(), 1);
  auto a = private_temp_path("cert");
  auto b = private_temp_path("jar");
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  const std::filesystem::path folder = dir.path / fmt::format("zv-{}", ::getpid());
  EXPECT_EQ(a->parent_path(), folder);
  EXPECT_EQ(b->parent_path(), folder);
  EXPECT_NE(*a, *b);
  // Sixteen characters of name and the five of ".cert".
  EXPECT_EQ(a->filename().string().size(), 16u + 5u);
  EXPECT_EQ(b->extension(), ".jar");
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits as well, so the mode must be 0700 and nothing more.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A folder left open to others is closed again; a link or a file in its place is refused.
  ::chmod(folder.c_str(), 0777);
  ASSERT_TRUE(private_temp_path("cert"));
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The name has to be free before a link can take its place.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(dir.path / "elsewhere");
  std::filesystem::create_directory_symlink(dir.path / "elsewhere", folder);
  auto linked = private_temp_path("cert");
  ASSERT_FALSE(linked);
  // Error 20 is ENOTDIR on Linux: the link is refused although it leads to a real directory.
  EXPECT_NE(linked.error().find("os error 20"), std::string::npos) << linked.error();
  std::filesystem::remove(folder);
  // The unnamed stream closes at the end of this statement, so the file is there before the next
  // call.
  std::ofstream(folder) << "x";
  EXPECT_FALSE(private_temp_path("cert"));
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace calv::testing

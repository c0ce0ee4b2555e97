// The Bitwarden client with the real `bw` program (@bitwarden/cli from npm, pinned in
// tests/vaults/bw/package-lock.json, installed by scripts/install-deps test), without any
// network: each connection points at a refused loopback port. Its `status` output parses, the
// sign-in stops at the login with the client's own message, and two connections keep their
// server settings in separate private state folders.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/closed_port.hpp"
#include "vaults/bitwarden.hpp"

namespace calv::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path kBw = fs::path(CALV_TEST_DATA) / "bw" / "node_modules" / ".bin" / "bw";

class BitwardenCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kBw)) << kBw << " is missing: run scripts/install-deps test (npm ci in tests/vaults/bw)";
    char tmpl[] = "/tmp/calv-bwcli-XXXXXX";
    dir = ::mkdtemp(tmpl);
    wipe_bitwarden_sessions();
  }
  void TearDown() override {
    wipe_bitwarden_sessions();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  VaultConn conn(std::uint64_t id, const std::string& url) const {
    VaultConn v;
    v.id = id;
    v.kind = VaultKind::Bitwarden;
    v.url = url;
    v.user = "user.00000000-0000-0000-0000-000000000000";
    v.secret = SecretString("pas-un-vrai-secret");
    v.password = SecretString("pas-un-vrai-mot-de-passe");
    v.program = kBw.string();
    return v;
  }
  fs::path dir;
};

TEST_F(BitwardenCli, StatusParsesAndTwoConnectionsKeepTheirOwnState) {
  calv::test::ClosedPort port_a, port_b;
  const std::string urls[] = {fmt::format("http://127.0.0.1:{}", port_a.port()),
                              fmt::format("http://127.0.0.1:{}", port_b.port())};
  const std::optional<fs::path> config = dir;
  for (std::uint64_t id : {1, 2}) {
    const VaultConn v = conn(id, urls[id - 1]);
    // The server first, so that no run of the test reaches out to the public service.
    const std::string_view set[] = {"config", "server", urls[id - 1]};
    auto saved = run_bw(v, set, {}, config);
    ASSERT_TRUE(saved) << saved.error();

    const std::string_view status_args[] = {"status"};
    auto status = run_bw(v, status_args, {}, config);
    ASSERT_TRUE(status) << status.error();
    const json parsed = json::parse(status->view(), nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << status->view();
    EXPECT_EQ(parsed["status"], "unauthenticated");
    EXPECT_EQ(parsed["serverUrl"], urls[id - 1]);

    // Not logged in: server again, then the API-key login, which the refused port ends.
    auto session = bitwarden_session(v, config);
    ASSERT_FALSE(session);
    EXPECT_TRUE(session.error().starts_with("Bitwarden : ")) << session.error();
    EXPECT_NE(session.error().find("ECONNREFUSED"), std::string::npos) << session.error();
  }
  for (std::uint64_t id : {1, 2}) {
    const fs::path state = dir / "bitwarden" / std::to_string(id);
    struct stat st {};
    ASSERT_EQ(::lstat(state.c_str(), &st), 0) << state;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u) << state;
    std::ifstream in(state / "data.json");
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(data.find(urls[id - 1]), std::string::npos) << data;
    EXPECT_EQ(data.find(urls[2 - id]), std::string::npos) << "the other connection's server leaked in";
  }
}

}  // namespace
}  // namespace calv::testing

// Our envelope against a second implementation (Python's argon2-cffi and PyNaCl).
#include <gtest/gtest.h>

#include <cstdio>

#include "model/data_json.hpp"
#include "sample_data.hpp"
#include "store/store.hpp"
#include "test_util.hpp"

using namespace calv;
using namespace calv::test;

namespace {

std::string run_capture(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

// Debian's interpreter, where python3-argon2 and python3-nacl are installed.
std::string script() { return std::string("/usr/bin/python3 '") + CROSS_SCRIPT + "'"; }

}  // namespace

TEST(CrossPeer, PythonOpensWhatSealDataWrote) {
  TempDir dir;
  const Data data = sample_data(5);
  auto sealed = seal_data(data, "mot de passe é");
  ASSERT_TRUE(sealed);
  write_file(dir / "export.json", std::string(sealed->view()));
  int status = 0;
  const std::string out =
      run_capture(script() + " open '" + (dir / "export.json").string() + "' 'mot de passe é'",
                  &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, serialize_data(data).view());
}

TEST(CrossPeer, StoreUnlocksWhatPythonWroteAndRenewsTheParameters) {
  TempDir dir;
  const Data data = sample_data(3, "python");
  write_file(dir / "payload", std::string(serialize_data(data).view()));
  const fs::path p = dir / "donnees.json";
  int status = 0;
  std::string out = run_capture(script() + " seal '" + p.string() + "' secret '" +
                                    (dir / "payload").string() + "'",
                                &status);
  ASSERT_EQ(status, 0) << out;
  auto opened = Store::open(p);
  ASSERT_TRUE(std::holds_alternative<load_outcome::Encrypted>(opened.outcome));
  Store& s = opened.store;
  EXPECT_EQ(s.salt().size(), 8u);
  ASSERT_EQ(s.envelope()->kdf, (Kdf{65536, 3, 4}));
  auto back = s.unlock("secret");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, data);
  EXPECT_EQ(s.kdf(), Kdf{});
  EXPECT_EQ(s.salt().size(), 16u);
  ASSERT_TRUE(s.save(*back));
  auto f = parse_envelope(read_file(p));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kdf, Kdf{});
  EXPECT_EQ(base64_decode(*f->salt)->size(), 16u);
  // And the renewed file still opens on the other side.
  out = run_capture(script() + " open '" + p.string() + "' secret", &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, serialize_data(data).view());
}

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

// Reads standard output to its end before pclose, which waits for the child and hands back the raw
// wait status: 0 means a normal exit with code 0, while exit code 1 arrives as 256. Standard error
// is not captured.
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
  // The assertion also guards the dereference of `sealed` in the write that follows.
  ASSERT_TRUE(sealed);
  write_file(dir / "export.json", std::string(sealed->view()));
  int status = 0;
  const std::string out =
      run_capture(script() + " open '" + (dir / "export.json").string() + "' 'mot de passe é'",
                  &status);
  ASSERT_EQ(status, 0) << out;
  // Byte for byte, so the peer must print the decrypted JSON with no newline after it.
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
  // The peer writes an 8-byte salt and heavier parameters (65536 KiB, 3 passes, 4 lanes) than the
  // defaults, so the renewal checked below has something to change.
  EXPECT_EQ(s.salt().size(), 8u);
  ASSERT_EQ(s.envelope()->kdf, (Kdf{65536, 3, 4}));
  auto back = s.unlock("secret");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, data);
  // Checked before the save, so unlock itself must have switched the store to the default
  // parameters and a 16-byte salt. Reading the file again after the save shows that they reached
  // the disk.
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

// The recordings key: Argon2id and keyed BLAKE2b computed on the other side from the salt.
TEST(CrossPeer, RecordingKeyMatchesPythonHashlib) {
  TempDir dir;
  auto opened = Store::open(dir / "donnees.json");
  ASSERT_TRUE(opened.store.set_master_password("mot de passe"));
  auto key = opened.store.recording_key("enregistrements");
  ASSERT_TRUE(key);
  auto hex = [](const std::uint8_t* p, std::size_t n) {
    std::string out;
    // Two digits and the terminating NUL that snprintf writes for each byte.
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, "%02x", p[i]);
      out += b;
    }
    return out;
  };
  // The store draws this salt itself, so no expected key can be written down here. It travels as
  // hex because raw bytes could hold a NUL or a quote, which a shell argument cannot carry as they
  // stand.
  const std::string& salt = opened.store.salt();
  int status = 0;
  std::string out = run_capture(
      script() + " recording " +
          hex(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()) + " 'mot de passe'",
      &status);
  ASSERT_EQ(status, 0) << out;
  // Unlike `open`, the `recording` command ends its output with a newline.
  EXPECT_EQ(out, hex(key->data(), key->size()) + "\n");
}

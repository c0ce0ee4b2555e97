// The store where its files are not what it expects: a data file that is a symbolic link,
// plain automatic copies when protection is turned on, a lock that cannot be set up, a
// copy that cannot be completed, and forged envelopes that must cost no key derivation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

#include "model/data_json.hpp"
#include "sample_data.hpp"
#include "store/store.hpp"
#include "test_util.hpp"

using namespace calv;
using namespace calv::test;

namespace {

bool is_link(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<Data> plain_data(const fs::path& p) {
  auto o = Store::open(p);
  if (auto* plain = std::get_if<load_outcome::Plain>(&o.outcome)) return std::move(plain->data);
  return std::nullopt;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename());
  return out;
}

void write_copy(const fs::path& data_file, const std::string& stamp, const std::string& bytes) {
  fs::create_directories(data_file.parent_path() / "sauvegardes");
  write_file(data_file.parent_path() / "sauvegardes" / ("donnees-" + stamp + ".json"), bytes);
}

}  // namespace

TEST(LinkedDataFile, StaysALinkAndItsTargetTakesTheSaves) {
  TempDir dir;
  fs::create_directories(dir / "conf");
  fs::create_directories(dir / "sync");
  const fs::path link = dir / "conf" / "donnees.json";
  const fs::path target = dir / "sync" / "donnees.json";
  write_file(target, std::string(seal_data(sample_data(2, "v0"), {})->view()));
  fs::create_symlink("../sync/donnees.json", link);

  auto opened = Store::open(link);
  ASSERT_TRUE(std::holds_alternative<load_outcome::Plain>(opened.outcome));
  Store& s = opened.store;
  FakeClock clock(1'750'000'000, 0);
  s.set_clock(clock);
  ASSERT_TRUE(s.write_target());
  EXPECT_EQ(s.write_target()->lexically_normal(), target);
  ASSERT_TRUE(s.acquire_instance_lock());
  ASSERT_TRUE(s.save(sample_data(2, "v1")));
  EXPECT_TRUE(is_link(link));
  EXPECT_EQ(plain_data(target), sample_data(2, "v1"));
  EXPECT_EQ(plain_data(link), sample_data(2, "v1"));
  // The temporary file lived beside the target; the lock and the copies beside the link.
  EXPECT_EQ(names_in(dir / "sync"), (std::set<std::string>{"donnees.json"}));
  EXPECT_EQ(names_in(dir / "conf"),
            (std::set<std::string>{"donnees.json", "instance.lock", "sauvegardes"}));
  auto copies = s.list_backups();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(plain_data(copies[0].path), sample_data(2, "v0"));

  // A restore writes through the link too.
  ASSERT_TRUE(s.restore_backup(copies[0].path));
  EXPECT_TRUE(is_link(link));
  EXPECT_EQ(plain_data(target), sample_data(2, "v0"));

}

// A link whose target is missing (a synchronised folder not mounted yet) is an error that
// names the link and its target, not a first start: the caller writes nothing through it.
TEST(LinkedDataFile, ADanglingLinkIsAnErrorNamingBoth) {
  TempDir dir;
  fs::create_directories(dir / "conf");
  fs::create_directories(dir / "sync");
  fs::create_symlink("../sync/nouveau.json", dir / "sync" / "relais.json");
  fs::create_symlink(dir / "sync" / "relais.json", dir / "conf" / "autre.json");
  fs::create_symlink(dir / "absent" / "donnees.json", dir / "conf" / "donnees.json");
  const struct {
    fs::path link;
    fs::path target;
  } cases[] = {{dir / "conf" / "autre.json", dir / "sync" / "nouveau.json"},
               {dir / "conf" / "donnees.json", dir / "absent" / "donnees.json"}};
  for (const auto& c : cases) {
    auto opened = Store::open(c.link);
    const auto* error = std::get_if<load_outcome::Error>(&opened.outcome);
    ASSERT_TRUE(error) << c.link;
    EXPECT_EQ(error->message, "Le fichier de données « " + c.link.string() + " » est un lien vers « " +
                                  c.target.string() +
                                  " », qui n'existe pas (dossier non monté ?). Rien n'est écrit : "
                                  "rétablissez la cible puis relancez Calvanesse.");
    EXPECT_TRUE(is_link(c.link));
  }
  EXPECT_EQ(names_in(dir / "sync"), (std::set<std::string>{"relais.json"}));
  // A plain missing file is still a first start.
  EXPECT_TRUE(std::holds_alternative<load_outcome::Missing>(Store::open(dir / "conf" / "neuf.json").outcome));
}

TEST(ProtectionTurnedOn, EveryPlainCopyIsEncryptedUnderTheNewKey) {
  TempDir dir;
  const fs::path p = dir / "donnees.json";
  // Three plain copies of earlier runs, one encrypted under an older password, and files
  // the copies' listing does not show.
  const char* stamps[] = {"20250101-080000", "20250102-080000", "20250103-080000"};
  std::vector<Data> earlier;
  for (int i = 0; i < 3; ++i) {
    earlier.push_back(sample_data(3, "r" + std::to_string(i)));
    write_copy(p, stamps[i], std::string(seal_data(earlier.back(), {})->view()));
  }
  const std::string old_encrypted = std::string(seal_data(sample_data(3, "ancien"), "vieux")->view());
  write_copy(p, "20241231-080000", old_encrypted);
  const std::string notes = std::string(seal_data(sample_data(1), {})->view());
  write_file(dir / "sauvegardes" / "notes.json", notes);
  write_file(p, std::string(seal_data(sample_data(3, "courant"), {})->view()));

  auto opened = Store::open(p);
  Store& s = opened.store;
  FakeClock clock(1'750'000'000, 0);
  s.set_clock(clock);
  ASSERT_TRUE(s.set_master_password("nouveau mot"));
  ASSERT_TRUE(s.save(sample_data(3, "courant")));

  // No password of the data sets is left in clear in any copy the store owns.
  auto copies = s.list_backups();
  ASSERT_EQ(copies.size(), 5u);  // the three, the old encrypted one, and this run's copy
  for (const auto& name : names_in(dir / "sauvegardes")) {
    if (name == "notes.json") continue;
    EXPECT_EQ(read_file(dir / "sauvegardes" / name).find("mot de passe"), std::string::npos) << name;
    if (name != "donnees-20241231-080000.json") {
      EXPECT_EQ(mode_of(dir / "sauvegardes" / name), 0600u) << name;
    }
  }
  EXPECT_EQ(read_file(dir / "sauvegardes" / "notes.json"), notes);
  EXPECT_EQ(read_file(dir / "sauvegardes" / "donnees-20241231-080000.json"), old_encrypted);
  std::map<std::string, Data> expected = {
      {"donnees-20250101-080000.json", earlier[0]},
      {"donnees-20250102-080000.json", earlier[1]},
      {"donnees-20250103-080000.json", earlier[2]},
      {"donnees-20250615-150640.json", sample_data(3, "courant")},  // taken before this save
  };
  for (const auto& [name, data] : expected) {
    SCOPED_TRACE(name);
    auto copy = Store::open(dir / "sauvegardes" / name);
    ASSERT_TRUE(std::holds_alternative<load_outcome::Encrypted>(copy.outcome));
    auto back = copy.store.unlock("nouveau mot");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, data);
  }

  // A new password, then no password at all: the copies are left as they are.
  std::map<std::string, std::string> before;
  for (const auto& c : copies) before[c.path.filename()] = read_file(c.path);
  ASSERT_TRUE(s.set_master_password("troisième"));
  ASSERT_TRUE(s.save(sample_data(3, "courant")));
  ASSERT_TRUE(s.set_master_password(std::nullopt));
  ASSERT_TRUE(s.save(sample_data(3, "courant")));
  for (const auto& c : s.list_backups()) EXPECT_EQ(read_file(c.path), before[c.path.filename()]);
}

// A copy cut short by a crash or a kill leaves its temporary file, the data set in clear:
// the next holder of the lock removes every such file, and the listing never shows one.
TEST(AutomaticCopy, LeftoverTemporaryFilesGoWhenTheLockIsTaken) {
  TempDir dir;
  const fs::path p = dir / "donnees.json";
  const std::string plain = std::string(seal_data(sample_data(2, "clair"), {})->view());
  write_file(p, plain);
  write_copy(p, "20250101-080000", plain);
  write_file(dir / "sauvegardes" / "donnees-20250102-080000.tmp", plain);
  write_file(dir / "sauvegardes" / "donnees-20250103-080000.tmp", plain.substr(0, 40));  // cut short
  fs::create_symlink(p, dir / "sauvegardes" / "donnees-20250104-080000.tmp");
  write_file(dir / "sauvegardes" / "notes.tmp", "à moi");

  auto opened = Store::open(p);
  EXPECT_EQ(opened.store.list_backups().size(), 1u);  // never listed
  ASSERT_TRUE(opened.store.acquire_instance_lock());
  EXPECT_EQ(names_in(dir / "sauvegardes"), (std::set<std::string>{"donnees-20250101-080000.json", "notes.tmp"}));
  EXPECT_EQ(read_file(p), plain);  // the link went, not its target

  // Another window that cannot take the lock touches nothing.
  write_file(dir / "sauvegardes" / "donnees-20250105-080000.tmp", plain);
  auto second = Store::open(p);
  EXPECT_FALSE(second.store.acquire_instance_lock());
  EXPECT_TRUE(fs::exists(dir / "sauvegardes" / "donnees-20250105-080000.tmp"));
}

TEST(InstanceLock, ALockThatCannotBeSetUpMakesTheStoreReadOnlyWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> plant;
    ReadOnlyCause cause;
    const char* reason;
  };
  std::optional<Store> holder;
  const Case cases[] = {
      {"folder under the lock's name",
       [](const fs::path& f) { fs::create_directories(f / "instance.lock"); },
       ReadOnlyCause::NoLock, "Lecture seule, verrou impossible : Is a directory (os error 21)"},
      {"named pipe under the lock's name (no waiting for a reader)",
       [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "instance.lock").c_str(), 0666), 0); },
       ReadOnlyCause::NoLock, "Lecture seule, verrou impossible : No such device or address (os error 6)"},
      {"a file where the folder should be",
       [](const fs::path& f) {
         fs::remove_all(f);
         write_file(f, "pas un dossier");
       },
       ReadOnlyCause::NoLock, "Lecture seule, verrou impossible : Not a directory (os error 20)"},
      {"another holder",
       [&](const fs::path& f) {
         auto first = Store::open(f / "donnees.json");
         ASSERT_TRUE(first.store.acquire_instance_lock());
         holder = std::move(first.store);
       },
       ReadOnlyCause::OtherInstance,
       "Calvanesse est déjà ouvert dans une autre fenêtre : cette fenêtre est en lecture seule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path folder = dir / "conf";
    fs::create_directories(folder);
    const std::string bytes = std::string(seal_data(sample_data(1), {})->view());
    write_file(folder / "donnees.json", bytes);
    c.plant(folder);
    const auto listing = names_in(folder);
    auto s = Store::open(folder / "donnees.json");
    EXPECT_FALSE(s.store.acquire_instance_lock());
    EXPECT_TRUE(s.store.read_only());
    EXPECT_EQ(s.store.read_only_cause(), c.cause);
    EXPECT_EQ(s.store.read_only_reason(), c.reason);
    // The reason fits on the status line, which shows at most 90 characters.
    std::size_t chars = 0;
    for (unsigned char ch : s.store.read_only_reason()) chars += (ch & 0xC0) != 0x80;
    EXPECT_LE(chars, 90u);
    EXPECT_TRUE(s.store.save(sample_data(1, "changé")));  // success, nothing written
    EXPECT_EQ(names_in(folder), listing);
    if (fs::is_directory(folder)) {
      EXPECT_EQ(read_file(folder / "donnees.json"), bytes);
    }
    holder.reset();
  }
}

TEST(AutomaticCopy, ACopyThatCannotBeCompletedLeavesNothing) {
  TempDir dir;
  const fs::path p = dir / "donnees.json";
  write_file(p, std::string(seal_data(sample_data(1, "v0"), {})->view()));
  FakeClock clock(1'750'000'000, 0);  // 2025-06-15 15:06:40 UTC
  // A folder with content under the copy's name: the rename cannot replace it.
  fs::create_directories(dir / "sauvegardes" / "donnees-20250615-150640.json" / "x");
  auto s = Store::open(p);
  s.store.set_clock(clock);
  ASSERT_TRUE(s.store.save(sample_data(1, "v1")));  // the save goes on without its copy
  EXPECT_EQ(names_in(dir / "sauvegardes"), (std::set<std::string>{"donnees-20250615-150640.json"}));
  EXPECT_EQ(plain_data(p), sample_data(1, "v1"));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"donnees.json", "sauvegardes"}));
}

TEST(Unlock, ADamagedEnvelopeIsRefusedBeforeAnyKeyDerivation) {
  // Parameters at the very top of the accepted range: one derivation would take minutes and
  // four gigabytes, so a refusal that comes back at all came before the derivation.
  const Kdf heavy{4'194'304, 64, 16};
  const std::string salt = base64_encode(std::string(16, 's'));
  const std::string nonce = base64_encode(std::string(24, 'n'));
  const std::string payload = base64_encode(std::string(64, 'c'));
  struct Case {
    const char* name;
    std::optional<std::string> salt, nonce;
    std::string payload;
    const char* error;
  } cases[] = {
      {"salt too short", base64_encode("court"), nonce, payload, "salt is too short"},
      {"nonce missing", salt, std::nullopt, payload,
       "Fichier incomplet ou abîmé : restaurez une sauvegarde (Paramètres › Données)"},
      {"nonce of 23 bytes", salt, base64_encode(std::string(23, 'n')), payload,
       "Fichier incomplet ou abîmé : restaurez une sauvegarde (Paramètres › Données)"},
      {"nonce not Base64", salt, "pas du base64!", payload,
       "Fichier incomplet ou abîmé : restaurez une sauvegarde (Paramètres › Données)"},
      {"payload not Base64", salt, nonce, "QUJD=", "Fichier incomplet"},
      {"payload shorter than the tag", salt, nonce, base64_encode("court"), "Mot de passe incorrect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FileV1 f;
    f.format = 2;
    f.encrypted = true;
    f.salt = c.salt;
    f.nonce = c.nonce;
    f.payload = SecretString(c.payload);
    f.kdf = heavy;
    write_file(dir / "donnees.json", std::string(serialize_envelope(f).view()));
    const std::string expected = c.error;
    const int code = run_forked(
        [&] {
          auto s = Store::open(dir / "donnees.json");
          auto r = s.store.unlock("mot de passe");
          return !r && r.error() == expected ? 0 : 1;
        },
        std::chrono::seconds(60));
    EXPECT_EQ(code, 0) << (code < 0 ? "the key was derived first" : "another answer");
  }
}

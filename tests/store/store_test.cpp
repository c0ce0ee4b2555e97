/*
 * Drives a Store through real files in temporary folders and checks what it returns, what it holds
 * in memory and what lands on disk. Opening a path gives a store plus an outcome. An encrypted one
 * must be unlocked before it can save, and a password change reaches the file only at the next
 * save. Envelopes are sealed by hand or edited as text, so that damaged and foreign files can be
 * tried as well as the store's own. Later tests cover the copies taken before a write, the
 * instance lock that makes a second store read-only, and the buffers passed from one save to the
 * next.
 */
#include "store/store.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <fcntl.h>

#include "model/data_json.hpp"
#include "sample_data.hpp"
#include "store/private_file.hpp"
#include "test_util.hpp"

using namespace calv;
using namespace calv::test;

namespace {

// Flattens the variant to one string, so a table can hold the expected outcome and the exact error
// text in a single column. An alternative added to LoadOutcome would reach the last line, where
// std::get throws.
std::string outcome_name(const LoadOutcome& o) {
  if (std::holds_alternative<load_outcome::Plain>(o)) return "Plain";
  if (std::holds_alternative<load_outcome::Encrypted>(o)) return "Encrypted";
  if (std::holds_alternative<load_outcome::Missing>(o)) return "Missing";
  return "Error: " + std::get<load_outcome::Error>(o).message;
}

// An encrypted data file written by hand with the given parameters.
std::string encrypted_text(const Data& data, const std::string& password, Kdf kdf,
                           const std::string& salt) {
  // The key comes from the raw salt bytes, while the envelope carries them in Base64. The result
  // is dereferenced unchecked below, so callers must pass parameters that derive_key accepts.
  auto key = derive_key(password, as_bytes(salt), kdf);
  const std::string nonce = random_bytes(24);
  FileV1 f;
  f.format = 2;
  f.encrypted = true;
  f.salt = base64_encode(salt);
  f.nonce = base64_encode(nonce);
  f.payload = SecretString(base64_encode(*aead_seal(*key, as_bytes(nonce), serialize_data(data).view())));
  f.kdf = kdf;
  return std::string(serialize_envelope(f).view());
}

// A snapshot of everything unlock must leave alone when it fails.
struct Snapshot {
  std::string salt;
  Kdf kdf;
  bool encrypted, unlocked;
  std::string envelope;
  // The envelope is kept as its serialized text, so a change in any serialized field shows up in a
  // plain string comparison. A store without an envelope gives an empty string.
  explicit Snapshot(const Store& s)
      : salt(s.salt()),
        kdf(s.kdf()),
        encrypted(s.encrypted()),
        unlocked(s.unlocked()),
        envelope(s.envelope() ? std::string(serialize_envelope(*s.envelope()).view()) : "") {}
  // Compares member by member: a field added to the snapshot is compared too, but must be filled
  // in the constructor.
  bool operator==(const Snapshot&) const = default;
};

}  // namespace

TEST(Store, OpenOutcomes) {
  TempDir dir;
  const Data data = sample_data(2);
  // `make` puts the case's file, folder or nothing at the path it is given, just before the store
  // opens it.
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string outcome;
  } cases[] = {
      {"missing", [](const fs::path&) {}, "Missing"},
      {"folder", [](const fs::path& p) { fs::create_directories(p); },
       "Error: Lecture impossible : Is a directory (os error 21)"},
      {"not an envelope", [](const fs::path& p) { write_file(p, "{}"); },
       "Error: Fichier illisible : missing field `format` at line 1 column 2"},
      {"plain payload broken",
       [](const fs::path& p) {
         // The payload is JSON inside a JSON string, and the expected column counts in the inner
         // text once unescaped: in {"log":[{"text":"x"}]} the brace closing the entry, where
         // `time` is found missing, is character 20.
         write_file(p, R"({"format":1,"encrypted":false,"payload":"{\"log\":[{\"text\":\"x\"}]}"})");
       },
       "Error: Données illisibles : missing field `time` at line 1 column 20"},
      {"plain", [&](const fs::path& p) { write_file(p, std::string(seal_data(data, {})->view())); },
       "Plain"},
      {"format 2 but not encrypted",
       [](const fs::path& p) { write_file(p, R"({"format":2,"encrypted":false,"payload":"{}"})"); },
       "Plain"},
      {"encrypted without salt",
       [](const fs::path& p) {
         // Opening does not look for the salt: the file still counts as encrypted, and the lack of
         // it is reported only at unlock.
         write_file(p, R"({"format":2,"encrypted":true,"nonce":"x","payload":""})");
       },
       "Encrypted"},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / (c.name + ".json");
    c.make(p);
    auto opened = Store::open(p);
    EXPECT_EQ(outcome_name(opened.outcome), c.outcome) << c.name;
    EXPECT_EQ(opened.store.path(), p);
    // An envelope is kept only for an encrypted store; a plain or failed opening must leave none
    // behind.
    EXPECT_FALSE(opened.store.envelope() && !opened.store.encrypted()) << c.name;
  }
  // Reopens the file that the "plain" case left in the folder, so that case's name and this path
  // must change together.
  auto plain = Store::open(dir / "plain.json");
  EXPECT_EQ(std::get<load_outcome::Plain>(plain.outcome).data, data);
}

// Every failure of the store with its exact text, and the store unchanged after a failed
// unlock.
TEST(Store, UnlockFailuresLeaveTheStoreAsItWas) {
  TempDir dir;
  const Data data = sample_data(1);
  const std::string good = encrypted_text(data, "secret", Kdf{}, "0123456789abcdef");
  // Replaces the first match in a copy of the good file. The abort keeps a case from running on an
  // unedited file if the serialized layout changes. The patterns include the key's opening quote,
  // so "t": 2 cannot match the end of "format": 2.
  auto edit = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    auto at = t.find(from);
    if (at == std::string::npos) std::abort();
    return t.replace(at, from.size(), to);
  };
  // The nonce is random and the payload depends on it, so their text differs at each run and has
  // to be read back from the good file. Any key other than "nonce" gives the payload.
  auto field = [&](const char* key) {
    auto f = parse_envelope(good);
    if (std::string(key) == "nonce") return *f->nonce;
    return std::string(f->payload.view());
  };
  // Sealed with the right key, so decryption succeeds and only reading the data fails. In
  // {"next_id":-1} the number ends at character 13, the column the error gives.
  const std::string plaintext_junk = [&] {
    auto key = derive_key("secret", as_bytes(std::string("0123456789abcdef")), Kdf{});
    auto f = parse_envelope(good);
    auto nonce = base64_decode(*f->nonce);
    f->payload = SecretString(base64_encode(*aead_seal(*key, as_bytes(*nonce), "{\"next_id\":-1}")));
    return std::string(serialize_envelope(*f).view());
  }();
  // The damage goes from the parameters to the plaintext, each step failing later in unlock. 8191
  // is one below the 8192 that RenewsForeignParametersAtUnlock opens. Zero for t or p yields
  // another message than a value too large, and a salt that is not Base64 is reported like a
  // missing one.
  struct Case {
    std::string name, file, password, error;
  } cases[] = {
      {"m out of bounds", edit("\"m_kib\": 19456", "\"m_kib\": 8191"), "secret",
       "Paramètres de chiffrement du fichier non pris en charge"},
      {"t out of bounds", edit("\"t\": 2", "\"t\": 65"), "secret",
       "Paramètres de chiffrement du fichier non pris en charge"},
      {"p out of bounds", edit("\"p\": 1", "\"p\": 17"), "secret",
       "Paramètres de chiffrement du fichier non pris en charge"},
      {"t zero", edit("\"t\": 2", "\"t\": 0"), "secret", "time cost is too small"},
      {"p zero", edit("\"p\": 1", "\"p\": 0"), "secret", "not enough threads"},
      {"salt missing", edit("\"salt\": \"MDLvPcS7Lhv6ZTFgE7GzHw==\"", "\"salt\": null"), "secret",
       "salt is too short"},
      {"salt not Base64", edit("MDLvPcS7Lhv6ZTFgE7GzHw==", "MDTsRsF8Pdu5EGVxK5EpPl="), "secret",
       "salt is too short"},
      {"nonce missing", edit("\"nonce\": \"" + field("nonce") + "\"", "\"nonce\": null"), "secret",
       "Fichier incomplet ou abîmé : restaurez une sauvegarde (Paramètres › Données)"},
      {"nonce short", edit(field("nonce"), base64_encode(std::string(23, 'n'))), "secret",
       "Fichier incomplet ou abîmé : restaurez une sauvegarde (Paramètres › Données)"},
      {"payload not Base64", edit(field("payload"), field("payload") + "A"), "secret",
       "Fichier incomplet"},
      {"payload shorter than the tag", edit(field("payload"), base64_encode("court")), "secret",
       "Mot de passe incorrect"},
      {"wrong password", good, "Secret", "Mot de passe incorrect"},
      {"plaintext not a data set", plaintext_junk, "secret",
       "Données illisibles : invalid value: integer `-1`, expected u64 at line 1 column 13"},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / "donnees.json";
    write_file(p, c.file);
    auto opened = Store::open(p);
    // The damage must not show at opening, otherwise the case would not exercise unlock at all.
    ASSERT_EQ(outcome_name(opened.outcome), "Encrypted") << c.name;
    const Snapshot before(opened.store);
    auto r = opened.store.unlock(c.password);
    // Stops here on an unexpected success, since error() may only be read from a failed result.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_TRUE(Snapshot(opened.store) == before) << c.name;
  }
  // A plain store has no envelope to decrypt; a locked one cannot save.
  write_file(dir / "plain.json", std::string(seal_data(data, {})->view()));
  auto plain = Store::open(dir / "plain.json");
  EXPECT_EQ(plain.store.unlock("x").error(), "Aucune donnée chiffrée");
  write_file(dir / "donnees.json", good);
  auto locked = Store::open(dir / "donnees.json");
  EXPECT_EQ(locked.store.save(data).error(), "Coffre verrouillé");
  // The refused save must leave the file byte for byte as it was.
  EXPECT_EQ(read_file(dir / "donnees.json"), good);
}

// Takes one store through plain, encrypted, locked, unlocked and plain again. The steps depend on
// one another: each starts from the state and the file the previous one left.
TEST(Store, StateMachineFromPlainToEncryptedAndBack) {
  TempDir dir;
  const fs::path p = dir / "Calvanesse" / "donnees.json";
  auto opened = Store::open(p);
  ASSERT_EQ(outcome_name(opened.outcome), "Missing");
  Store& s = opened.store;
  Data data = sample_data(4);
  // Plain.
  ASSERT_TRUE(s.save(data));
  EXPECT_FALSE(s.encrypted());
  EXPECT_FALSE(s.recording_key("enregistrements"));
  EXPECT_FALSE(s.verify_master_password(""));
  EXPECT_EQ(parse_envelope(read_file(p))->format, 1u);
  EXPECT_EQ(mode_of(p), 0600u);
  // Set a password: unlocked, nothing written yet.
  const std::string before = read_file(p);
  ASSERT_TRUE(s.set_master_password("correct horse"));
  EXPECT_TRUE(s.encrypted() && s.unlocked());
  EXPECT_EQ(s.salt().size(), 16u);
  // A new password changes only the store in memory; the file stays plain until the next save.
  EXPECT_EQ(read_file(p), before);
  EXPECT_TRUE(s.verify_master_password("correct horse"));
  EXPECT_FALSE(s.verify_master_password("correct horsE"));
  auto rk = s.recording_key("enregistrements");
  ASSERT_TRUE(rk);
  // Save encrypted twice: same salt and kdf, new nonce.
  ASSERT_TRUE(s.save(data));
  auto f1 = parse_envelope(read_file(p));
  ASSERT_TRUE(s.save(data));
  auto f2 = parse_envelope(read_file(p));
  ASSERT_TRUE(f1 && f2);
  EXPECT_TRUE(f1->encrypted);
  EXPECT_EQ(f1->format, 2u);
  EXPECT_EQ(f1->salt, f2->salt);
  EXPECT_EQ(f1->kdf, f2->kdf);
  // The key stays the same between saves, so each needs a fresh nonce: two messages under one key
  // and nonce would break the encryption. That is also why the payloads differ for equal data.
  EXPECT_NE(f1->nonce, f2->nonce);
  EXPECT_NE(f1->payload, f2->payload);
  EXPECT_EQ(base64_decode(*f2->salt), s.salt());
  // Lock: the key goes, the envelope stays; the file changed on disk meanwhile is not read.
  s.forget_key();
  EXPECT_FALSE(s.unlocked());
  EXPECT_FALSE(s.recording_key("enregistrements"));
  // A valid plain file with other data replaces the encrypted one. Getting the first data back
  // from unlock then proves that it decrypts the envelope held in memory.
  write_file(p, std::string(seal_data(sample_data(1, "autre"), {})->view()));
  EXPECT_EQ(s.unlock("mauvais").error(), "Mot de passe incorrect");
  EXPECT_FALSE(s.unlocked());
  auto back = s.unlock("correct horse");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, data);
  EXPECT_TRUE(s.unlocked());
  auto rk2 = s.recording_key("enregistrements");
  ASSERT_TRUE(rk2);
  EXPECT_TRUE(rk2->equals(*rk));  // same key, same parameters: same recording key
  // Remove the password: plain again.
  ASSERT_TRUE(s.set_master_password(std::nullopt));
  EXPECT_FALSE(s.encrypted() || s.unlocked());
  EXPECT_TRUE(s.salt().empty());
  EXPECT_FALSE(s.recording_key("enregistrements"));
  EXPECT_FALSE(s.verify_master_password("correct horse"));
  // A value not written before, so the reread below can match only if this last save reached the
  // disk.
  data.next_id = 99;
  ASSERT_TRUE(s.save(data));
  auto reread = Store::open(p);
  ASSERT_EQ(outcome_name(reread.outcome), "Plain");
  EXPECT_EQ(std::get<load_outcome::Plain>(reread.outcome).data, data);
  EXPECT_EQ(parse_envelope(read_file(p))->format, 1u);
}

// A file sealed with other parameters and a shorter salt still opens with them; unlock then moves
// the store to the default parameters and a new 16-byte salt. The next save writes both to the
// file.
TEST(Store, RenewsForeignParametersAtUnlock) {
  TempDir dir;
  const fs::path p = dir / "donnees.json";
  const Data data = sample_data(2);
  write_file(p, encrypted_text(data, "pw", Kdf{8192, 3, 4}, "8-bytes!"));
  auto opened = Store::open(p);
  Store& s = opened.store;
  EXPECT_EQ(s.salt(), "8-bytes!");
  auto back = s.unlock("pw");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, data);
  EXPECT_EQ(s.kdf(), Kdf{});
  EXPECT_EQ(s.salt().size(), 16u);
  EXPECT_TRUE(s.verify_master_password("pw"));
  ASSERT_TRUE(s.save(*back));
  auto f = parse_envelope(read_file(p));
  EXPECT_EQ(f->kdf, Kdf{});
  EXPECT_EQ(base64_decode(*f->salt), s.salt());
  // A fresh store knows only the file, so this shows that the saved payload, salt and parameters
  // belong together after the renewal.
  auto again = Store::open(p);
  EXPECT_EQ(again.store.unlock("pw"), *back);
}

TEST(Store, DemonstrationAndFirstSaveCopies) {
  // A store without a path is the demonstration mode: saving and locking report success, while
  // there is nothing to copy or list and restoring is refused.
  Store demo;
  EXPECT_TRUE(demo.save(sample_data(1)));
  EXPECT_TRUE(demo.acquire_instance_lock());
  EXPECT_FALSE(demo.backup_now());
  EXPECT_TRUE(demo.list_backups().empty());
  EXPECT_EQ(demo.restore_backup("/nonexistent").error(), "Mode démonstration");

  TempDir dir;
  const fs::path p = dir / "donnees.json";
  write_file(p, std::string(seal_data(sample_data(1, "v0"), {})->view()));
  auto opened = Store::open(p);
  Store& s = opened.store;
  FakeClock clock(1'750'000'000, 0);
  s.set_clock(clock);
  ASSERT_TRUE(s.save(sample_data(1, "v1")));
  EXPECT_TRUE(s.backup_taken());
  // Copy names carry the time to the second, so with the clock moved on, a second copy would get
  // its own name and be counted instead of replacing the first.
  clock.set_unix(1'750'000'100);
  ASSERT_TRUE(s.save(sample_data(1, "v2")));
  auto copies = s.list_backups();
  ASSERT_EQ(copies.size(), 1u);  // one copy per run, of the file as it was before
  EXPECT_NE(read_file(copies[0].path).find("v0"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "donnees.tmp"));

  // A save whose copy fails goes on, and does not try again.
  TempDir other;
  const fs::path q = other / "donnees.json";
  write_file(q, "ancien");
  // A file standing where the copies' folder should be makes the copy fail while the save itself
  // can still succeed.
  write_file(other / "sauvegardes", "un fichier, pas un dossier");
  auto o = Store::open(q);
  ASSERT_TRUE(o.store.save(sample_data(1)));
  // True after a failed copy too: it records that the attempt was made, which is what prevents
  // another.
  EXPECT_TRUE(o.store.backup_taken());
  // With the obstacle gone a new attempt would succeed and create the folder, so its absence after
  // the second save proves there was none.
  fs::remove(other / "sauvegardes");
  ASSERT_TRUE(o.store.save(sample_data(1)));
  EXPECT_FALSE(fs::exists(other / "sauvegardes"));
}

TEST(Store, SecondHolderIsReadOnlyAndRestoreKeepsTheLock) {
  TempDir dir;
  const fs::path p = dir / "donnees.json";
  const Data v1 = sample_data(1, "v1");
  auto a = Store::open(p);
  ASSERT_TRUE(a.store.acquire_instance_lock());  // no data file yet: the lock is still taken
  EXPECT_TRUE(a.store.holds_lock());
  EXPECT_EQ(mode_of(dir / "instance.lock"), 0600u);
  ASSERT_TRUE(a.store.save(v1));
  // Another open file description of the same lock file is refused, as another process is.
  auto b = Store::open(p);
  // The refusal is also what turns this store read-only, so the checks below depend on this call.
  EXPECT_FALSE(b.store.acquire_instance_lock());
  EXPECT_TRUE(b.store.read_only());
  const std::string on_disk = read_file(p);
  EXPECT_TRUE(b.store.save(sample_data(1, "v2")));  // success, nothing written
  EXPECT_EQ(read_file(p), on_disk);
  // The first store had no earlier file to copy, and the read-only one must not make a copy
  // either.
  EXPECT_FALSE(fs::exists(dir / "sauvegardes"));
  EXPECT_EQ(b.store.restore_backup(p).error(),
            "l'application est déjà ouverte dans une autre fenêtre (lecture seule)");

  // Restore a copy: the file is put back, the store reopened keeps the lock.
  const fs::path copy = dir / "copie.json";
  // Sealed under a password the running store does not know: restoring needs no password, only a
  // readable envelope.
  write_file(copy, std::string(seal_data(sample_data(1, "copie"), "autre mot")->view()));
  EXPECT_EQ(a.store.restore_backup(dir / "absente.json").error(),
            "Lecture impossible : No such file or directory (os error 2)");
  write_file(dir / "nu.json", "{}");
  EXPECT_EQ(a.store.restore_backup(dir / "nu.json").error(),
            "Sauvegarde illisible : missing field `format` at line 1 column 2");
  // Neither failed restore may have touched the data file.
  EXPECT_EQ(read_file(p), on_disk);
  ASSERT_TRUE(a.store.restore_backup(copy));
  EXPECT_EQ(read_file(p), read_file(copy));
  EXPECT_EQ(mode_of(p), 0600u);
  EXPECT_EQ(a.store.list_backups().size(), 1u);  // the copy taken before restoring
  // The restored file is encrypted while the store in memory is still plain; reopening takes its
  // state from the disk again.
  auto outcome = a.store.reopen();
  EXPECT_EQ(outcome_name(outcome), "Encrypted");
  EXPECT_TRUE(a.store.holds_lock());
  // A third store still being refused shows that the lock itself survived the reopening, not just
  // the flag.
  auto c = Store::open(p);
  EXPECT_FALSE(c.store.acquire_instance_lock());
  auto back = a.store.unlock("autre mot");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sample_data(1, "copie"));
}

// Restoring first copies the current file, which makes eleven copies, and the rotation then drops
// the oldest: here the very one being restored. Its content must therefore be taken before the
// rotation deletes it.
TEST(Store, RestoringTheOldestOfTenCopiesRotatesItAway) {
  TempDir dir;
  const fs::path p = dir / "donnees.json";
  fs::create_directories(dir / "sauvegardes");
  write_file(p, std::string(seal_data(sample_data(1, "courant"), {})->view()));
  for (int day = 1; day <= 10; ++day) {
    char name[64];
    // Day 1 gives donnees-20200101-000000.json; the zero padding keeps the order of names the
    // order of days.
    std::snprintf(name, sizeof name, "donnees-202001%02d-000000.json", day);
    write_file(dir / "sauvegardes" / name, std::string(seal_data(sample_data(1, name), {})->view()));
  }
  auto opened = Store::open(p);
  FakeClock clock(1'750'000'000, 0);
  opened.store.set_clock(clock);
  const fs::path oldest = dir / "sauvegardes" / "donnees-20200101-000000.json";
  // Read beforehand, since the restore removes this file.
  const std::string oldest_bytes = read_file(oldest);
  ASSERT_TRUE(opened.store.restore_backup(oldest));
  EXPECT_EQ(read_file(p), oldest_bytes);
  EXPECT_FALSE(fs::exists(oldest));
  // Ten copies, plus the one of the current file, minus the oldest.
  EXPECT_EQ(opened.store.list_backups().size(), 10u);
}

// Saves reuse the buffers of the saves before them (the store's own, and those a spent writer
// copy hands over): a smaller data set after a larger one, in both modes and across a change
// of mode, leaves nothing of the earlier text in the file.
TEST(Store, ReusedBuffersNeverLeakAnEarlierSave) {
  TempDir dir;
  const fs::path p = dir / "Calvanesse" / "donnees.json";
  auto opened = Store::open(p);
  Store& s = opened.store;
  Store spent;
  const Data large = sample_data(40, "un nom assez long pour remplir le tampon");
  const Data small = sample_data(2, "court");
  // Each write as the interface's background saves do it: a writer copy that takes the last
  // copy's buffers, then hands its envelope back and becomes the next spent copy.
  auto write_through_copy = [&](const Data& d) {
    // The order matters: the buffers are taken before the save that should reuse them, and the
    // envelope is handed back before the copy is moved away. A failed ASSERT leaves only this
    // lambda, not the test.
    Store w = s.writer();
    w.reuse_buffers(spent);
    spent = Store();
    ASSERT_TRUE(w.save(d));
    s.adopt_write(w);
    spent = std::move(w);
  };
  // Reads through a new store, so the check rests on the file and not on the buffers under test. A
  // null password means the file must be plain.
  auto check_file = [&](const Data& d, const char* password) {
    auto reread = Store::open(p);
    if (!password) {
      ASSERT_EQ(outcome_name(reread.outcome), "Plain");
      EXPECT_EQ(std::get<load_outcome::Plain>(reread.outcome).data, d);
    } else {
      ASSERT_EQ(outcome_name(reread.outcome), "Encrypted");
      auto back = reread.store.unlock(password);
      ASSERT_TRUE(back) << back.error();
      EXPECT_EQ(*back, d);
    }
  };
  // The second round starts plain with buffers last used for encrypted saves, so the change of
  // mode is covered in both directions.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(s.save(large));
    check_file(large, nullptr);
    ASSERT_TRUE(s.save(small));
    check_file(small, nullptr);
    write_through_copy(large);
    check_file(large, nullptr);
    write_through_copy(small);
    check_file(small, nullptr);
    // The kept envelope is the one last written.
    EXPECT_EQ(std::string(serialize_envelope(*s.envelope()).view()), read_file(p));
    ASSERT_TRUE(s.set_master_password("correct horse"));
    // No direct save comes between the new password and this one: the writer copy itself must
    // carry the key and make the first encrypted write.
    write_through_copy(large);
    check_file(large, "correct horse");
    write_through_copy(small);
    check_file(small, "correct horse");
    ASSERT_TRUE(s.save(large));
    ASSERT_TRUE(s.save(small));
    check_file(small, "correct horse");
    EXPECT_EQ(std::string(serialize_envelope(*s.envelope()).view()), read_file(p));
    ASSERT_TRUE(s.set_master_password(std::nullopt));
  }
}

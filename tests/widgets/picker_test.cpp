// The file chooser: the exact arguments each request kind gives zenity (a fake zenity first on
// PATH records them), start folders and suggested names, several files joined, and the
// message when no chooser exists at all.
#include "ui/picker.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "widgets/private_bus.hpp"

using namespace calv;
namespace fs = std::filesystem;

namespace {

// Tests run the chooser against a throwaway folder tree, either directly from a built request or
// through start_file_picker, whose result is collected by polling. Env replaces one environment
// variable for its own lifetime, then restores the old value, or unsets the variable if it had
// none. The environment belongs to the whole process, so these guards must exist before a chooser
// starts and last until its result is in. The fake zenity reads its answer and exit status when it
// runs, so both are written beforehand and stay valid for later runs until replaced.
struct Env {
  std::string name;
  std::optional<std::string> old;
  Env(std::string n, std::optional<std::string> value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  ~Env() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

// Polls until the chooser's result arrives; the time-out only catches a hang.
PickPoll wait_pick(FilePick& pick, const Clock& clock = system_clock()) {
  PickPoll p = poll_file_pick(pick, clock);
  // The deadline uses the real steady clock even when the pick is given a fake one, because a fake
  // clock that stands still would never end the loop. On a time-out the caller gets Pending back,
  // and its state check fails.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (p.state == PickPoll::State::Pending && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    p = poll_file_pick(pick, clock);
  }
  return p;
}

struct PickerTest : ::testing::Test {
  void SetUp() override {
    // The process id keeps test programs running side by side apart; the removal that follows
    // clears what an earlier process with the same id may have left.
    dir = fs::temp_directory_path() / ("calv_picker_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "home/.ssh");
    fs::create_directories(dir / "docs");
    fs::create_directories(dir / "dl");
    fs::create_directories(dir / "bin");
    // The order is home, downloads, documents. Swapping the last two would still compile, as all
    // are strings, but the expected start folders would no longer match.
    folders = PickerFolders{(dir / "home").string(), (dir / "dl").string(), (dir / "docs").string()};
    // The fake zenity: one argument per line (NUL-separated) into args, then the answer.
    std::ofstream s(dir / "bin/zenity");
    // The ": >" line empties args at each run, so only the latest call is recorded. NUL is the
    // separator because an argument may itself contain a newline, as --separator does. A missing
    // answer file gives empty output, and a missing status file gives exit code 0.
    s << "#!/bin/sh\n: > \"" << (dir / "args").string() << "\"\n"
      << "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"" << (dir / "args").string() << "\"; done\n"
      << "cat \"" << (dir / "answer").string() << "\" 2>/dev/null\n"
      << "exit $(cat \"" << (dir / "status").string() << "\" 2>/dev/null || echo 0)\n";
    s.close();
    // A new file has no execute permission, and a PATH search would pass over it and go on to a
    // zenity installed in the system folders.
    fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir); }
  // An argument is stored only when its NUL is reached, so "--multiple\0--separator=\n\0" gives
  // two entries, the second with its newline intact. If no run has written args, the list is
  // empty.
  std::vector<std::string> recorded() {
    std::ifstream in(dir / "args", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> out;
    std::string all = ss.str(), cur;
    for (char c : all) {
      if (c == '\0') {
        out.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
    return out;
  }
  // Each temporary stream closes at the end of its statement, so both files are complete on
  // return. Writing the status every time keeps a cancel's 1 from leaking into the next answer.
  void answer(const std::string& text, int status = 0) {
    std::ofstream(dir / "answer") << text;
    std::ofstream(dir / "status") << status;
  }
  fs::path dir;
  PickerFolders folders;
};

}  // namespace

TEST_F(PickerTest, ZenityArgumentsForEveryKind) {
  // The system folders stay behind the fake's because the script itself needs cat.
  Env path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  Env bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  const std::string home = (dir / "home").string(), docs = (dir / "docs").string(),
                    dl = (dir / "dl").string();
  struct Case {
    PickerKind kind;
    std::vector<std::string> args;
  };
  const std::string t = "--title=";
  // The first number is the kind, the second its variant where it has several. Vectors compare
  // element by element, so the order of the arguments counts too. A filename ending in a slash
  // names only a folder, while the two save kinds add a suggested file name.
  const Case cases[] = {
      {{0}, {"--file-selection", t + "Choisir la clé privée SSH", "--filename=" + home + "/.ssh/"}},
      {{1}, {"--file-selection", t + "Choisir le dossier des journaux", "--filename=" + home + "/", "--directory"}},
      {{2, 0}, {"--file-selection", t + "Choisir les sessions à importer", "--filename=" + dl + "/", "--file-filter=Export CSV | *.csv *.CSV"}},
      {{2, 1}, {"--file-selection", t + "Choisir les sessions à importer", "--filename=" + dl + "/", "--file-filter=Connexions mRemoteNG | *.xml *.XML"}},
      {{2, 2}, {"--file-selection", t + "Choisir les sessions à importer", "--filename=" + dl + "/", "--file-filter=Sessions MobaXterm | *.mxtsessions *.ini *.INI"}},
      {{2, 3}, {"--file-selection", t + "Choisir les sessions à importer", "--filename=" + dl + "/", "--directory"}},
      {{2, 4}, {"--file-selection", t + "Choisir les sessions à importer", "--filename=" + dl + "/", "--directory"}},
      {{2, 5}, {"--file-selection", t + "Choisir les sessions à importer", "--filename=" + dl + "/"}},
      {{2, 6}, {"--file-selection", t + "Choisir les sessions à importer", "--filename=" + dl + "/", "--multiple", "--separator=\n", "--file-filter=Bureau à distance | *.rdp *.RDP"}},
      {{3}, {"--file-selection", t + "Choisir le fichier à importer", "--filename=" + docs + "/", "--file-filter=Fichier JSON | *.json *.JSON"}},
      {{4}, {"--file-selection", t + "Enregistrer l'export sous", "--save", "--confirm-overwrite", "--filename=" + docs + "/export-connexions.json", "--file-filter=Fichier JSON | *.json *.JSON"}},
      {{5}, {"--file-selection", t + "Choisir le client SSH", "--filename=/usr/bin/"}},
      {{6}, {"--file-selection", t + "Choisir la visionneuse VNC", "--filename=/usr/bin/"}},
      {{7}, {"--file-selection", t + "Choisir le programme RustDesk", "--filename=/usr/bin/"}},
      {{8}, {"--file-selection", t + "Fichiers à envoyer sur le serveur", "--filename=" + home + "/", "--multiple", "--separator=\n"}},
      {{9}, {"--file-selection", t + "Enregistrer l'export sous", "--save", "--confirm-overwrite", "--filename=" + docs + "/export-connexions.json", "--file-filter=Sauvegarde Calvanesse | *.calvanesse *.json"}},
      {{10}, {"--file-selection", t + "Choisir la sauvegarde Calvanesse", "--filename=" + docs + "/", "--file-filter=Sauvegarde Calvanesse | *.calvanesse *.json"}},
      {{11}, {"--file-selection", t + "Choisir le dossier de sauvegarde", "--filename=" + home + "/", "--directory"}},
  };
  // Zenity ends its output with a newline, which the expected path no longer has. The script
  // ignores its arguments when answering, so one answer serves all cases.
  answer("/tmp/choisi\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind.kind) << "/" << int(c.kind.sub));
    PickResult r = run_native_chooser(build_picker_request(c.kind, "", folders));
    EXPECT_EQ(recorded(), c.args);
    EXPECT_EQ(r.path, "/tmp/choisi");
  }
}

TEST_F(PickerTest, StartFolderAndSuggestedNameFromTheField) {
  const std::string docs = (dir / "docs").string();
  // A file that does not exist yet inside an existing folder: that folder, and its name.
  auto rq = build_picker_request({4}, " " + docs + "/mes-entrées.json ", folders);
  // The field text has a space at each end, and neither reaches the folder or the name.
  EXPECT_EQ(rq.start_folder, docs);
  EXPECT_EQ(rq.suggested_name, "mes-entrées.json");
  // Several paths: the first counts; a folder is the start folder itself.
  rq = build_picker_request({2, 6}, docs + "; /nulle/part", folders);
  // A folder typed in the field keeps a slash at its end, unlike the parent folder of a file
  // above.
  EXPECT_EQ(rq.start_folder, docs + "/");
  // Nothing usable and the kind's place missing: no start folder.
  PickerFolders none{(dir / "absent").string(), "", ""};
  rq = build_picker_request({0}, "/nulle/part/cle", none);
  EXPECT_FALSE(rq.start_folder);
  rq = build_picker_request({9}, "", folders);
  EXPECT_EQ(rq.suggested_name, "export-connexions.json");
  EXPECT_EQ(rq.start_folder, docs);
}

TEST_F(PickerTest, SeveralFilesAreJoinedAndCancelSendsNothing) {
  Env path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  // Three lines become three paths joined by "; ", and the last newline adds no empty fourth one.
  answer("/a/un.rdp\n/b/deux.rdp\n/c/trois.rdp\n");
  PickResult r = run_zenity(build_picker_request({2, 6}, "", folders));
  EXPECT_EQ(r.path, "/a/un.rdp; /b/deux.rdp; /c/trois.rdp");
  answer("", 1);
  r = run_zenity(build_picker_request({3}, "", folders));
  EXPECT_FALSE(r.path);
  // A cancel leaves both fields unset, which keeps it distinct from a chooser that could not be
  // run.
  EXPECT_FALSE(r.unavailable);
}

TEST_F(PickerTest, ThreadSendsTheResultAndAsksForARepaint) {
  Env path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  Env bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  answer("/tmp/cle\n");
  // Atomic because the callback may run on the chooser's thread while the test reads the count.
  std::atomic<int> repaints = 0;
  FilePick pick = start_file_picker({0}, [&] { ++repaints; }, "", folders);
  PickPoll p = wait_pick(pick);
  EXPECT_EQ(p.state, PickPoll::State::Chosen);
  EXPECT_EQ(p.path, "/tmp/cle");
  // The repaint follows the result.
  for (int i = 0; i < 15000 && repaints == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(repaints, 1);
}

TEST_F(PickerTest, NeitherPortalNorZenityGivesTheMessageWithoutBlocking) {
  fs::create_directories(dir / "empty");
  Env path("PATH", (dir / "empty").string());
  Env bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  // With no address set, D-Bus libraries may still look for a socket named bus in the runtime
  // folder, so that is pointed at an empty folder as well.
  Env runtime("XDG_RUNTIME_DIR", (dir / "empty").string());
  FilePick pick = start_file_picker({3}, {}, "", folders);
  PickPoll p = wait_pick(pick);
  EXPECT_EQ(p.state, PickPoll::State::Failed);
  EXPECT_EQ(p.message, "Impossible d'ouvrir la fenêtre de sélection de fichiers (installez le paquet zenity)");
}

TEST_F(PickerTest, SlowEmptyEndIsACancelQuickOneAFailure) {
  FakeClock clock;
  // The chooser's lambda shares ownership, so the flag stays valid even if its thread outlives
  // this test body.
  auto gate = std::make_shared<std::atomic<bool>>(false);
  // The chooser stays open until the test lets it end (or a minute passes): starting a
  // chooser that waited for it would come back with its result instead of Pending.
  FilePick pick = start_file_picker({3}, {}, "", folders, clock, [gate](const PickerRequest&) {
    for (int i = 0; i < 60000 && !*gate; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return PickResult{};
  });
  EXPECT_EQ(poll_file_pick(pick, clock).state, PickPoll::State::Pending) << "starting a chooser never waits for it";
  // The clock moves before the gate opens. In the other order the chooser could end with no time
  // elapsed and pass for a quick one.
  clock.advance(std::chrono::milliseconds(500));
  *gate = true;
  PickPoll p = wait_pick(pick, clock);
  EXPECT_EQ(p.state, PickPoll::State::Cancelled);
  // The same empty result, but the fake clock does not move between start and end: 0 ms counts as
  // a failure, where 500 ms counted as a cancel.
  FilePick quick = start_file_picker({3}, {}, "", folders, clock, [](const PickerRequest&) { return PickResult{}; });
  p = wait_pick(quick, clock);
  EXPECT_EQ(p.state, PickPoll::State::Failed);
}

TEST(PortalUri, LocalFileUrisBecomePaths) {
  // Escapes are decoded byte by byte: %C3%A9 gives the two UTF-8 bytes of é, and %20 a space.
  EXPECT_EQ(portal_uri_to_path("file:///home/moi/cl%C3%A9%20ssh/id_ed25519"),
            "/home/moi/clé ssh/id_ed25519");
  // The host localhost counts as local, and an escape cut short, such as %2, is kept as it stands.
  EXPECT_EQ(portal_uri_to_path("file://localhost/tmp/a%2"), "/tmp/a%2");
  EXPECT_FALSE(portal_uri_to_path("file://autre-machine/tmp/a"));
  EXPECT_FALSE(portal_uri_to_path("https://exemple.fr/a"));
}

TEST(Portal, NoSessionBusFallsBackWithoutStartingOne) {
  Env bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  Env runtime("XDG_RUNTIME_DIR", "/nonexistent");
  EXPECT_FALSE(run_portal(PickerRequest{"Titre", std::nullopt, std::nullopt, std::nullopt,
                                        PickerSelection::OneFile}));
}

TEST_F(PickerTest, BusWithoutPortalFallsBackToZenity) {
  // The bus lives inside the fixture's folder; as a local it is stopped before TearDown removes
  // that folder.
  calv::testing::PrivateBus bus(dir / "dbus", {});
  // The address is also empty when the daemon's socket has not appeared after 200 waits of 10 ms,
  // about two seconds.
  if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
  Env addr("DBUS_SESSION_BUS_ADDRESS", bus.address());
  Env path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  auto rq = build_picker_request({9}, "", folders);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(run_portal(rq)) << "no portal answers on this bus";
  // The bus itself says at once that nobody owns the portal's name; only a call left to
  // its own reply time-out (10 s) would take this long.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
  answer("/tmp/sauvegarde.calvanesse\n");
  EXPECT_EQ(run_native_chooser(rq).path, "/tmp/sauvegarde.calvanesse");
}

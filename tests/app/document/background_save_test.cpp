// The housekeeping step's writes on the saving thread: a write can be held on that thread, so
// the tests decide when it ends. Changes made while a write is in flight are written by one
// more write; quitting during a write waits for it and leaves a whole file with every change.
#include <thread>

#include "app/app_fixture.hpp"
#include "app/document/thread_gate.hpp"
#include "support/wait.hpp"

namespace calv::testing {
namespace {

// `count` entries, each with a password.
Data servers(int count) {
  Data d;
  for (int i = 0; i < count; ++i) {
    Entry e;
    e.id = alloc_entry_id(d);
    e.name = "Serveur " + std::to_string(i);
    e.password.assign("mot de passe " + std::to_string(i));
    d.entries.push_back(std::move(e));
  }
  return d;
}

struct BackgroundSaveFixture : AppFixture {
  ThreadGate gate;  // holds every write on the saving thread

  App& start_gated() {
    AppEnv env = env_for(folder(), clock);
    env.before_save_write = [this] { gate.pass(); };
    shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [&](ShellCreateContext& cc) {
      auto a = std::make_unique<App>(cc, AppStart{}, env);
      app = a.get();
      return a;
    });
    return *app;
  }

  // Renames the entry at `index` the way the editor does.
  void rename(std::size_t index, std::string name) {
    app->doc.data->entries[index].name = std::move(name);
    app->doc.entries.invalidate();
    app->doc.dirty = true;
  }
};

TEST_F(BackgroundSaveFixture, ChangesMadeDuringAWriteAreWrittenByOneMoreWrite) {
  App& a = start_gated();
  shell->step();  // fresh demonstration data: the first write starts, and is held
  ASSERT_TRUE(wait_for([&] { return gate.passes() == 1; }, "the first write on the saving thread"));
  EXPECT_FALSE(a.doc.dirty);
  EXPECT_TRUE(a.doc.saving->busy());

  // Two changes in two frames while the write is held: the interface goes on, nothing more
  // starts, and the file is untouched.
  rename(1, "Changé pendant l'écriture");
  for (int i = 0; i < 3; ++i) shell->step();
  a.doc.data->settings.dark = !a.doc.data->settings.dark;
  a.doc.dirty = true;
  const bool dark = a.doc.data->settings.dark;
  for (int i = 0; i < 3; ++i) shell->step();
  EXPECT_EQ(gate.passes(), 1);
  EXPECT_TRUE(a.doc.dirty);
  EXPECT_FALSE(std::filesystem::exists(data_file()));

  gate.let_through();
  settle_saves(a, *shell);
  EXPECT_EQ(gate.passes(), 2) << "both changes in one more write";
  EXPECT_FALSE(a.doc.dirty);
  EXPECT_FALSE(a.window.status.has_value() && a.window.status->kind == StatusKind::Error);
  auto back = read_back(data_file());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->entries[1].name, "Changé pendant l'écriture");
  EXPECT_EQ(back->settings.dark, dark);
  EXPECT_EQ(*back, *a.doc.data);
}

TEST_F(BackgroundSaveFixture, QuittingDuringAWriteWaitsForItThenWritesEveryChangeOnce) {
  App& a = start_gated();
  shell->step();
  ASSERT_TRUE(wait_for([&] { return gate.passes() == 1; }, "the first write on the saving thread"));
  rename(2, "Changé avant de quitter");
  shell->step();

  // The write in flight is let through from another thread while the shut-down waits for it.
  std::thread opener([&] { gate.let_through(); });
  a.on_exit();
  opener.join();
  EXPECT_EQ(gate.passes(), 1) << "the shut-down's own write is made on its thread";
  EXPECT_FALSE(a.doc.saving->busy());
  EXPECT_FALSE(a.doc.dirty);
  auto back = read_back(data_file());
  ASSERT_TRUE(back.has_value()) << "a whole, readable file";
  EXPECT_EQ(back->entries[2].name, "Changé avant de quitter");
  EXPECT_EQ(*back, *a.doc.data);
  // Nothing half written is left beside it.
  for (const auto& e : std::filesystem::directory_iterator(folder()))
    EXPECT_TRUE(e.path().filename() == "donnees.json" || e.path().filename() == "instance.lock" ||
                e.path().filename() == "sauvegardes")
        << e.path();
}

TEST_F(BackgroundSaveFixture, ALargeDataSetIsCopiedOverSeveralFramesAndAChangeMeanwhileStartsTheCopyAgain) {
  // Enough entries that one frame's slice of the copy cannot hold them all on any machine is
  // not something a test can promise; the copy is driven by hand here instead.
  Data d = servers(5000);
  BackgroundSave saving;
  // No time at all per call: one batch of entries per call.
  int calls = 0;
  std::uint64_t revision = 1;
  while (!saving.copy_step(d, revision, std::chrono::microseconds(0))) {
    ++calls;
    if (calls == 3) {
      // A change between two slices: the copy starts again and ends with it.
      d.entries[0].name = "Changé pendant la copie";
      ++revision;
    }
    ASSERT_LT(calls, 1000);
  }
  EXPECT_GT(calls, 3);
  Store writer = Store::open(data_file()).store;
  saving.start(writer.writer(), false);
  std::optional<SaveReport> report = saving.wait();
  ASSERT_TRUE(report.has_value());
  ASSERT_TRUE(report->result.has_value()) << report->result.error();
  auto back = read_back(data_file());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, d);
}

// A finished copy handed to a reader (a backup) stays as it was while the next copy of the
// changed data set is taken, and is handed out only whole and for the revision it holds.
TEST(BackgroundSaveShare, ASharedCopyIsNeverWrittenOver) {
  using std::chrono::microseconds;
  Data d = servers(600);  // more than one batch of the copy
  BackgroundSave saving;
  EXPECT_FALSE(saving.share(1)) << "nothing copied yet";
  ASSERT_TRUE(saving.copy_step(d, 1, std::chrono::hours(1)));
  std::shared_ptr<const Data> held = saving.share(1);
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, d);
  EXPECT_FALSE(saving.share(2)) << "a copy of another moment";
  EXPECT_TRUE(saving.copy_step(d, 1, microseconds(0))) << "already whole";

  const Data asked = d;
  d.entries[0].name = "Changé après la copie";
  d.entries[599].password.assign("changé aussi");
  EXPECT_FALSE(saving.copy_step(d, 2, microseconds(0))) << "one batch per call";
  EXPECT_FALSE(saving.share(1)) << "nothing handed out while a copy is under way";
  EXPECT_FALSE(saving.share(2));
  while (!saving.copy_step(d, 2, microseconds(0))) {
  }
  std::shared_ptr<const Data> next = saving.share(2);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, d);
  EXPECT_EQ(*held, asked) << "the reader's copy was written over";

  // Once nobody reads it, the next copy reuses its buffers.
  const Data* buffers = next.get();
  next.reset();
  d.entries[1].name = "Changé encore";
  ASSERT_TRUE(saving.copy_step(d, 3, std::chrono::hours(1)));
  EXPECT_EQ(saving.share(3).get(), buffers);
  EXPECT_EQ(*held, asked);
}

}  // namespace
}  // namespace calv::testing

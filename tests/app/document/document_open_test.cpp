// The data file read on a worker thread while the window draws: the frames meanwhile show no
// data and no lock screen, and once the file is read the window is what it would have been
// had the file been read before the first frame. Quitting meanwhile waits for the file and
// writes it once, with the interface state it held.
#include <algorithm>
#include <memory>
#include <thread>

#include "app/app_fixture.hpp"
#include "app/document/thread_gate.hpp"
#include "model/demo.hpp"
#include "support/wait.hpp"

namespace calv::testing {
namespace {

struct OpeningFixture : AppFixture {
  // Holds the opening thread before it reads the file; shared with it, which may outlive
  // the test's App.
  std::shared_ptr<ThreadGate> gate = std::make_shared<ThreadGate>();

  void TearDown() override {
    gate->let_through();
    AppFixture::TearDown();
  }

  App& start_opening(const std::filesystem::path& config) {
    AppEnv env = env_for(config, clock);
    env.open_in_background = true;
    env.before_open = [g = gate] { g->pass(); };
    shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [&](ShellCreateContext& cc) {
      auto a = std::make_unique<App>(cc, AppStart{}, env);
      app = a.get();
      return a;
    });
    return *app;
  }

  // Frames until the outcome of the opening was taken, then two more for the layout.
  ::testing::AssertionResult step_until_opened() {
    auto opened = wait_for(
        [&] {
          shell->step();
          return !app->doc.opening;
        },
        "the data file read on its thread");
    shell->step();
    shell->step();
    return opened;
  }

  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const UiElement& e : app->drawn.ui_elements) out.push_back(e.label);
    return out;
  }

  // A data set that is not fresh demonstration data (which the first frame would write), with
  // an interface state that differs from the defaults.
  Data saved_data() {
    Data d = create_demo_data(clock);
    d.log.push_back(d.log.front());
    d.ui.hide_nav = true;
    d.ui.ribbon = 2;
    d.ui.selected = d.entries[2].id;
    return d;
  }
};

bool has(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST_F(OpeningFixture, FramesDrawWhileTheFileIsReadThenTheWindowIsTheSameAsOpenedAtOnce) {
  ASSERT_TRUE(Store::open(data_file()).store.save(saved_data()).has_value());

  // What the window shows when the file is read before its first frame. Its shut-down
  // writes the file again (with the last session): that is the file read below.
  start();
  for (int i = 0; i < 3; ++i) shell->step();
  const std::vector<std::string> want_panels = panels(), want_labels = labels();
  ASSERT_TRUE(has(want_panels, "status_bar"));
  shell.reset();
  const std::string bytes = read_file(data_file());
  const std::optional<Data> d = read_back(data_file());
  ASSERT_TRUE(d.has_value());

  App& a = start_opening(folder());
  ASSERT_TRUE(wait_for([&] { return gate->passes() == 1; }, "the opening thread"));
  for (int i = 0; i < 3; ++i) shell->step();
  EXPECT_TRUE(a.doc.opening.has_value());
  EXPECT_FALSE(a.doc.data.has_value());
  EXPECT_TRUE(has(panels(), "opening"));
  // Neither the lock screen nor a status bar that would name a protection not read yet.
  EXPECT_FALSE(has(panels(), "lock_screen"));
  EXPECT_FALSE(has(panels(), "status_bar"));
  EXPECT_FALSE(has(labels(), "Mot de passe maître"));

  gate->let_through();
  ASSERT_TRUE(step_until_opened());
  ASSERT_TRUE(a.doc.data.has_value());
  EXPECT_EQ(*a.doc.data, *d);
  EXPECT_FALSE(a.nav.nav_shown);
  EXPECT_EQ(a.nav.ribbon_tab, 2);
  EXPECT_EQ(a.nav.selected, d->entries[2].id);
  EXPECT_EQ(panels(), want_panels);
  EXPECT_EQ(labels(), want_labels);
  // Nothing changed: nothing written.
  EXPECT_FALSE(a.doc.dirty);
  EXPECT_EQ(read_file(data_file()), bytes);
  EXPECT_TRUE(a.doc.store.holds_lock());
}

TEST_F(OpeningFixture, EachOutcomeOfTheFileEndsAsWhenReadAtOnce) {
  enum class File { Plain, Encrypted, Damaged, Missing };
  struct Case {
    const char* name;
    File file;
    bool data;               // data loaded
    const char* panel;       // drawn once the file is read
    const char* load_error;  // start of the reason shown, when unreadable
  };
  const Case cases[] = {
      {"plain", File::Plain, true, "status_bar", nullptr},
      {"encrypted", File::Encrypted, false, "lock_screen", nullptr},
      {"damaged", File::Damaged, false, "lock_screen", "Fichier illisible : "},
      {"missing", File::Missing, true, "status_bar", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path config = dir / c.name;
    std::filesystem::create_directories(config);
    const std::filesystem::path file = config / "donnees.json";
    if (c.file == File::Plain) {
      ASSERT_TRUE(Store::open(file).store.save(saved_data()).has_value());
    }
    if (c.file == File::Encrypted) {
      StoreOpen o = Store::open(file);
      ASSERT_TRUE(o.store.set_master_password("maître").has_value());
      ASSERT_TRUE(o.store.save(saved_data()).has_value());
    }
    if (c.file == File::Damaged) write_file(file, "{\"format\": 1, \"encrypted\": fa");
    const std::string before = read_file(file);

    gate = std::make_shared<ThreadGate>();
    gate->let_through();
    App& a = start_opening(config);
    ASSERT_TRUE(step_until_opened());
    EXPECT_EQ(a.doc.data.has_value(), c.data);
    EXPECT_TRUE(has(panels(), c.panel));
    if (c.load_error) {
      ASSERT_TRUE(a.doc.load_error.has_value());
      EXPECT_TRUE(a.doc.load_error->starts_with(c.load_error)) << *a.doc.load_error;
    } else {
      EXPECT_FALSE(a.doc.load_error.has_value());
    }
    settle_saves(a, *shell);
    if (c.file == File::Missing) {
      // Fresh demonstration data is written by the first housekeeping step, as ever.
      auto back = read_back(file);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(*back, *a.doc.data);
    } else {
      EXPECT_EQ(read_file(file), before) << "a file read is left as it was";
    }
    shell.reset();
  }
}

TEST_F(OpeningFixture, QuittingWhileTheFileIsReadWaitsForItThenWritesItOnceWithItsInterfaceState) {
  const Data d = saved_data();
  ASSERT_TRUE(Store::open(data_file()).store.save(d).has_value());
  App& a = start_opening(folder());
  ASSERT_TRUE(wait_for([&] { return gate->passes() == 1; }, "the opening thread"));
  shell->step();

  // The opening is let through from another thread while the shut-down waits for it.
  std::thread opener([g = gate] { g->let_through(); });
  a.on_exit();
  opener.join();
  ASSERT_TRUE(a.doc.data.has_value());
  EXPECT_FALSE(a.doc.dirty);
  auto back = read_back(data_file());
  ASSERT_TRUE(back.has_value()) << "a whole, readable file";
  EXPECT_EQ(back->entries, d.entries);
  // The interface state read with the file, not the defaults of a window that had none.
  EXPECT_TRUE(back->ui.hide_nav);
  EXPECT_EQ(back->ui.ribbon, 2);
  EXPECT_EQ(back->ui.selected, d.entries[2].id);
  EXPECT_EQ(*back, *a.doc.data);
}

}  // namespace
}  // namespace calv::testing

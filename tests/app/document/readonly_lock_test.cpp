// A window whose single-instance lock cannot be set up runs read-only and says why.
#include <sys/stat.h>

#include <set>

#include "app/app_fixture.hpp"
#include "model/demo.hpp"

namespace calv::testing {
namespace {

std::set<std::string> listing(const std::filesystem::path& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    out.insert(e.path().lexically_relative(folder).string());
  return out;
}

TEST_F(AppFixture, LockThatCannotBeSetUpMakesTheWindowReadOnlyWithTheReason) {
  {
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.save(create_demo_data(clock)).has_value());
  }
  // Something that is not a lockable file under the lock's name.
  std::filesystem::create_directory(folder() / "instance.lock");
  const std::string bytes = read_file(data_file());
  const auto before = listing(folder());

  App& a = start();
  ASSERT_TRUE(a.doc.data.has_value());
  EXPECT_TRUE(a.doc.store.read_only());
  EXPECT_EQ(a.doc.store.read_only_cause(), ReadOnlyCause::NoLock);
  ASSERT_TRUE(a.window.status.has_value());
  EXPECT_EQ(a.window.status->text, "Lecture seule, verrou impossible : Is a directory (os error 21)");
  EXPECT_EQ(a.window.status->kind, StatusKind::Error);

  // Changes are kept in memory only: no save is attempted, so none fails either.
  a.doc.dirty = true;
  a.nav.selected = a.doc.data->entries.back().id;
  for (int i = 0; i < 3; ++i) shell->step();
  EXPECT_FALSE(a.doc.dirty);
  EXPECT_EQ(a.window.status->text, "Lecture seule, verrou impossible : Is a directory (os error 21)");
  shell->quit();
  EXPECT_EQ(read_file(data_file()), bytes);
  EXPECT_EQ(listing(folder()), before);
}

}  // namespace
}  // namespace calv::testing

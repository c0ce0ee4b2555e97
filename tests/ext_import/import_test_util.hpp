// Shared by the importer tests: a private folder, environment variables set for one test, the
// copied files of other tools, and finding a record by name.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ext_import/import_record.hpp"

namespace calv::test {

namespace fs = std::filesystem;

// CALV_FIXTURES is not defined here, so the build has to supply the root folder of the fixtures.
inline fs::path import_fixture(std::string_view rel) { return fs::path(CALV_FIXTURES) / "imports" / rel; }

// Owns a uniquely named folder and deletes it with its content at the end of the scope. Copying is
// disabled because two owners would delete the same folder.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "calv-import-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and tmpl holds the real
    // name afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // Gives the owner access again in case a test took it away from the folder, as removal would
    // fail. The error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& p, std::string_view bytes) {
  // Creates missing parents, so a test can write "s/sub/ignored" in one call.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sets (or, with nullopt, removes) an environment variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change, since setenv may invalidate the pointer from
    // getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty old_ means the variable did not exist, which differs from an existing empty value,
    // so it is removed again.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the guard; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// Returns the first match or nullptr. The pointer leads into parsed.records, so it is valid only
// while that vector lives unchanged.
inline const ImportRecord* find_record(const ParsedSessions& parsed, std::string_view name) {
  auto it = std::find_if(parsed.records.begin(), parsed.records.end(),
                         [&](const ImportRecord& r) { return r.name == name; });
  return it == parsed.records.end() ? nullptr : &*it;
}

inline std::string group_path(std::string group) {
  // Folder levels are joined with the control character 0x1F; showing them as '/' keeps the
  // expected values readable.
  std::replace(group.begin(), group.end(), '\x1f', '/');
  return group;
}

}  // namespace calv::test

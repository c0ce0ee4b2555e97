/*
 * Checks how the shell's window geometry and ImGui settings text survive between runs. State is
 * formatted and parsed in memory, then saved and loaded through real files in a temporary folder
 * named after the process id. The other tests cover unusable text, the choice of folder from the
 * environment, and obstacles placed at the file's own name or at the `.tmp` name beside it.
 * Loading reports trouble as a state without geometry, while saving returns a result that can
 * carry an error.
 */
#include "shell/shell_state_file.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

using calv::ShellState;
using calv::WindowGeometry;

TEST(ShellStateFile, RoundTripsGeometryAndGuiMemory) {
  ShellState st;
  st.geometry = WindowGeometry{-20, 35, 1500, 900, true};
  // The accented letter and the trailing blank line must come back byte for byte.
  st.gui_memory = "[Window][Réglages]\nPos=60,60\nSize=400,300\n\n";
  auto text = calv::format_shell_state(st);
  auto back = calv::parse_shell_state(text);
  ASSERT_TRUE(back.geometry);
  EXPECT_EQ(*back.geometry, *st.geometry);
  EXPECT_EQ(back.gui_memory, st.gui_memory);

  auto dir = std::filesystem::temp_directory_path() / ("calv_state_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // Neither `dir` nor `sub` exists at this point, so the save has to create the whole path.
  auto file = dir / "sub" / calv::kShellStateFileName;
  ASSERT_TRUE(calv::save_shell_state(file, st));
  auto loaded = calv::load_shell_state(file);
  ASSERT_TRUE(loaded.geometry);
  EXPECT_EQ(*loaded.geometry, *st.geometry);
  // Masking with `all` compares the complete mode, so a single group or other bit would fail the
  // test: exactly 0600 is expected.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  std::filesystem::remove_all(dir);
}

TEST(ShellStateFile, DamagedOrForeignTextGivesEmptyState) {
  // In order: nothing at all, a window line without the header, a negative width under a valid
  // header, and letters in place of numbers.
  const char* texts[] = {
      "",
      "garbage\nwindow 1 2 3 4 0\n",
      "# calvanesse shell state 1\nwindow 1 2 -5 4 0\n[imgui]\n",
      "# calvanesse shell state 1\nwindow a b c d\n",
  };
  for (const char* t : texts) {
    auto st = calv::parse_shell_state(t);
    EXPECT_FALSE(st.geometry) << t;
  }
  EXPECT_FALSE(calv::load_shell_state("/nonexistent/dir/fenetre.ini").geometry);
}

TEST(ShellStateFile, FolderFollowsXdgDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", "/tmp/donnees", 1);
  // The application name is lowercased to form the folder name.
  EXPECT_EQ(calv::shell_state_dir("Calvanesse"), std::filesystem::path("/tmp/donnees/calvanesse"));
  ::setenv("XDG_DATA_HOME", "relatif", 1);  // not absolute: ignored
  ::setenv("HOME", "/home/moi", 1);
  EXPECT_EQ(calv::shell_state_dir("Calvanesse"),
            std::filesystem::path("/home/moi/.local/share/calvanesse"));
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

TEST(ShellStateFile, WhatIsPlantedUnderTheTemporaryNameIsNeverWrittenThrough) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("calv_state_plant_" + std::to_string(::getpid()));
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; paths reach
    // them as arguments.
    void (*plant)(const fs::path& tmp, const fs::path& victim);
    bool saved;
  };
  const Case cases[] = {
      {"named pipe", [](const fs::path& t, const fs::path&) { ::mkfifo(t.c_str(), 0666); }, true},
      {"link to a victim", [](const fs::path& t, const fs::path& v) { fs::create_symlink(v, t); }, true},
      {"empty folder", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }, true},
      {"folder with content",
       [](const fs::path& t, const fs::path&) {
         fs::create_directory(t);
         std::ofstream(t / "f") << "x";
       },
       false},
  };
  ShellState st;
  st.geometry = WindowGeometry{1, 2, 1100, 700, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so neither a saved file nor a planted entry carries
    // over to the next.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / calv::kShellStateFileName;
    const fs::path victim = dir / "victime";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // anything is planted.
    std::ofstream(victim) << "intact";
    c.plant(file.string() + ".tmp", victim);
    auto r = calv::save_shell_state(file, st);
    std::ifstream in(victim);
    // Holds for every case, but it bites for the link: a save that followed it would have
    // overwritten this text.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "intact");
    if (c.saved) {
      ASSERT_TRUE(r) << r.error();
      ASSERT_TRUE(calv::load_shell_state(file).geometry);
      EXPECT_EQ(*calv::load_shell_state(file).geometry, *st.geometry);
      // `symlink_status` looks at the name itself, so even a link whose target is gone would count
      // as a leftover.
      EXPECT_FALSE(fs::exists(fs::symlink_status(file.string() + ".tmp")));
    } else {
      ASSERT_FALSE(r);
      // A folder with content cannot be removed by a plain delete, and the system's reason is
      // passed on after the path; 39 is ENOTEMPTY on Linux.
      EXPECT_EQ(r.error(), file.string() + " : Directory not empty (os error 39)");
      EXPECT_FALSE(fs::exists(file));
    }
  }
  // A named pipe under the file's own name reads as an empty memory at once, and the next
  // save puts a file in its place.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / calv::kShellStateFileName;
  ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
  // A blocking open of a pipe with no writer would wait forever, so a regression here shows up as
  // a hang.
  EXPECT_FALSE(calv::load_shell_state(file).geometry);
  ASSERT_TRUE(calv::save_shell_state(file, st));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  fs::remove_all(dir);
}

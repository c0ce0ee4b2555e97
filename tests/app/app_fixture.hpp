// A headless window around a real App on a temporary configuration folder.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/app.hpp"
#include "base/clock.hpp"
#include "shell/headless_shell.hpp"
#include "store/store.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The data set of a plain data file, or none.
inline std::optional<Data> read_back(const std::filesystem::path& file) {
  StoreOpen o = Store::open(file);
  if (auto* p = std::get_if<load_outcome::Plain>(&o.outcome)) return std::move(p->data);
  return std::nullopt;
}

// Runs frames until every change is written: the write in flight ends, and the one the
// changes made meanwhile call for starts and ends. Stops early when a write failed (its
// retry waits for the clock).
inline void settle_saves(App& app, HeadlessShell& shell) {
  app.settle_background_save();
  for (int frame = 0; frame < 1000 && app.doc.dirty && !app.doc.save_retry_at; ++frame) {
    shell.step();
    // Only a write in flight is awaited: settling drops a copy still being taken a slice per
    // frame, and a large data set would then never be copied whole.
    if (app.doc.saving && app.doc.saving->busy()) app.settle_background_save();
  }
}

struct AppFixture : ::testing::Test {
  std::filesystem::path dir;
  FakeClock clock;
  std::unique_ptr<HeadlessShell> shell;
  App* app = nullptr;

  // A driver that clicks and types through the person's input path, finding the controls in
  // the App's list of what it drew.
  std::unique_ptr<UiDriver> app_driver() {
    return std::make_unique<UiDriver>(*shell, [this]() -> const std::vector<UiElement>& { return app->drawn.ui_elements; });
  }

  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("calv_app_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "Calvanesse");
  }
  void TearDown() override {
    shell.reset();
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path folder() const { return dir / "Calvanesse"; }
  std::filesystem::path data_file() const { return folder() / "donnees.json"; }

  static AppEnv env_for(const std::filesystem::path& folder, const Clock& clock) {
    AppEnv env;
    env.clock = &clock;
    env.install_fonts = [](ImGuiContext*, float) {};  // ImGui's own font: no fontconfig in unit tests
    env.config_dir = [folder] { return std::optional<std::filesystem::path>(folder); };
    return env;
  }

  // Starts a window; `start` as main would give it.
  App& start(AppStart start = {}, std::optional<std::filesystem::path> config = std::nullopt,
             HeadlessOptions options = {}) {
    auto cfg = config.value_or(folder());
    shell = std::make_unique<HeadlessShell>(options, [&](ShellCreateContext& cc) {
      auto a = std::make_unique<App>(cc, start, env_for(cfg, clock));
      app = a.get();
      return a;
    });
    return *app;
  }

  // Writes an encrypted data file holding `data` under `password`.
  void write_encrypted(const Data& data, std::string_view password) {
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.set_master_password(password).has_value());
    auto saved = o.store.save(data);
    ASSERT_TRUE(saved.has_value()) << saved.error();
  }

  std::vector<std::string> panels() const {
    return std::vector<std::string>(app->drawn.drawn_panels.begin(), app->drawn.drawn_panels.end());
  }
};

}  // namespace calv::testing

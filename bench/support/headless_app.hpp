// What the App benchmarks share: a client that draws nothing (the reference frame) and the
// environment of an App that writes nothing and loads no system fonts.
#pragma once

#include <filesystem>
#include <optional>

#include "app/app.hpp"
#include "shell/headless_shell.hpp"

namespace calv::bench {

struct NullClient : ShellClient {
  void update(ShellFrame&) override {}
};

// Without a configuration folder the App shows the demonstration data and saves nothing.
inline AppEnv bench_env() {
  AppEnv env;
  env.install_fonts = [](ImGuiContext*, float) {};
  env.config_dir = [] { return std::optional<std::filesystem::path>(); };
  return env;
}

}  // namespace calv::bench

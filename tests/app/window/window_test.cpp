// The window's theme, zoom and fonts follow the settings; its close button minimises or
// closes as the settings say.
#include <cmath>

#include "app/app_fixture.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"

namespace calv::testing {
namespace {

// Each change to the settings is followed by one step, since the window reads them while running a
// frame. Both the value the window recorded and the global one the theme reports are checked.
TEST_F(AppFixture, ThemeAndZoomFollowTheSettings) {
  App& a = start();
  shell->step();
  EXPECT_EQ(a.window.applied_dark, std::optional<bool>(true));
  EXPECT_FLOAT_EQ(a.window.applied_zoom, 1.0f);
  struct Case {
    float scale;
    float zoom;
  };
  // The scale is held between 0.7 and 2: 0.5 gives 0.7, 3 gives 2, and 1.25 passes unchanged. NaN
  // falls back to 1.
  for (Case c : {Case{0.5f, 0.7f}, Case{3.0f, 2.0f}, Case{1.25f, 1.25f}, Case{NAN, 1.0f}}) {
    a.doc.data->settings.ui_scale = c.scale;
    shell->step();
    EXPECT_FLOAT_EQ(a.window.applied_zoom, c.zoom) << c.scale;
    EXPECT_FLOAT_EQ(zoom_factor(), c.zoom) << c.scale;
  }
  a.doc.data->settings.dark = false;
  shell->step();
  EXPECT_EQ(a.window.applied_dark, std::optional<bool>(false));
  EXPECT_FALSE(theme_is_dark());
  // Locked: dark at zoom 1 whatever the settings said.
  a.doc.data->settings.ui_scale = 1.5f;
  // Zoom 1.5 and the light theme are in force before the data goes, so the checks below pass only
  // if the next frame puts both back.
  shell->step();
  a.doc.data.reset();
  shell->step();
  EXPECT_TRUE(theme_is_dark());
  EXPECT_FLOAT_EQ(a.window.applied_zoom, 1.0f);
}

TEST_F(AppFixture, FontsAreDrawnAgainBetweenFramesWhenTheZoomChanges) {
  std::vector<float> installs;
  // A shell built here instead of by start(), so that the font hook is in place before the App is
  // constructed. The shell owns the App; app only borrows it.
  shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [&](ShellCreateContext& cc) {
    AppEnv env = env_for(folder(), clock);
    env.install_fonts = [&](ImGuiContext*, float raster) { installs.push_back(raster); };
    auto a = std::make_unique<App>(cc, AppStart{}, env);
    app = a.get();
    return a;
  });
  // The first install comes with construction, before any step.
  EXPECT_EQ(installs, std::vector<float>{1.0f});
  shell->step();
  shell->step();
  EXPECT_EQ(installs.size(), 1u);  // zoom 1 on a display of one pixel per point
  app->doc.data->settings.ui_scale = 1.5f;
  // The new fonts must be in by the end of the second frame; the first is not checked alone.
  shell->step();
  shell->step();
  ASSERT_EQ(installs.size(), 2u);
  EXPECT_FLOAT_EQ(installs[1], 1.5f);
  shell->step();
  EXPECT_EQ(installs.size(), 2u);
}

TEST_F(AppFixture, CloseRequestMinimisesWithDefaultSettings) {
  App& a = start();
  shell->step();
  shell->step({ev::CloseRequested{}});
  EXPECT_FALSE(shell->exited());
  EXPECT_EQ(shell->count_commands<vc::CancelClose>(), 1);
  EXPECT_EQ(shell->count_commands<vc::Minimize>(), 1);
  EXPECT_TRUE(a.doc.data.has_value());
}

TEST_F(AppFixture, CloseGoesAheadWhenSetToQuitOrWhenQuittingAndSaves) {
  struct Case {
    const char* name;
    bool close_minimizes;
    bool quitting;
  };
  // In the second case quitting wins although close_minimizes is true, and the setting is saved
  // unchanged.
  for (const Case& c : {Case{"close set to quit", false, false}, Case{"person chose to quit", true, true}}) {
    SCOPED_TRACE(c.name);
    App& a = start();
    shell->step();
    a.doc.data->settings.close_minimizes = c.close_minimizes;
    a.window.quitting = c.quitting;
    a.nav.selected = a.doc.data->entries[5].id;  // changed state, saved at shut-down
    shell->step({ev::CloseRequested{}});
    EXPECT_TRUE(shell->exited());
    EXPECT_EQ(shell->count_commands<vc::Minimize>(), 0);
    auto back = read_back(data_file());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ui.selected, a.doc.data->entries[5].id);
    EXPECT_EQ(back->settings.close_minimizes, c.close_minimizes);
    // Ends this App before the next start(); the reference a must not be used after it.
    shell.reset();
  }
}

}  // namespace
}  // namespace calv::testing

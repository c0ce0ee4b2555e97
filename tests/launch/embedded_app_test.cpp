// Embedded programs without an X server: the argument lists, the RustDesk log messages, the
// refusals of the starters and the end of a program before its window showed up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "launch/embedded_app.hpp"
#include "launch/graphical_starters.hpp"
#include "launch/temp_dir.hpp"
#include "support/wait.hpp"

namespace calv {
namespace {

TEST(EmbeddedApp, BrowserArgumentsRaiseASmallTabToTheMinimumSize) {
  // 200 by 100 lies below the minimum and becomes 400,300, while the 1280 by 720 used further down
  // passes unchanged.
  const auto args = web_browser_args("http://127.0.0.1:8000/", "/tmp/p", "zvwebabc", 200, 100);
  const std::vector<std::string> expected{"--app=http://127.0.0.1:8000/",
                                          "--user-data-dir=/tmp/p",
                                          "--class=zvwebabc",
                                          "--window-size=400,300",
                                          "--no-first-run",
                                          "--no-default-browser-check",
                                          "--disable-sync",
                                          "--new-window",
                                          "--password-store=basic",
                                          "--ozone-platform=x11"};
  // The whole list is compared, so a new, missing or moved argument fails here. The next check
  // takes index 3 and so relies on the window size staying fourth.
  EXPECT_EQ(args, expected);
  EXPECT_EQ(web_browser_args("http://h/", "p", "c", 1280, 720)[3], "--window-size=1280,720");
}

TEST(EmbeddedApp, RustDeskArgumentsLeaveOutAnEmptyPassword) {
  // The flag and its value go together: an empty password drops both and does not pass an empty
  // argument.
  EXPECT_EQ(rustdesk_args("123456789", ""), (std::vector<std::string>{"--connect", "123456789"}));
  EXPECT_EQ(rustdesk_args("123456789", "pw"),
            (std::vector<std::string>{"--connect", "123456789", "--password", "pw"}));
}

TEST(EmbeddedApp, RustDeskLogLinesBecomeMessages) {
  // No value means that the log gives no reason to report. The flag in the error is true just for
  // the login refusals, the case in which the user is told to sign in.
  struct Case {
    std::string log;
    std::optional<EmbeddedError> expected;
  };
  const std::string login =
      "Connexion refusée par le serveur public de RustDesk : il exige désormais d'être connecté à un compte RustDesk "
      "(gratuit, avec Google, GitHub…). Ouvrez RustDesk › Paramètres › Compte › Se connecter, puis relancez la "
      "session ; ou utilisez votre propre serveur RustDesk.";
  const std::string offline =
      "RustDesk : l'appareil distant est éteint, hors ligne, ou cet ID n'existe pas. Vérifiez l'ID et que RustDesk "
      "est ouvert sur l'autre poste.";
  // The reason is what follows "Connection closed:", whatever stands before it on the line, and
  // spaces around it are cut: "   timeout  " is shown as (timeout). A reason without a message of
  // its own is quoted as it stands.
  const Case cases[] = {
      {"INFO start\n", std::nullopt},
      {"[x] Connection closed: Login required\n", EmbeddedError{login, true}},
      // A later line after the reason counts too.
      {"Connection closed: refused\r\nserver: this server requires users to log in\n", EmbeddedError{login, true}},
      {"Connection closed: Remote desktop is offline or does not exist\n", EmbeddedError{offline, false}},
      {"Connection closed: Wrong Password\r\n",
       EmbeddedError{"RustDesk : mot de passe refusé (Wrong Password). Vérifiez le mot de passe permanent de "
                     "l'entrée, ou laissez-le vide pour saisir le code à usage unique.",
                     false}},
      {"Connection closed: timeout\n", EmbeddedError{"RustDesk : connexion fermée (timeout)", false}},
      // Two lines in one read: the later one decides.
      {"Connection closed: Wrong Password\nConnection closed:   timeout  \n",
       EmbeddedError{"RustDesk : connexion fermée (timeout)", false}},
      // "offline" is looked for in the reason only, case-sensitively.
      {"Connection closed: OFFLINE OR DOES NOT EXIST\n",
       EmbeddedError{"RustDesk : connexion fermée (OFFLINE OR DOES NOT EXIST)", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(rustdesk_log_error(c.log), c.expected) << c.log;
}

TEST(EmbeddedApp, RustDeskLogFilesFollowAppdataThenHome) {
  ::setenv("APPDATA", "/ad", 1);
  ::setenv("HOME", "/home/u", 1);
  // The order matters: the APPDATA folder comes first, then the home folder, then the Flatpak one,
  // and in each the flutter_ffi file comes before the plain one.
  const std::vector<std::string> expected{
      "/ad/RustDesk/log/flutter_ffi/rustdesk_rCURRENT.log",
      "/ad/RustDesk/log/rustdesk_rCURRENT.log",
      "/home/u/.local/share/logs/RustDesk/flutter_ffi/rustdesk_rCURRENT.log",
      "/home/u/.local/share/logs/RustDesk/rustdesk_rCURRENT.log",
      "/home/u/.var/app/com.rustdesk.RustDesk/data/logs/RustDesk/flutter_ffi/rustdesk_rCURRENT.log",
      "/home/u/.var/app/com.rustdesk.RustDesk/data/logs/RustDesk/rustdesk_rCURRENT.log"};
  EXPECT_EQ(rustdesk_log_files(), expected);
  ::unsetenv("APPDATA");
  // Without APPDATA its two paths go, which leaves 6 - 2 = 4.
  EXPECT_EQ(rustdesk_log_files().size(), 4u);
}

TEST(EmbeddedApp, StartersRefuseWhatTheyCannotRun) {
  // The scheme is compared case-sensitively.
  for (const char* url : {"HTTP://example.org", "ftp://example.org", "file:///etc/passwd", "javascript:1"}) {
    auto r = start_web_session(url, 800, 600);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), "Adresse non prise en charge (http ou https uniquement)");
  }
  // A configured RustDesk that does not exist is taken as it is, and fails to start.
  auto rd = start_rustdesk("/nonexistent/rustdesk", "123456789", SecretString("pw"));
  ASSERT_FALSE(rd);
  // Only the start is compared; the cause that follows is left open and printed if the check
  // fails.
  EXPECT_TRUE(rd.error().starts_with("Lancement de RustDesk impossible : ")) << rd.error();
  auto viewer = start_external_vnc_viewer("/nonexistent/viewer", "127.0.0.1::5900");
  ASSERT_FALSE(viewer);
  EXPECT_TRUE(viewer.error().starts_with("Lancement de /nonexistent/viewer impossible : ")) << viewer.error();
}

TEST(EmbeddedApp, NoBrowserIsNotAnError) {
  // Copied into a string because the pointer from getenv may no longer be valid after setenv.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", "/nonexistent", 1);
  // PATH is put back right after this call and before the assertions, since a failing ASSERT
  // leaves the test at once and later tests would run without their programs.
  auto r = start_web_session("https://example.org", 800, 600);
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(r);
  // Two layers of result: the call succeeded, but the optional inside is empty because no browser
  // was found. A refused address is an error in the outer layer instead.
  EXPECT_FALSE(r->has_value());
}

// A program that ends before its window shows up ends the session with its code; without an X
// server nothing is ever embedded, and closing changes nothing more.
TEST(EmbeddedApp, ViewerThatExitsEndsTheSessionWithItsCode) {
  struct Case {
    const char* script;
    const char* expected;
  };
  // Only a non-zero exit code is named in the text. In the last script $$ is the shell's own
  // process id, so it ends by a signal and has no exit code; it reads like a normal end.
  for (const Case& c : {Case{"exit 1", "Le client s'est arrêté (code 1)"}, Case{"exit 0", "Session terminée"},
                        Case{"kill -9 $$", "Session terminée"}}) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "calv-embedded-exit";
    std::filesystem::create_directories(dir);
    const std::string program = (dir / "viewer").string();
    {
      // The temporary stream closes at the end of this statement. A file still open for writing
      // cannot be executed on Linux, so it must be closed before the viewer starts.
      std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n";
    }
    ::chmod(program.c_str(), 0755);
    auto kind = start_external_vnc_viewer(program, "127.0.0.1::5900");
    ASSERT_TRUE(kind);
    // The app belongs to kind, so this reference holds as long as kind does.
    EmbeddedApp& app = *std::get<std::unique_ptr<EmbeddedApp>>(*kind);
    EXPECT_EQ(app.status().text, "Démarrage de la visionneuse…");
    const std::string temp = (dir / "leftover").string();
    std::ofstream(temp) << "x";
    // Hands the file over to the app, which has to delete it when the session ends; that is
    // checked after the loop.
    app.add_temp_file(temp);
    // The script ends at its own pace, so the app is polled until it has noticed. Without a main
    // window there is nothing to embed into.
    EXPECT_TRUE(calv::testing::wait_until([&] {
      app.poll(std::nullopt);
      return app.status().ended();
    }));
    EXPECT_EQ(app.status().text, c.expected) << c.script;
    EXPECT_FALSE(std::filesystem::exists(temp));
    // No container to move anywhere.
    app.move_container(0x123);
    EXPECT_FALSE(app.parent());
    // Closing a session that has already ended must keep the text of how it ended and not replace
    // it with that of a user's close.
    app.close(false);
    EXPECT_EQ(app.status().text, c.expected);
    std::filesystem::remove_all(dir);
  }
}

TEST(EmbeddedApp, RemovalNeverFollowsALink) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "calv-embedded-links";
  // The folder name is fixed, so an interrupted earlier run may have left one behind.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "profile" / "inner");
  std::filesystem::create_directories(dir / "outside");
  std::ofstream(dir / "outside" / "keep.txt") << "keep";
  // The link sits inside the folder to be removed and points beside it; a removal that went
  // through it would delete keep.txt.
  std::filesystem::create_directory_symlink(dir / "outside", dir / "profile" / "inner" / "link");
  // The missing second folder must do no harm. The checks follow without waiting, so the removal
  // has to be finished when the call returns.
  remove_folders_patiently({(dir / "profile").string(), (dir / "never-there").string()});
  EXPECT_FALSE(std::filesystem::exists(dir / "profile"));
  EXPECT_TRUE(std::filesystem::exists(dir / "outside" / "keep.txt"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace calv

// The rclone destination dialog while rclone is slow to list the remotes: a stand-in `rclone`
// on PATH that answers only once the test lets it, so that the frames drawn meanwhile are
// seen; and the fields of the destination and rclone remote dialogs, each ending inside its
// card.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "app/backup_ui/transfer_fixture.hpp"
#include "support/file_text.hpp"
#include "ui/ui_paint.hpp"

namespace calv::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReading = "Lecture des remotes rclone…";

Target rclone_target() {
  Target t;
  t.id = 3;
  t.kind = TargetKind::Rclone;
  t.name = "Nuage";
  t.url = "nas:calvanesse";
  t.keep = 30;
  t.allow_plain = true;
  return t;
}

// `rclone` on PATH is a script that notes each start in `runs`, waits for a line on the FIFO
// `release`, then lists two remotes as `rclone listremotes --long` does. The test holds the
// FIFO open for writing, so the script's read waits for the test's line and nothing else.
struct SlowRclone : TransferFixture {
  std::optional<std::string> saved_path;
  int release_fd = -1;
  std::thread watchdog;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::atomic<bool> released_by_watchdog = false;

  void SetUp() override {
    TransferFixture::SetUp();
    fs::create_directories(dir / "bin");
    {
      std::ofstream script(dir / "bin" / "rclone");
      script << "#!/bin/sh\n"
             << "echo \"$*\" >> '" << (dir / "runs").string() << "'\n"
             << "read line < '" << (dir / "release").string() << "'\n"
             << "printf 'nas:         sftp\\ngdrive:      drive\\n'\n";
    }
    fs::permissions(dir / "bin" / "rclone", fs::perms::owner_all);
    ASSERT_EQ(::mkfifo((dir / "release").c_str(), 0600), 0);
    // Read-write: the open does not wait for a reader, and the script's open for reading
    // does not wait either.
    release_fd = ::open((dir / "release").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(release_fd, 0);
    const char* path = std::getenv("PATH");
    saved_path = path ? path : "/usr/bin:/bin";
    ::setenv("PATH", ((dir / "bin").string() + ":" + *saved_path).c_str(), 1);
    // A window that waits for rclone on its own thread never draws another frame: after the
    // hang limit the watchdog lets rclone answer, so that the test fails instead of hanging.
    watchdog = std::thread([this] {
      std::unique_lock lock(m);
      if (cv.wait_for(lock, kHangLimit, [&] { return done; })) return;
      released_by_watchdog = true;
      lock.unlock();
      for (int i = 0; i < 16; ++i) (void)!::write(release_fd, "go\n", 3);
    });
  }
  void TearDown() override {
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_all();
    if (watchdog.joinable()) watchdog.join();
    // Any rclone still waiting answers and ends. The FIFO stays open for writing until the
    // window is gone and the folder with it: an rclone the window starts meanwhile would
    // otherwise wait for ever in its open for reading.
    if (release_fd >= 0)
      for (int i = 0; i < 16; ++i) (void)!::write(release_fd, "go\n", 3);
    if (saved_path) ::setenv("PATH", saved_path->c_str(), 1);
    TransferFixture::TearDown();
    if (release_fd >= 0) ::close(release_fd);
  }

  std::size_t runs() const {
    std::ifstream in(dir / "runs");
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  void release_one() { ASSERT_EQ(::write(release_fd, "go\n", 3), 3); }
  bool frames_until(const std::function<bool()>& ready) {
    return wait_until([&] {
      shell->step();
      return ready();
    });
  }
  void open_destination() {
    app->dispatch(act::OpenSettings{6});
    settle();
    ASSERT_TRUE(ui->click("Modifier…"));
    settle();
    ASSERT_TRUE(app->backups.editing_target);
  }
  // The program started on an rclone destination, its dialog opened, rclone asked once.
  void open_listing() {
    Data d = tree();
    d.settings.backup_targets.push_back(rclone_target());
    start_on(d);
    open_destination();
    ASSERT_TRUE(wait_until([&] { return runs() == 1; })) << "rclone never started";
  }
};

TEST_F(SlowRclone, TheDialogKeepsDrawingUntilTheRemotesCome) {
  open_listing();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(file_text(dir / "runs").starts_with("listremotes --long ")) << file_text(dir / "runs");

  // rclone has not answered: the window goes on drawing the dialog, which says so and takes
  // the person's typing.
  for (int i = 0; i < 5; ++i) shell->step();
  EXPECT_TRUE(topmost(kReading, "zone"));
  EXPECT_FALSE(topmost("Remote rclone"));
  type_into("Programme rclone", "rclone");
  EXPECT_EQ(app->backups.editing_target->program, "rclone");
  EXPECT_FALSE(app->backups.rclone_remotes);

  // Its answer shows as the remote list, and rclone is not asked again.
  release_one();
  ASSERT_TRUE(frames_until([&] { return app->backups.rclone_remotes.has_value(); }));
  settle();
  ASSERT_TRUE(*app->backups.rclone_remotes) << app->backups.rclone_remotes->error();
  EXPECT_EQ(**app->backups.rclone_remotes, (std::vector<RcloneRemote>{{"nas", "sftp"}, {"gdrive", "drive"}}));
  EXPECT_FALSE(topmost(kReading));
  EXPECT_TRUE(topmost("Remote rclone"));
  for (int i = 0; i < 3; ++i) shell->step();
  EXPECT_EQ(runs(), 1u);
  EXPECT_FALSE(released_by_watchdog) << "the window waited for rclone";
}

// Closed while rclone lists: its late answer goes nowhere, and the next opening asks again.
TEST_F(SlowRclone, AnAnswerAfterTheDialogClosedIsDropped) {
  open_listing();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(ui->click("Annuler"));
  settle();
  EXPECT_FALSE(app->backups.editing_target);
  EXPECT_FALSE(app->backups.rclone_listing);
  release_one();

  ASSERT_TRUE(ui->click("Modifier…"));
  settle();
  ASSERT_TRUE(wait_until([&] { return runs() == 2; })) << "rclone was not asked again";
  for (int i = 0; i < 3; ++i) shell->step();
  EXPECT_FALSE(app->backups.rclone_remotes) << "the first answer came in after all";
  EXPECT_TRUE(topmost(kReading, "zone"));
  release_one();
  ASSERT_TRUE(frames_until([&] { return app->backups.rclone_remotes.has_value(); }));
  EXPECT_TRUE(*app->backups.rclone_remotes);
  EXPECT_FALSE(released_by_watchdog) << "the window waited for rclone";
}

// The card of the dialog `id` as drawn in the last frame, in points.
Rect dialog_card(std::string_view id) {
  const std::string parent = fmt::format("##dlg_{}/##card", id);
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (!w->Active || !std::string_view(w->Name).starts_with(parent)) continue;
    const float s = pt(1);
    return Rect{w->Pos.x / s, w->Pos.y / s, (w->Pos.x + w->Size.x) / s, (w->Pos.y + w->Size.y) / s};
  }
  return {};
}

// The control `label` whose middle lies in the card's height (other panels may have one of
// the same name), or none.
std::optional<UiElement> in_card(const std::vector<UiElement>& elements, std::string_view label, const Rect& card) {
  for (const UiElement& e : elements) {
    const float middle = (e.rect.top + e.rect.bottom) / 2;
    if (e.label == label && middle > card.top && middle < card.bottom) return e;
  }
  return std::nullopt;
}

// Every field of the destination dialog (each kind) and of the rclone remote form (each set of
// fields it shows) ends inside its card, the secret fields too. (The rclone destination's
// remotes are still being read by the stand-in meanwhile.)
TEST_F(SlowRclone, EveryFieldEndsInsideItsCard) {
  start_on(tree());
  struct Case {
    TargetKind kind;
    std::vector<std::string_view> fields;
  };
  const Case kinds[] = {
      {TargetKind::Folder, {"Nom", "Dossier *", "Mot de passe des fichiers"}},
      {TargetKind::WebDav, {"Nom", "Adresse *", "Utilisateur", "Mot de passe", "Mot de passe des fichiers"}},
      {TargetKind::S3, {"Nom", "Adresse *", "Clé d'accès", "Clé secrète", "Région", "Mot de passe des fichiers"}},
      {TargetKind::Rclone, {"Nom", "Dossier", "Programme rclone", "Mot de passe des fichiers"}},
  };
  for (const Case& c : kinds) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    app->open_new_target(c.kind);
    settle();
    const Rect card = dialog_card("backup_target");
    ASSERT_GT(card.right, card.left);
    for (std::string_view f : c.fields) {
      SCOPED_TRACE(f);
      const std::optional<UiElement> e = in_card(app->drawn.ui_elements, f, card);
      ASSERT_TRUE(e);
      EXPECT_GT(e->rect.left, card.left);
      EXPECT_LT(e->rect.right, card.right);
    }
    ASSERT_TRUE(ui->click("Annuler"));
    settle();
  }

  app->open_new_target(TargetKind::Rclone);
  settle();
  ASSERT_TRUE(ui->click("Créer un remote rclone…"));
  settle();
  const std::pair<std::string_view, std::vector<std::string_view>> types[] = {
      {"sftp", {"Type", "Nom *", "Serveur *", "Utilisateur", "Mot de passe"}},
      {"webdav", {"Type", "Nom *", "Adresse *", "Utilisateur", "Mot de passe"}},
      {"s3", {"Type", "Nom *", "Point d'accès", "Clé d'accès *", "Clé secrète *", "Région"}},
  };
  for (const auto& [type, fields] : types) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(app->backups.rclone_form);
    app->backups.rclone_form->type = std::string(type);
    settle();
    const Rect card = dialog_card("rclone_new");
    ASSERT_GT(card.right, card.left);
    float right = 0;
    for (std::string_view f : fields) {
      SCOPED_TRACE(f);
      const std::optional<UiElement> e = in_card(app->drawn.ui_elements, f, card);
      ASSERT_TRUE(e);
      EXPECT_GT(e->rect.left, card.left);
      EXPECT_LT(e->rect.right, card.right);
      // One right edge for the column of fields.
      if (right == 0) right = e->rect.right;
      EXPECT_NEAR(e->rect.right, right, 0.5f);
    }
  }
}

}  // namespace
}  // namespace calv::testing

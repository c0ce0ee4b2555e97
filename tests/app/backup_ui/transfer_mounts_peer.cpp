// Failures of the disk under the transfers, in a private mount namespace: an automatic
// copies' folder that is read-only or full makes the replacement refuse with the system's
// reason and change nothing; an export that runs out of room leaves the older export of the
// same name whole. Skipped where mounting in a private namespace is not permitted.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <string>

#include "app/backup_ui/transfer_fixture.hpp"
#include "backup/whole_set.hpp"

namespace calv::testing {
namespace {

namespace fs = std::filesystem;
using TransferMounts = TransferFixture;

// Runs `scenario` in a child process of its own mount namespace; what it writes to the pipe
// is the report. Exit 125: the namespace or the mount was refused.
template <typename F>
std::pair<int, std::string> in_private_mounts(F scenario) {
  int p[2];
  if (::pipe(p) != 0) return {-1, {}};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(125);
    const std::string report = scenario();
    if (report == "skip") ::_exit(125);
    (void)!::write(p[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool mount_tmpfs(const fs::path& at, const char* options, unsigned long flags = 0) {
  fs::create_directories(at);
  return ::mount("calv-test", at.c_str(), "tmpfs", flags, options) == 0;
}

TEST_F(TransferMounts, ReplacementRefusedOnAReadOnlyOrFullCopiesFolder) {
  for (const char* how : {"lecture seule", "plein"}) {
    SCOPED_TRACE(how);
    auto [code, report] = in_private_mounts([&]() -> std::string {
      const fs::path copies = folder() / "sauvegardes";
      if (std::string(how) == "plein") {
        if (!mount_tmpfs(copies, "size=16k")) return "skip";
        // Fill it to the last block.
        std::string block(4096, 'x');
        for (int i = 0; i < 64; ++i) {
          if (!replace_file(copies / fmt::format("rempli-{}", i), copies / "t", block)) break;
        }
      } else if (!mount_tmpfs(copies, "size=64k", MS_RDONLY)) {
        return "skip";
      }
      start_on(tree());
      const fs::path file = dir / "autre.calvanesse";
      Data other;
      other.entries.push_back(entry(1, EntryKind::Ssh, "Seule", std::nullopt));
      if (!export_whole_set(other, std::nullopt, file)) return "export failed";
      const std::size_t before = app->doc.data->entries.size();
      app->open_import_all(ImportAllState{});
      app->transfer.import_all->path = file.string();
      app->transfer.import_all->replace_all = true;
      settle();
      if (!ui->click("Restaurer")) return "no button";
      settle();
      std::string r;
      if (!app->transfer.import_all || !app->transfer.import_all->message) return "dialog closed";
      r += app->transfer.import_all->message->text + "\n";
      r += app->doc.data->entries.size() == before ? "same entries\n" : "entries changed\n";
      auto back = read_back(data_file());
      r += back && back->entries.size() == before ? "same file\n" : "file changed\n";
      shell.reset();
      return r;
    });
    if (code == 125) GTEST_SKIP() << "mounting a tmpfs in a private namespace is not permitted here";
    ASSERT_EQ(code, 0) << report;
    const std::string reason = std::string(how) == "plein" ? "No space left on device (os error 28)"
                                                           : "Read-only file system (os error 30)";
    EXPECT_EQ(report, fmt::format("Restauration refusée, la copie automatique de l'état actuel a échoué : {}\n"
                                  "same entries\nsame file\n",
                                  reason));
  }
}

TEST_F(TransferMounts, AnExportThatRunsOutOfRoomKeepsTheOlderExport) {
  auto [code, report] = in_private_mounts([&]() -> std::string {
    const fs::path target_dir = dir / "cle";
    if (!mount_tmpfs(target_dir, "size=64k")) return "skip";
    start_on(tree());
    app->dispatch(act::OpenExportAll{});
    app->transfer.export_encrypt = false;
    app->transfer.export_all->path = (target_dir / "tout.calvanesse").string();
    settle();
    if (!ui->click("Exporter")) return "no button";
    settle();
    const std::string older = read_file(target_dir / "tout.calvanesse");
    if (older.empty()) return "first export missing";
    // A data set far larger than the room left.
    for (std::uint64_t i = 0; i < 400; ++i) {
      Entry e = entry(1000 + i, EntryKind::Ssh, std::string(200, 'n'), std::nullopt);
      e.notes = std::string(200, 'z');
      app->doc.data->entries.push_back(std::move(e));
    }
    if (!ui->click("Exporter")) return "no button";
    settle();
    std::string r = app->transfer.export_all->message ? app->transfer.export_all->message->text : "no message";
    r += "\n";
    r += read_file(target_dir / "tout.calvanesse") == older ? "older export whole\n" : "older export lost\n";
    r += fs::exists(target_dir / "tout.calvanesse.tmp") ? "temporary left\n" : "no temporary\n";
    shell.reset();
    return r;
  });
  if (code == 125) GTEST_SKIP() << "mounting a tmpfs in a private namespace is not permitted here";
  ASSERT_EQ(code, 0) << report;
  EXPECT_EQ(report, "Export impossible : No space left on device (os error 28)\nolder export whole\nno temporary\n");
}

}  // namespace
}  // namespace calv::testing

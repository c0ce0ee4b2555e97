/*
 * Covers the steps that come before a format is parsed: naming a source, proposing its usual path,
 * splitting typed text into paths, and reading a file under a size limit. The path tests build a
 * temporary home and point HOME, APPDATA and XDG_DATA_HOME at it or unset them, so the machine's
 * own settings do not leak in. The reading tests compare whole messages, system error text
 * included, and rely on Linux paths such as /proc/self/maps.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ext_import/import_source.hpp"
#include "import_test_util.hpp"

namespace calv {
namespace {

using test::TempDir;
using test::write_file;

TEST(ImportSource, Names) {
  EXPECT_EQ(parse_import_source("MobaXterm"), ImportSource::MobaXterm);
  // Case does not matter, but the name must be one the parser knows: the shortened "moba" and the
  // bare "ssh" give nullopt.
  EXPECT_EQ(parse_import_source("mobaxterm"), ImportSource::MobaXterm);
  EXPECT_EQ(parse_import_source("moba"), std::nullopt);
  EXPECT_EQ(parse_import_source("OpenSSH"), ImportSource::OpenSsh);
  EXPECT_EQ(parse_import_source("ssh"), std::nullopt);
  EXPECT_EQ(parse_import_source("RDP"), ImportSource::RdpFiles);
  EXPECT_EQ(parse_import_source("PuTTY"), ImportSource::PuTTY);
  // Round trip over the list: the name shown for a source must parse back to that same source, so
  // a newly listed source with an unknown name fails here.
  for (ImportSource s : kImportSourceList) EXPECT_EQ(parse_import_source(import_source_info(s).name), s);
  EXPECT_EQ(import_source_info(ImportSource::RdpFiles).root_name, "Fichiers RDP");
  EXPECT_EQ(import_source_info(ImportSource::OpenSsh).tag, "sshcfg");
  EXPECT_EQ(import_source_from_index(7), std::nullopt);
}

TEST(ImportSource, UsualPlaces) {
  TempDir dir;
  test::ScopedEnv home("HOME", dir.path().string());
  // Both variables are removed first, or a folder of the person running the tests could be found
  // instead of the temporary ones.
  test::ScopedEnv appdata("APPDATA", std::nullopt);
  test::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  // Nothing exists in this home yet, so there is no path to propose. The same call succeeds once
  // the file is written, so existence is checked on each call.
  EXPECT_EQ(default_import_path(ImportSource::OpenSsh), "");
  EXPECT_EQ(default_import_path(ImportSource::RdpFiles), "");
  write_file(dir / ".ssh/config", "Host a\n");
  EXPECT_EQ(default_import_path(ImportSource::OpenSsh), (dir / ".ssh/config").string());
  // Remmina: the Flatpak place only when the usual ones are missing, XDG_DATA_HOME first.
  std::filesystem::create_directories(dir / ".var/app/org.remmina.Remmina/data/remmina");
  EXPECT_EQ(default_import_path(ImportSource::Remmina), (dir / ".var/app/org.remmina.Remmina/data/remmina").string());
  // The earlier folders stay in place while better ones are added, so a changed answer proves
  // precedence and not just presence.
  std::filesystem::create_directories(dir / ".remmina");
  EXPECT_EQ(default_import_path(ImportSource::Remmina), (dir / ".remmina").string());
  std::filesystem::create_directories(dir / "xdg/remmina");
  // A second guard on the same variable: guards are destroyed in reverse order, so this one goes
  // back to "unset" and then the first restores the original value.
  test::ScopedEnv xdg_set("XDG_DATA_HOME", (dir / "xdg").string());
  EXPECT_EQ(default_import_path(ImportSource::Remmina), (dir / "xdg/remmina").string());
  write_file(dir / "Documents/MobaXterm/MobaXterm.ini", "[Bookmarks]\n");
  EXPECT_EQ(default_import_path(ImportSource::MobaXterm), (dir / "Documents/MobaXterm/MobaXterm.ini").string());
  test::ScopedEnv appdata_set("APPDATA", (dir / "appdata").string());
  write_file(dir / "appdata/mRemoteNG/confCons.xml", "<Connections/>");
  EXPECT_EQ(default_import_path(ImportSource::MRemoteNG), (dir / "appdata/mRemoteNG/confCons.xml").string());
  // The test writes no bdtrust.csv, yet a path is expected here, unlike OpenSsh, which gives an
  // empty text when its file is missing.
  EXPECT_TRUE(default_import_path(ImportSource::BeyondTrust).ends_with("/bdtrust.csv"));
}

TEST(ImportSource, PathLists) {
  TempDir dir;
  // A semicolon separates paths but is also legal in a file name, so the split has to look at
  // which files exist.
  write_file(dir / "x;y.rdp", "full address:s:a\n");
  std::string a = (dir / "a.rdp").string(), b = (dir / "b.rdp").string(), xy = (dir / "x;y.rdp").string();
  // Parts that exist nowhere stay joined: the whole text is one path that will fail to read.
  EXPECT_EQ(split_import_paths(a + "; " + b), (std::vector<std::string>{a + "; " + b}));
  write_file(a, "");
  write_file(b, "");
  // The same text as before now gives two paths, because both files exist. The space after the
  // semicolon is dropped.
  EXPECT_EQ(split_import_paths(a + "; " + b), (std::vector<std::string>{a, b}));
  EXPECT_EQ(split_import_paths("  \"" + xy + "\"  "), (std::vector<std::string>{xy}));
  // The part that exists nowhere is joined with the parts after it.
  EXPECT_EQ(split_import_paths(xy + "; " + a), (std::vector<std::string>{xy, a}));
  // Quotes around nothing give an empty list, not a list with one empty path.
  EXPECT_EQ(split_import_paths(" \"\" "), (std::vector<std::string>{}));
  EXPECT_EQ(split_import_paths("a;;b"), (std::vector<std::string>{"a;;b"}));

  test::ScopedEnv home("HOME", "/home/u");
  // Only a leading "~/" is expanded. A lone "~" and another user's "~bob" stay as typed.
  EXPECT_EQ(expand_home("~/.ssh/id"), std::filesystem::path("/home/u/.ssh/id"));
  EXPECT_EQ(expand_home("~"), std::filesystem::path("~"));
  EXPECT_EQ(expand_home("~bob/x"), std::filesystem::path("~bob/x"));

  // The text is cut at the backslash and both halves are trimmed. Without a backslash the whole
  // text is the user and the domain is empty.
  DomainUser du = split_domain_user(" CORP \\ alice ");
  EXPECT_EQ(du.domain, "CORP");
  EXPECT_EQ(du.user, "alice");
  du = split_domain_user(" alice ");
  EXPECT_EQ(du.domain, "");
  EXPECT_EQ(du.user, "alice");
}

TEST(ReadImportFile, SizeLimitBoundary) {
  TempDir dir;
  // Creates a file of the given size and returns its path; ftruncate sets the length without
  // writing the content. It uses EXPECT because the ASSERT macros need a function that returns
  // void.
  auto sized = [&](const char* name, off_t size) {
    std::string p = (dir / name).string();
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return p;
  };
  auto exact = read_import_file(sized("exact", static_cast<off_t>(kImportFileLimit)));
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ(exact->size(), kImportFileLimit);
  auto over = read_import_file(sized("over", static_cast<off_t>(kImportFileLimit + 1)));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "Fichier trop volumineux (plus de 64 Mo)");
}

TEST(ReadImportFile, HostilePathsAreRefusedWithoutWaiting) {
  TempDir dir;
  std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody ever writes to the FIFO: a blocking open or read would hang here.
  auto r = read_import_file(fifo);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Lecture impossible de " + fifo + " : ce n'est pas un fichier ordinaire");

  // Reading this device would never reach an end, so it has to be refused by its type and not by
  // counting bytes.
  r = read_import_file("/dev/zero");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Lecture impossible de /dev/zero : ce n'est pas un fichier ordinaire");

  // A directory is not an ordinary file either, but it reports the system's own error 21 instead
  // of the message above.
  r = read_import_file(dir.path().string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Lecture impossible de " + dir.path().string() + " : Is a directory (os error 21)");

  r = read_import_file((dir / "missing").string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Lecture impossible de " + (dir / "missing").string() + " : No such file or directory (os error 2)");

  // An empty path asks for a file to be chosen and never mentions a system error.
  r = read_import_file("");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Choisissez d'abord le fichier");
}

TEST(ReadImportFile, FileLongerThanItsReportedSize) {
  // Files of /proc report the size 0 and still hold text, like a file that grows while it is
  // read: the read stops one byte past the limit and refuses.
  auto whole = read_import_file("/proc/self/maps");
  ASSERT_TRUE(whole.has_value()) << whole.error();
  // Makes sure the next call, limited to 64 bytes, really has more than that to read.
  EXPECT_GT(whole->size(), 64u);
  auto limited = read_import_file("/proc/self/maps", 64);
  ASSERT_FALSE(limited.has_value());
  // The message is a fixed text: it says 64 Mo even though the limit passed here is 64 bytes.
  EXPECT_EQ(limited.error(), "Fichier trop volumineux (plus de 64 Mo)");
}

}  // namespace
}  // namespace calv

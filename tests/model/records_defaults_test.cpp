// The records' defaults, which the reader also uses for every member a text leaves out.
#include <gtest/gtest.h>

#include "model/data.hpp"

namespace calv {
namespace {

TEST(RecordDefaults, MatchTheDocumentedValues) {
  Entry e;
  // A default Entry is an RDP one, and its port 3389 is the usual port of that kind.
  EXPECT_EQ(e.kind, EntryKind::Rdp);
  EXPECT_EQ(e.port, 3389);
  EXPECT_EQ(e.rdp_width, 1920);
  EXPECT_EQ(e.rdp_height, 1080);
  Settings s;
  EXPECT_EQ(s.ssh_client, "ssh");
  EXPECT_TRUE(s.dark);
  EXPECT_EQ(s.log_keep_days, 90u);
  // The right side holds a second split, so depth 3 counts outer split, inner split and leaf. The
  // first leaf is on the `a` side, hence entry 3.
  Layout l = Layout::split(true, 0.25f, Layout::leaf(3), Layout::split(false, 0.5f, Layout::leaf(4), Layout{}));
  Layout copy = l;
  EXPECT_EQ(copy, l);
  EXPECT_EQ(l.depth(), 3u);
  EXPECT_EQ(l.first_leaf().entry, std::optional<std::uint64_t>(3));
  // A copy owns its nested nodes: changing the inner ratio from 0.5 to 0.75 in it must leave `l`
  // as it was.
  copy.as_split().b->as_split().ratio = 0.75f;
  EXPECT_NE(copy, l);
  EXPECT_EQ(name(EntryKind::RustDesk), "RustDesk");
  EXPECT_EQ(entry_kind_from_name("rdp").error(),
            "unknown variant `rdp`, expected one of `Folder`, `Rdp`, `Ssh`, `Vnc`, `Telnet`, `Web`, "
            "`PowerShell`, `Command`, `Credential`, `Tunnel`, `RustDesk`");
  EXPECT_EQ(target_kind_from_name("Sftp").value(), TargetKind::Sftp);
  EXPECT_EQ(Data{}, Data{});
}

}  // namespace
}  // namespace calv

// The quick-connect text taken apart into a temporary entry, kind by kind.
#include "app/quick_connect_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace calv {
namespace {

// Rows show when text after the last colon becomes a port: it must parse as 0 to 65535, with one
// optional plus. Otherwise nothing is cut off and the kind's default port is used, so
// "srv-01:65536" stays whole as the host with port 22.
TEST(QuickConnectParse, UserHostPortTable) {
  struct Case {
    EntryKind kind;
    const char* input;
    const char* user;
    const char* host;
    std::uint16_t port;
  };
  // The first @ ends the user, so "a@b@c:22" gives "a" and "b@c". A bare IPv6 address is not split
  // at its last colon, although the 1 of "fe80::1" would parse as a port; only brackets allow a
  // port after it.
  const Case cases[] = {
      {EntryKind::Ssh, "admin@srv-01:2222", "admin", "srv-01", 2222},
      {EntryKind::Ssh, "  srv-01  ", "", "srv-01", 22},
      {EntryKind::Ssh, "srv-01:+2200", "", "srv-01", 2200},
      {EntryKind::Ssh, "srv-01:0", "", "srv-01", 0},
      {EntryKind::Ssh, "srv-01:65535", "", "srv-01", 65535},
      {EntryKind::Ssh, "srv-01:65536", "", "srv-01:65536", 22},
      {EntryKind::Ssh, "srv-01:99999999999999999999", "", "srv-01:99999999999999999999", 22},
      {EntryKind::Ssh, "srv-01:ssh", "", "srv-01:ssh", 22},
      {EntryKind::Ssh, "srv-01:", "", "srv-01:", 22},
      {EntryKind::Ssh, "srv-01:+", "", "srv-01:+", 22},
      {EntryKind::Ssh, "srv-01:-22", "", "srv-01:-22", 22},
      {EntryKind::Ssh, "a@b@c:22", "a", "b@c", 22},
      {EntryKind::Ssh, "@h", "", "h", 22},
      {EntryKind::Ssh, "root@[::1]:2222", "root", "::1", 2222},
      {EntryKind::Ssh, "[fe80::1]", "", "fe80::1", 22},
      {EntryKind::Ssh, "[fe80::1]:x", "", "[fe80::1]:x", 22},
      {EntryKind::Ssh, "[]:22", "", "[]", 22},
      {EntryKind::Ssh, "fe80::1", "", "fe80::1", 22},
      {EntryKind::Ssh, "u@::1", "u", "::1", 22},
      {EntryKind::Rdp, "DOM\\bob@pc:3390", "DOM\\bob", "pc", 3390},
      {EntryKind::Rdp, "pc", "", "pc", 3389},
      {EntryKind::Vnc, "vnc-host:5901", "", "vnc-host", 5901},
      {EntryKind::Telnet, "switch", "", "switch", 23},
      {EntryKind::PowerShell, "win", "", "win", 5985},
      {EntryKind::Command, "x:12", "", "x", 12},
  };
  for (const Case& c : cases) {
    const auto e = quick_connect_entry(c.input, c.kind);
    // Stops here on an empty result, because the checks below dereference it.
    ASSERT_TRUE(e) << c.input;
    EXPECT_EQ(e->username, c.user) << c.input;
    EXPECT_EQ(e->host, c.host) << c.input;
    EXPECT_EQ(e->port, c.port) << c.input;
    EXPECT_EQ(e->kind, c.kind);
    EXPECT_TRUE(e->url.empty());
  }
}

TEST(QuickConnectParse, WebAndRustDesk) {
  struct Case {
    const char* input;
    const char* url;
  };
  const Case web[] = {
      {"intranet.local/app", "https://intranet.local/app"},
      {"http://a", "http://a"},
      {" https://b:8443/x ", "https://b:8443/x"},
      {"httpbin.org", "httpbin.org"},  // begins with the four letters: kept as typed
      {"HTTPS://C", "https://HTTPS://C"},
      {"user@h:8080", "https://user@h:8080"},
  };
  for (const Case& c : web) {
    const auto e = quick_connect_entry(c.input, EntryKind::Web);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->url, c.url) << c.input;
    EXPECT_TRUE(e->host.empty() && e->username.empty());
    EXPECT_EQ(e->port, 443);
  }

  // The host loses inner spaces, tabs and dashes, while the name is only trimmed at its ends and
  // keeps the grouping as typed.
  const auto rd = quick_connect_entry(" 123 456\t789 ", EntryKind::RustDesk);
  ASSERT_TRUE(rd);
  EXPECT_EQ(rd->host, "123456789");
  EXPECT_EQ(rd->name, "123 456\t789");
  EXPECT_EQ(rd->port, 0);
  EXPECT_TRUE(rd->username.empty());
  const auto grouped = quick_connect_entry("123-456-789", EntryKind::RustDesk);
  ASSERT_TRUE(grouped);
  EXPECT_EQ(grouped->host, "123456789");
}

TEST(QuickConnectParse, BlankInputAndTheRestOfTheEntry) {
  // The last input is a no-break space, so blank covers more than ASCII whitespace.
  for (const char* blank : {"", "   ", "\t\n", "\u00a0"}) {
    EXPECT_FALSE(quick_connect_entry(blank, EntryKind::Ssh)) << blank;
    EXPECT_FALSE(quick_connect_entry(blank, EntryKind::Web)) << blank;
  }

  const auto e = quick_connect_entry(" bob@h:2 ", EntryKind::Ssh);
  ASSERT_TRUE(e);
  // Comparing with a default Entry also catches fields the parser should leave alone. The desktop
  // size is filled in even for SSH.
  Entry want;
  want.kind = EntryKind::Ssh;
  want.name = "bob@h:2";
  want.username = "bob";
  want.host = "h";
  want.port = 2;
  want.rdp_width = 1920;
  want.rdp_height = 1080;
  EXPECT_EQ(*e, want);
  // Checked apart, since the comparison above would still hold if the defaults themselves changed.
  EXPECT_EQ(e->id, 0u);
  EXPECT_FALSE(e->parent);
  EXPECT_FALSE(e->credential_id);
  EXPECT_FALSE(e->last_opened);
}

// Zero is a valid result, distinct from no result. Leading zeros are accepted, but spaces are not
// trimmed here, and full-width digits are refused.
TEST(QuickConnectParse, Port) {
  EXPECT_EQ(parse_quick_port("0"), 0);
  EXPECT_EQ(parse_quick_port("+22"), 22);
  EXPECT_EQ(parse_quick_port("00022"), 22);
  EXPECT_EQ(parse_quick_port("65535"), 65535);
  for (const char* bad : {"", "+", "++1", "65536", "1 ", " 1", "0x10", "-1", "1e3", "２２"})
    EXPECT_FALSE(parse_quick_port(bad)) << bad;
}

}  // namespace
}  // namespace calv

/*
 * Runs the importers that read a folder holding one session per file, for PuTTY and for Remmina.
 * Copied fixture folders show the records expected from whole profiles, while small files written
 * to a temporary folder pin down name decoding, port rules and which files are picked up. Both
 * parsers return either an error text or a result with records and a skipped list, so success is
 * asserted before the records are read. The last test goes through import_sessions_from, to see
 * that a failed read adds no entry to Data.
 */
#include <gtest/gtest.h>

#include "ext_import/apply_import.hpp"
#include "ext_import/parsers.hpp"
#include "import_test_util.hpp"

namespace calv {
namespace {

using test::find_record;
using test::group_path;
using test::import_fixture;
using test::TempDir;
using test::write_file;

TEST(PuTTY, SessionsWrittenByPuTTY) {
  auto parsed = parse_putty_sessions(import_fixture("putty/sessions").string());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  ASSERT_EQ(parsed->records.size(), 4u);
  const ImportRecord* my = find_record(*parsed, "my server");
  ASSERT_NE(my, nullptr);
  EXPECT_EQ(my->key, "my server");
  EXPECT_EQ(my->host, "db1.example.test");
  EXPECT_EQ(my->username, "alice");
  EXPECT_EQ(my->port, 2222);
  const ImportRecord* web = find_record(*parsed, "web01");
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->username, "bob");
  EXPECT_EQ(web->key_file, "/home/alice/.ssh/web01.ppk");
  // This record has the same host as "my server", so only the name and the user tell the two
  // sessions apart.
  const ImportRecord* plus = find_record(*parsed, "db1+bob@prod_a.b-c");
  ASSERT_NE(plus, nullptr);
  EXPECT_EQ(plus->host, "db1.example.test");
  EXPECT_EQ(plus->username, "bob");
  const ImportRecord* router = find_record(*parsed, "Routeur cœur/étage 2");
  ASSERT_NE(router, nullptr);
  EXPECT_EQ(router->kind, EntryKind::Telnet);
  EXPECT_EQ(router->label, "Telnet");
  EXPECT_EQ(router->port, 23);
  // Sorted on a copy, so the test does not depend on the order in which the parser visits the
  // sessions.
  std::vector<std::string> skipped = parsed->skipped;
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{"console serie (protocole serial non pris en charge)",
                                               "raw-echo (protocole raw non pris en charge)"}));
}

TEST(PuTTY, NamesPortsAndKeys) {
  EXPECT_EQ(putty_session_name("My%20Server"), "My Server");
  // %zz has no hex digits and %4 has only one, so both stay as literal text instead of being
  // decoded or dropped.
  EXPECT_EQ(putty_session_name("a%zzb%4"), "a%zzb%4");
  // %C3%A9 gives the two UTF-8 bytes of é, while %E9 alone is not valid UTF-8 and becomes U+FFFD,
  // written as EF BF BD.
  EXPECT_EQ(putty_session_name("%C3%A9t%E9"), "ét\xEF\xBF\xBD");
  TempDir dir;
  // A port may be written in hexadecimal: 0x16 is 22.
  write_file(dir / "s/hex", "HostName=h\nPortNumber=0x16\n");
  // 99999 does not fit in 16 bits, so the port falls back to Telnet's 23, which also shows that
  // the upper-case protocol name is recognised.
  write_file(dir / "s/big", "HostName=h\nPortNumber=99999\nProtocol=TELNET\n");
  // The session names id.ppk, which is never created. Only id exists beside it, and the parser is
  // expected to return that path, without the .ppk ending.
  write_file(dir / "s/ppk", "HostName=h\nPublicKeyFile=" + (dir / "id.ppk").string() + "\n");
  write_file(dir / "id", "");
  // Sessions in subfolders are not read; otherwise the count below would be four.
  write_file(dir / "s/sub/ignored", "HostName=x\n");
  auto parsed = parse_putty_sessions((dir / "s").string());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  ASSERT_EQ(parsed->records.size(), 3u);
  EXPECT_EQ(find_record(*parsed, "hex")->port, 22);
  EXPECT_EQ(find_record(*parsed, "big")->port, 23);
  EXPECT_EQ(find_record(*parsed, "ppk")->key_file, (dir / "id").string());

  // An empty path, an ordinary file and a missing path all end in the same request to choose the
  // sessions folder.
  for (std::string path : {std::string(), (dir / "id").string(), (dir / "missing").string()}) {
    auto refused = parse_putty_sessions(path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Choisissez le dossier des sessions PuTTY (~/.putty/sessions)");
  }
}

TEST(Remmina, ProfilesWrittenByRemmina) {
  auto parsed = parse_remmina_profiles(import_fixture("remmina/profiles").string());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // Each row lists every compared field, so an empty string asserts that the parser left that
  // field empty.
  struct Want {
    std::string name, host, group, user, domain, key_file, gateway, url;
    EntryKind kind;
    std::uint16_t port;
  } wants[] = {
      {"Base de données (prod)", "ssh01.example.test", "Prod/Bases", "postgres", "", "", "", "", EntryKind::Ssh, 2222},
      {"bastion", "bastion.example.test", "Prod", "ops", "", "/home/alice/.ssh/id_ed25519", "", "", EntryKind::Ssh, 22},
      {"Switch IPv6", "2001:db8::30", "Réseau", "admin", "", "", "", "", EntryKind::Ssh, 2201},
      {"Serveur RDP 01", "rdp01.example.test", "Prod/Windows", "alice", "CORP", "", "", "", EntryKind::Rdp, 3390},
      {"Bureau Finance", "fin-rdp.example.test", "Finance", "bob", "CORP", "", "gw.example.test:443", "", EntryKind::Rdp, 3389},
      {"écran labo", "vnc01.example.test", "", "", "", "", "", "", EntryKind::Vnc, 5901},
      {"Intranet", "", "Web", "", "", "", "", "https://intranet.example.test", EntryKind::Web, 443},
  };
  // The row names are distinct, so this count together with the lookups by name leaves no room for
  // an unexpected record.
  ASSERT_EQ(parsed->records.size(), std::size(wants));
  for (const Want& w : wants) {
    const ImportRecord* r = find_record(*parsed, w.name);
    // The trace starts only after this check, so the name has to be streamed here by hand.
    ASSERT_NE(r, nullptr) << w.name;
    SCOPED_TRACE(w.name);
    EXPECT_EQ(r->host, w.host);
    EXPECT_EQ(group_path(r->group), w.group);
    EXPECT_EQ(r->username, w.user);
    EXPECT_EQ(r->domain, w.domain);
    EXPECT_EQ(r->key_file, w.key_file);
    EXPECT_EQ(r->rdp_gateway, w.gateway);
    EXPECT_EQ(r->url, w.url);
    EXPECT_EQ(r->kind, w.kind);
    EXPECT_EQ(r->port, w.port);
  }
  EXPECT_EQ(parsed->skipped, (std::vector<std::string>{"Script sauvegarde (protocole EXEC non pris en charge)"}));
}

TEST(Remmina, ProfileRules) {
  std::vector<std::string> skipped;
  // Only the [REMMINA] section counts, whatever its case: name=early stands before it and
  // name=late in another section, so the name falls back to the second argument, "file-base".
  auto r = remmina_record("name=early\n[REMMINA]\nprotocol=rdp\nserver = fe80::1 \nusername=u\ndomain=D\n"
                          "gateway_server=gw\n[other]\nname=late\n",
                          "file-base", skipped);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->name, "file-base");
  EXPECT_EQ(r->key, "file-base");
  // The address has several colons, so its last part is not taken for a port. The spaces around it
  // go, and the port becomes 3389 from the protocol.
  EXPECT_EQ(r->host, "fe80::1");
  EXPECT_EQ(r->port, 3389);
  EXPECT_EQ(r->domain, "D");
  EXPECT_EQ(r->rdp_gateway, "gw");
  // The profile has no name, so the skipped text uses the fallback "Spice". The same list is
  // passed to each call and collects their reasons in order.
  EXPECT_FALSE(remmina_record("[remmina]\nprotocol=SPICE\nserver=s\n", "Spice", skipped).has_value());
  EXPECT_FALSE(remmina_record("[remmina]\nprotocol=VNC\nname=v\n", "x", skipped).has_value());
  EXPECT_EQ(skipped, (std::vector<std::string>{"Spice (protocole SPICE non pris en charge)", "v (sans adresse)"}));

  TempDir dir;
  write_file(dir / "p/b.remmina", "[remmina]\nprotocol=SSH\nserver=b\n");
  // Written after b but expected first, so the records must follow the file names and not the
  // order of creation.
  write_file(dir / "p/a.remmina", "[remmina]\nprotocol=SSH\nserver=a\n");
  // This file and c.txt hold complete profiles and still give no record: the file name alone rules
  // them out.
  write_file(dir / "p/.remmina", "[remmina]\nprotocol=SSH\nserver=hidden\n");
  write_file(dir / "p/c.txt", "[remmina]\nprotocol=SSH\nserver=c\n");
  auto parsed = parse_remmina_profiles((dir / "p").string());
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->records.size(), 2u);
  EXPECT_EQ(parsed->records[0].host, "a");
  EXPECT_EQ(parsed->records[1].host, "b");
  auto refused = parse_remmina_profiles((dir / "p/a.remmina").string());
  EXPECT_EQ(refused.error(), "Choisissez le dossier des profils Remmina (~/.local/share/remmina)");
}

// One file over the limit fails the whole import. The valid a.remmina must not reach Data either,
// so nothing is half applied.
TEST(Remmina, OversizedProfileStopsTheImport) {
  TempDir dir;
  write_file(dir / "p/a.remmina", "[remmina]\nprotocol=SSH\nserver=a\n");
  write_file(dir / "p/z.remmina", "");
  // Growing an empty file gives it the needed size without writing the bytes out. One byte past
  // the limit is the smallest size that is refused.
  std::filesystem::resize_file(dir / "p/z.remmina", kImportFileLimit + 1);
  Data d;
  auto r = import_sessions_from(d, ImportSource::Remmina, (dir / "p").string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Fichier trop volumineux (plus de 64 Mo)");
  EXPECT_TRUE(d.entries.empty());
}

}  // namespace
}  // namespace calv

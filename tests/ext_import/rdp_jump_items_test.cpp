/*
 * Checks two importers, one for .rdp files and one for BeyondTrust jump item exports, first at the
 * level of the parsers and then through the calls that turn parsed records into stored entries.
 * The parsers get fixture files or inline text, and their records and lists of skipped lines are
 * compared with written-out expectations. The import calls that follow share one Data object
 * within a test, so a second import meets the entries left by the first. Messages shown to the
 * user are in French and compared as whole texts, so a reworded message fails here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

TEST(RdpFiles, RealFiles) {
  auto parsed = parse_rdp_files({import_fixture("rdp").string()});
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // The rows follow the path order of the fixture files, so a new fixture needs its row at its
  // sorted place and not simply at the end.
  struct Want {
    std::string name, host, user, domain, gateway;
    std::uint16_t port;
  } wants[] = {
      {"freerdp_rdp-testcases_test1", "rdgateway-r1.wvd.microsoft.com", "", "", "afdfp-rdgateway-r1.wvd.microsoft.com:443", 3389},
      {"freerdp_testRdpFileUTF16", "LAB1-W7-DM-01.lab1.awake.local", "JohnDoe", "LAB1", "LAB1-W2K8R2-GW.lab1.awake.local", 3389},
      {"freerdp_testRdpFileUTF8", "LAB1-W7-DM-01.lab1.awake.local", "JohnDoe", "LAB1", "LAB1-W2K8R2-GW.lab1.awake.local", 3389},
      {"remmina_export_Serveur RDP 01", "rdp01.example.test", "", "", "", 3390},
      {"test_remotedesktopconnection", "testhostname.domain.com", "myusernamehere", "myspecialdomain", "", 9933},
  };
  // Must stop the test on a mismatch, because the loop below indexes the records by the position
  // in wants.
  ASSERT_EQ(parsed->records.size(), std::size(wants));
  for (std::size_t i = 0; i < std::size(wants); ++i) {
    const Want& w = wants[i];
    const ImportRecord& r = parsed->records[i];  // sorted by path
    SCOPED_TRACE(w.name);
    EXPECT_EQ(r.name, w.name);
    EXPECT_EQ(r.host, w.host);
    EXPECT_EQ(r.username, w.user);
    EXPECT_EQ(r.domain, w.domain);
    EXPECT_EQ(r.rdp_gateway, w.gateway);
    EXPECT_EQ(r.port, w.port);
    EXPECT_EQ(r.kind, EntryKind::Rdp);
  }
  EXPECT_TRUE(parsed->skipped.empty());
}

TEST(RdpFiles, SettingsAndLists) {
  // Shared by the eight cases and the empty address after them. The list is compared whole at the
  // end, so it also proves that no case added a message, not even the one with a broken line.
  std::vector<std::string> skipped;
  // The port comes from the address or from a line of its own, and an unreadable one falls back to
  // 3389. In fe80::1 the last group is not mistaken for port 1. Usage method 0 drops the gateway,
  // while a missing method keeps it. Of two addresses the later one wins.
  struct Case {
    std::string text;
    std::string host;
    std::uint16_t port;
    std::string gateway;
  } cases[] = {
      {"full address:s:srv01.corp:3390\nusername:s:CORP\\alice\n", "srv01.corp", 3390, ""},
      {"full address:s:srv01\nserver port:i:3391\n", "srv01", 3391, ""},
      {"full address:s:srv01\nserver port:i:x\n", "srv01", 3389, ""},
      {"Full Address:s:fe80::1\r\n", "fe80::1", 3389, ""},
      {"full address:s:a\ngatewayhostname:s:gw01\ngatewayusagemethod:i:1\n", "a", 3389, "gw01"},
      {"full address:s:a\ngatewayhostname:s:gw01\ngatewayusagemethod:i:0\n", "a", 3389, ""},
      {"full address:s:a\ngatewayhostname:s:gw01\n", "a", 3389, "gw01"},
      {"full address:s:old\nbroken line\nfull address:s:new\n", "new", 3389, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = rdp_record(c.text, "n", skipped);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->host, c.host);
    EXPECT_EQ(r->port, c.port);
    EXPECT_EQ(r->rdp_gateway, c.gateway);
  }
  // An empty address gives no record and leaves one message, built from the name passed as second
  // argument.
  EXPECT_FALSE(rdp_record("full address:s:\n", "vide", skipped).has_value());
  EXPECT_EQ(skipped, (std::vector<std::string>{"vide (pas d'adresse)"}));

  TempDir dir;
  write_file(dir / "f/A.RDP", "full address:s:a\n");
  write_file(dir / "f/b.rdp", "full address:s:b\n");
  write_file(dir / "f/notes.txt", "full address:s:c\n");
  write_file(dir / "f/sub/d.rdp", "full address:s:d\n");
  write_file(dir / "g/b.rdp", "full address:s:b2\n");
  Data d;
  // A folder and a single file are given in one string, with a space after the semicolon. From the
  // folder, A.RDP and b.rdp are taken; notes.txt and the file in sub are not. With g/b.rdp that
  // makes three entries.
  auto report = import_sessions_from(d, ImportSource::RdpFiles, (dir / "f").string() + "; " + (dir / "g/b.rdp").string());
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(report->created, 3u);
  std::vector<std::string> keys;
  for (const Entry& e : d.entries)
    if (e.kind == EntryKind::Rdp) keys.push_back(e.source_key);
  // The key follows the lower-cased file name and not the address: g/b.rdp holds b2 yet gets b,
  // and #2 because that key is already taken.
  EXPECT_EQ(keys, (std::vector<std::string>{"rdpfile:a", "rdpfile:b", "rdpfile:b#2"}));

  // One unreadable path fails the whole call, although the first file is readable.
  auto missing = import_sessions_from(d, ImportSource::RdpFiles, (dir / "f/b.rdp").string() + ";" + (dir / "nope.rdp").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Lecture impossible de " + (dir / "nope.rdp").string() + " : No such file or directory (os error 2)");
  auto none = parse_rdp_files({});
  EXPECT_EQ(none.error(), "Choisissez un ou plusieurs fichiers .rdp");
  // The case of the extension does not count, but a file called just .rdp has no name before it
  // and is refused.
  EXPECT_TRUE(is_rdp_file("/x/A.Rdp"));
  EXPECT_FALSE(is_rdp_file("/x/.rdp"));
}

TEST(JumpItems, AuthoredExport) {
  // Read as raw bytes, since a note checked below must still hold the \r\n of its cell.
  std::ifstream in(import_fixture("beyondtrust/jump_items_authored.csv"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto parsed = parse_jump_items_csv(bytes.str());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  ASSERT_EQ(parsed->records.size(), 6u);
  const ImportRecord* dc = find_record(*parsed, "DC01");
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->kind, EntryKind::Rdp);
  EXPECT_EQ(dc->label, "Remote RDP");
  EXPECT_EQ(dc->port, 3389);
  EXPECT_EQ(dc->group, "Serveurs Windows");
  EXPECT_EQ(dc->domain, "CORP");
  EXPECT_EQ(dc->tags, (std::vector<std::string>{"ad", "beyondtrust", "prod", "windows"}));
  EXPECT_EQ(dc->notes, "Commentaires : prod, windows\nSection BeyondTrust : Remote RDP\nPasserelle (Jumpoint) : Jumpoint Paris");
  // Section, name and host in lower case make up the key; the group plays no part in it.
  EXPECT_EQ(dc->key, "bt:remote rdp:dc01:dc01.corp.example.test");
  const ImportRecord* compta = find_record(*parsed, "Compta");
  EXPECT_EQ(compta->host, "10.0.0.5");
  EXPECT_EQ(compta->port, 3390);
  EXPECT_EQ(compta->group, "Sans groupe");
  const ImportRecord* sw = find_record(*parsed, "switch01");
  EXPECT_EQ(sw->kind, EntryKind::Telnet);
  EXPECT_EQ(sw->port, 23);
  // A line break, quotes and a comma can stand together only in a quoted CSV cell, so the parser
  // has to carry one row across two physical lines.
  EXPECT_NE(sw->notes.find("Commentaires : Ligne 1\r\nligne \"2\", fin"), std::string::npos);
  EXPECT_NE(sw->notes.find("Dernier accès : 2026-12-01"), std::string::npos);
  const ImportRecord* web01 = find_record(*parsed, "web01");
  EXPECT_EQ(web01->kind, EntryKind::Ssh);
  EXPECT_EQ(web01->port, 2200);
  EXPECT_EQ(web01->host, "web01.example.test");
  const ImportRecord* intranet = find_record(*parsed, "Intranet");
  EXPECT_EQ(intranet->kind, EntryKind::Web);
  EXPECT_EQ(intranet->url, "https://intranet.example.test");
  EXPECT_EQ(intranet->port, 443);
  const ImportRecord* tunnel = find_record(*parsed, "tun-db");
  EXPECT_EQ(tunnel->kind, EntryKind::Tunnel);
  EXPECT_EQ(tunnel->port, 5432);
  EXPECT_EQ(tunnel->url, "tcp://db.example.test:5432");
  EXPECT_EQ(parsed->skipped, (std::vector<std::string>{"ligne 5 sans nom",
                                                       "ligne 22 : section « Local Jump » non prise en charge"}));

  Data d;
  // The record pointers above refer to parsed, so they must not be used once it has been moved
  // from.
  auto first = apply_parsed(d, ImportSource::BeyondTrust, std::move(parsed));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(import_summary(*first),
            "6 créée(s), 0 mise(s) à jour, 6 dossier(s) créé(s) — Remote RDP : 2, Shell Jump : 2, Web Jump : 1, "
            "Protocol Tunnel Jump : 1 — 2 ligne(s) ignorée(s)");
  // The same bytes imported into the same Data must find the six entries again and add none.
  auto again = apply_parsed(d, ImportSource::BeyondTrust, parse_jump_items_csv(bytes.str()));
  EXPECT_EQ(again->created, 0u);
  EXPECT_EQ(again->updated, 6u);
}

TEST(JumpItems, Rows) {
  // A section title and header with no row beneath leave nothing to import, which is an error here
  // and not an empty list.
  auto outside = parse_jump_items_csv("x,y\nRemote RDP\nName,Hostname / IP\n");
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error(),
            "Aucune session reconnue : le fichier n'a pas le format d'un export BeyondTrust (sections + en-tête « "
            "Name,Hostname / IP,… »)");
  auto p = parse_jump_items_csv("x,y\nRDP Web,\nName,HOSTNAME / IP,Comments\nsrv,fe80::1,\"prod, linux,, " +
                                std::string(44, 'x') + "\"");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->skipped, (std::vector<std::string>{"ligne 1 hors tableau"}));
  EXPECT_EQ(p->records[0].kind, EntryKind::Rdp);
  EXPECT_EQ(p->records[0].host, "fe80::1");
  // The comment cell is split at commas; the empty piece and the piece of 44 letters are dropped,
  // and the rest is sorted together with beyondtrust.
  EXPECT_EQ(p->records[0].tags, (std::vector<std::string>{"beyondtrust", "linux", "prod"}));
  // The last row must count even when no line feed ends it.
  auto with_lf = parse_jump_items_csv("Remote RDP\nName,Hostname / IP\na,h\n");
  auto without_lf = parse_jump_items_csv("Remote RDP\nName,Hostname / IP\na,h");
  EXPECT_EQ(with_lf->records.size(), without_lf->records.size());
}

}  // namespace
}  // namespace calv

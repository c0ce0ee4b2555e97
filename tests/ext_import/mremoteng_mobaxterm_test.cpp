/*
 * Checks the importers for mRemoteNG XML and MobaXterm session files, on fixture files first and
 * then on short texts that each press on a few rules. In both formats the nesting of folders
 * becomes the group of a record, and sessions of an unsupported type or without an address go to
 * the skipped list with a reason. The parsers are called directly when records matter;
 * import_sessions_from is used when the final message and an untouched Data matter.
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

// Expected for the fully encrypted fixtures and for a short text with the same flag, so the
// wording is kept in one place.
constexpr std::string_view kFullEncryption =
    "Ce fichier mRemoteNG est entièrement chiffré : désactivez « Chiffrer complètement le fichier » dans mRemoteNG "
    "(Outils › Options › Sécurité), enregistrez, puis importez de nouveau";

TEST(MRemoteNG, AuthoredFile) {
  auto parsed = parse_mremoteng(import_fixture("mremoteng/confCons_v2_8_authored.xml").string());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // The web rows show two shapes of address. Intranet has a bare host and a url built with port
  // 8443, while Wiki has a full URL as its host, repeated unchanged as the url, with port 80 from
  // http. PowerShell has no label of its own and shows "Autre".
  struct Want {
    std::string name, host, group, user, domain, gateway, url;
    EntryKind kind;
    std::uint16_t port;
    std::string label;
  } wants[] = {
      {"DC01", "dc01.corp.example.test", "Production", "alice", "CORP", "rdgw.corp.example.test", "", EntryKind::Rdp, 3389, "RDP"},
      {"Web 01", "192.0.2.21", "Production", "root", "", "", "", EntryKind::Ssh, 2222, "SSH"},
      {"Switch cœur", "192.0.2.1", "Production/Réseau & Sécurité", "admin", "", "", "", EntryKind::Telnet, 23, "Telnet"},
      {"Console KVM", "kvm.example.test", "Production/Réseau & Sécurité", "", "", "", "", EntryKind::Vnc, 5901, "VNC"},
      {"Ancien RDP", "old-rdp.example.test", "Production", "bob", "CORP", "", "", EntryKind::Rdp, 3389, "RDP"},
      {"Intranet", "intranet.example.test", "", "", "", "", "https://intranet.example.test:8443", EntryKind::Web, 8443, "Web"},
      {"Wiki", "http://wiki.example.test/start", "", "", "", "", "http://wiki.example.test/start", EntryKind::Web, 80, "Web"},
      {"Jump PS", "ps01.example.test", "", "ops", "CORP", "", "", EntryKind::PowerShell, 5985, "Autre"},
      {"noname.example.test", "noname.example.test", "", "", "", "", "", EntryKind::Ssh, 22, "SSH"},
      {"Après dossier vide", "203.0.113.7", "", "", "", "", "", EntryKind::Ssh, 22, "SSH"},
  };
  ASSERT_EQ(parsed->records.size(), std::size(wants));
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    const ImportRecord* r = find_record(*parsed, w.name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->host, w.host);
    EXPECT_EQ(group_path(r->group), w.group);
    EXPECT_EQ(r->username, w.user);
    EXPECT_EQ(r->domain, w.domain);
    EXPECT_EQ(r->rdp_gateway, w.gateway);
    EXPECT_EQ(r->url, w.url);
    EXPECT_EQ(r->kind, w.kind);
    EXPECT_EQ(r->port, w.port);
    EXPECT_EQ(r->label, w.label);
  }
  // A connection with an identifier uses it as its key. The nodes without one in TokenizerEdges
  // get a key made from folder, name and host instead.
  EXPECT_EQ(find_record(*parsed, "DC01")->key, "6f1d2c3b-0a01-4d5e-9f10-000000000002");
  EXPECT_EQ(find_record(*parsed, "DC01")->notes, "Contrôleur de domaine");
  EXPECT_EQ(find_record(*parsed, "Console KVM")->notes, "<écran> \"principal\"");
  // Compared without sorting, so the order of the skipped list is part of what is expected.
  EXPECT_EQ(parsed->skipped, (std::vector<std::string>{"Legacy raw (protocole RAW non pris en charge)",
                                                       "Outil externe (protocole INTAPP non pris en charge)",
                                                       "Sans hôte (sans adresse)"}));
}

TEST(MRemoteNG, RealFiles) {
  // mRemoteNG's own test files: their connections have no host name.
  for (const char* file : {"confCons_v2_5.xml", "confCons_v2_6.xml", "confCons_v2_6_passwordis_Password.xml"}) {
    SCOPED_TRACE(file);
    Data d;
    auto r = import_sessions_from(d, ImportSource::MRemoteNG, import_fixture(std::string("mremoteng/") + file).string());
    ASSERT_FALSE(r.has_value());
    // When all sessions are skipped, the import is an error that gives their number, 12, and names
    // only the first, with "…" for the rest.
    EXPECT_EQ(r.error(), "Aucune session importable (12 ignorée(s) : Connection1.1 (sans adresse)…)");
    EXPECT_TRUE(d.entries.empty());
  }
  // With or without a custom password, a fully encrypted file must give the message about the
  // option, not a complaint about a missing session.
  for (const char* file : {"confCons_v2_6_fullencryption.xml", "confCons_v2_6_passwordis_Password_fullencryption.xml",
                           "confCons_v2_5_fullencryption.xml", "confCons_v2_5_passwordis_Password_fullencryption.xml"}) {
    SCOPED_TRACE(file);
    auto r = parse_mremoteng(import_fixture(std::string("mremoteng/") + file).string());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), kFullEncryption);
  }
  Data d;
  auto empty = import_sessions_from(d, ImportSource::MRemoteNG, import_fixture("mremoteng/confCons_empty_bom_2016.xml").string());
  ASSERT_FALSE(empty.has_value());
  // Nothing found at all has its own message, distinct from the one for sessions that were found
  // but skipped.
  EXPECT_EQ(empty.error(), "Aucune session trouvée dans ce fichier");
}

TEST(MRemoteNG, TokenizerEdges) {
  // Covers both quote styles, named, decimal and hexadecimal references, and spaces around "=".
  // The unquoted E=x is dropped, and reading must still go on to F.
  auto a = xml_attributes(R"( Name="R&amp;D &#233;quipe" A='&#x41;' B="&nbsp;&#xD800;" C="a & b;" D='say "hi"' E=x F = "g")");
  EXPECT_EQ(a["Name"], "R&D équipe");
  EXPECT_EQ(a["A"], "A");
  // An unknown entity and a reference to a surrogate, which is no valid character, stay as written
  // instead of failing the whole value.
  EXPECT_EQ(a["B"], "&nbsp;&#xD800;");
  EXPECT_EQ(a["C"], "a & b;");
  EXPECT_EQ(a["D"], "say \"hi\"");
  EXPECT_FALSE(a.contains("E"));
  EXPECT_EQ(a["F"], "g");
  // 1234567890 is far above the last code point, U+10FFFF, so the reference stays as text.
  EXPECT_EQ(xml_attributes(R"(X="&#1234567890;")")["X"], "&#1234567890;");
  // With no closing quote, the value runs to the end of the input.
  EXPECT_EQ(xml_attributes(R"(X="unterminated)")["X"], "unterminated");

  // "child" sits inside the connection "c", not inside a folder of its own. Its Descr holds a ">"
  // within quotes, which must not end the tag, and <Nodes/> must not be taken for a Node.
  auto parsed = parse_mremoteng_text(
      "<Connections>"
      "<Node Name=\"Outer\" Type=\"CONTAINER\"><Node Name='c' Type=\"Connection\" Protocol='ssh2' Hostname=\"h1\">"
      "<Node Name=\"child\" Protocol=\"RDP\" Hostname=\"h2\" Descr='a>b'/></Node>"
      "<Node Name=\"after\" Protocol=\"Rlogin\" Hostname=\"h3\"/></Node><Nodes/><Node Name=\"root-level\" "
      "Protocol=\"VNC\" Hostname=\"h4\"/></Connections>");
  ASSERT_TRUE(parsed.has_value());
  // Four connections give three records, because "after" uses a protocol that is skipped.
  ASSERT_EQ(parsed->records.size(), 3u);
  EXPECT_EQ(group_path(parsed->records[0].group), "Outer");
  EXPECT_EQ(parsed->records[0].kind, EntryKind::Ssh);
  // The fallback key is in lower case: Outer, c and h1 give "outer/c/h1".
  EXPECT_EQ(parsed->records[0].key, "outer/c/h1");
  EXPECT_EQ(group_path(parsed->records[1].group), "Outer");  // inside a connection: same folder
  EXPECT_EQ(parsed->records[1].notes, "a>b");
  // Outer has been closed by then, so the group must be empty again; a folder left open would show
  // up here.
  EXPECT_EQ(group_path(parsed->records[2].group), "");
  EXPECT_EQ(parsed->skipped, (std::vector<std::string>{"after (protocole RLOGIN non pris en charge)"}));

  // Well-formed XML with another root element is refused, instead of counting as a file without
  // sessions.
  auto other = parse_mremoteng_text("<?xml version=\"1.0\"?><config><item/></config>");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "Ce fichier n'est pas un fichier de connexions mRemoteNG (confCons.xml)");
  auto encrypted = parse_mremoteng_text("<Connections FullFileEncryption=\"True\">abc</Connections>");
  EXPECT_EQ(encrypted.error(), kFullEncryption);
  // The flag matches "True" in any case only as a whole word, so "truex" leaves the file readable,
  // and a file without nodes still parses successfully.
  EXPECT_TRUE(parse_mremoteng_text("<Connections FullFileEncryption=\"truex\"></Connections>").has_value());
}

TEST(MobaXterm, AuthoredWindows1252Export) {
  auto parsed = parse_mobaxterm(import_fixture("mobaxterm/authored_cp1252_crlf.mxtsessions").string());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // The web rows have an empty host and keep their address in url alone, unlike the web records
  // from mRemoteNG, which fill in both.
  struct Want {
    std::string name, host, group, user, domain, url;
    EntryKind kind;
    std::uint16_t port;
  } wants[] = {
      {"Prod SSH", "prod.example.test", "", "deploy", "", "", EntryKind::Ssh, 2222},
      {"Reference Session", "localhost", "", "", "", "", EntryKind::Ssh, 22},
      {"Sans message de reconnexion", "nolog.example.test", "", "ops", "", "", EntryKind::Ssh, 22},
      {"Clé privée", "key.example.test", "", "svc", "CORP", "", EntryKind::Ssh, 22},
      {"Bureau RDP", "rdp01.example.test", "Windows", "alice", "CORP", "", EntryKind::Rdp, 3390},
      {"Poste comptabilité €", "compta.example.test", "Windows", "", "", "", EntryKind::Rdp, 3389},
      {"Console VNC", "vnc.example.test", "Windows/Écrans", "", "", "", EntryKind::Vnc, 5901},
      {"Switch telnet", "192.0.2.1", "Réseau/Équipements", "", "", "", EntryKind::Telnet, 23},
      {"Wiki", "", "Réseau/Équipements", "", "", "https://wiki.example.test/accueil", EntryKind::Web, 443},
      {"Intranet", "", "Réseau/Équipements", "", "", "https://intranet.example.test", EntryKind::Web, 443},
  };
  ASSERT_EQ(parsed->records.size(), std::size(wants));
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    const ImportRecord* r = find_record(*parsed, w.name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->host, w.host);
    EXPECT_EQ(group_path(r->group), w.group);
    EXPECT_EQ(r->username, w.user);
    EXPECT_EQ(r->domain, w.domain);
    EXPECT_EQ(r->url, w.url);
    EXPECT_EQ(r->kind, w.kind);
    EXPECT_EQ(r->port, w.port);
  }
  // The key joins the group and the name in lower case, accented letters included, and keeps the
  // 0x1F between folder levels.
  EXPECT_EQ(find_record(*parsed, "Console VNC")->key, "windows\x1f" "écrans/console vnc");
  EXPECT_EQ(parsed->skipped, (std::vector<std::string>{"Fichiers (type de session MobaXterm 7 non pris en charge)",
                                                       "Sans hôte (sans adresse)"}));
}

TEST(MobaXterm, RealFiles) {
  auto ini = parse_mobaxterm(import_fixture("mobaxterm/gplv2-mobaxterm2ssh_moba.ini").string());
  ASSERT_TRUE(ini.has_value()) << ini.error();
  EXPECT_EQ(ini->records.size(), 10u);
  EXPECT_TRUE(ini->skipped.empty());
  std::size_t nested = 0;
  for (const ImportRecord& r : ini->records) {
    EXPECT_EQ(r.kind, EntryKind::Ssh);
    EXPECT_FALSE(r.host.empty());
    // Six of the ten sessions sit in the subfolder and the other four directly in Supernova, so a
    // lost level would change the count.
    if (group_path(r.group) == "Supernova/Application servers") ++nested;
    else EXPECT_EQ(group_path(r.group), "Supernova");
  }
  EXPECT_EQ(nested, 6u);

  // A real partial export whose values start with a space after "=".
  auto lib = parse_mobaxterm(import_fixture("mobaxterm/sessionator_MobaXterm-importTest.mxtsessions").string());
  ASSERT_TRUE(lib.has_value()) << lib.error();
  // Without this check an empty result would pass, since the loop would have nothing to compare.
  ASSERT_FALSE(lib->records.empty());
  for (const ImportRecord& r : lib->records) {
    EXPECT_TRUE(group_path(r.group).starts_with("Imported Sessions")) << r.name;
    // "<default>" stands for no chosen user in the file and must not be imported as a name.
    EXPECT_NE(r.username, "<default>");
  }
}

TEST(MobaXterm, LineRules) {
  // In the first srv line under [Bookmarks_3], the fields between "%" signs are the type 0, host1,
  // port 2222 and CORP\bob. SubRep gives the folder: its parts are trimmed and the empty one after
  // the last backslash is dropped, leaving Prod and Web.
  auto parsed = parse_mobaxterm_text(
      "srv=#109#0%ignored%1%x\n"  // before any header: ignored
      "[Bookmarks_3]\nSubRep=Prod\\ Web \\\nImgNum=41\n"
      "srv=#109#0%host1%2222%CORP\\bob%%-1\n"
      "noport=#109#0%host1%%bob\n"
      "two=#109\n"
      "serial=#131#2%COM1\n"
      "plain=not a session\n"
      "[bookmarks]\nlower=#109#0%h%22%u\n"
      "[Bookmarks]\nsrv=#109#0%host2%22%\n");
  ASSERT_TRUE(parsed.has_value());
  // The records are srv, noport and the second srv. Lines that do not have the form of a session,
  // "two" and "plain", vanish without a skipped entry, and the lower-case [bookmarks] section is
  // not read.
  ASSERT_EQ(parsed->records.size(), 3u);
  const ImportRecord& srv = parsed->records[0];
  EXPECT_EQ(group_path(srv.group), "Prod/Web");
  EXPECT_EQ(srv.host, "host1");
  EXPECT_EQ(srv.port, 2222);
  EXPECT_EQ(srv.username, "bob");
  EXPECT_EQ(srv.domain, "CORP");
  // The port field of noport is empty, so SSH's 22 is used.
  EXPECT_EQ(parsed->records[1].port, 22);
  EXPECT_EQ(parsed->records[2].group, "");
  // Both sessions are called srv but lie in different folders. Their keys must differ, or one
  // could be taken for the other.
  EXPECT_NE(parsed->records[2].key, srv.key);
  EXPECT_EQ(parsed->skipped, (std::vector<std::string>{"serial (type de session MobaXterm 2 non pris en charge)"}));

  // The section name is case-sensitive, so this text has no bookmarks section at all, which is an
  // error and not an empty result.
  auto none = parse_mobaxterm_text("[bookmarks]\na=#109#0%h%22%u\n");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "Aucune session MobaXterm dans ce fichier (section [Bookmarks] absente)");
}

}  // namespace
}  // namespace calv

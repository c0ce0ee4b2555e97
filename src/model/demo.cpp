/*
 * Builds a sample data set in memory: a few top-level folders, one made-up credential, and
 * connections of several kinds that show hosts, tags, favorites and ports. A small builder appends
 * each entry to the data with a new id and common defaults, and the calling code then fills in
 * what is special to it. Folders come first because their ids serve as parents, and the credential
 * comes before the connections that refer to it by id. An activity log line closes the set.
 */
#include "model/demo.hpp"

#include "model/activity_log.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <string>

#include "model/tree_ops.hpp"

namespace calv {
namespace {

class DemoBuilder {
 public:
  DemoBuilder(Data& data, std::int64_t now) : data_(data), now_(now) {}

  // Appends an entry with a fresh id and the base members; returns it for its own members.
  // The reference is valid until the next call.
  Entry& add(std::optional<std::uint64_t> parent, EntryKind kind, const char* name) {
    Entry e;
    e.id = alloc_entry_id(data_);
    e.parent = parent;
    e.kind = kind;
    e.name = name;
    // Only a starting value: the caller may replace it afterwards, as the main database entry does
    // with 2222.
    e.port = default_port(kind);
    e.created = now_;
    e.modified = now_;
    data_.entries.push_back(std::move(e));
    return data_.entries.back();
  }

  // Hands back the id rather than the reference, since an id stays usable however often the
  // entries vector grows.
  std::uint64_t folder(std::optional<std::uint64_t> parent, const char* name) {
    return add(parent, EntryKind::Folder, name).id;
  }

 private:
  Data& data_;
  std::int64_t now_;
};

std::string host(const char* name) { return fmt::format("{}.{}", name, kDemoDomain); }

std::vector<std::string> tags(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

}  // namespace

Data create_demo_data(const Clock& clock) {
  Data data;
  // Read once, so all entries share the same created and modified time.
  const std::int64_t now = clock.now_unix();
  DemoBuilder b(data, now);

  const std::uint64_t production = b.folder(std::nullopt, "Production");
  const std::uint64_t recette = b.folder(std::nullopt, "Recette");
  const std::uint64_t outils = b.folder(std::nullopt, "Outils");
  const std::uint64_t identifiants = b.folder(std::nullopt, "Identifiants");

  Entry& cred = b.add(identifiants, EntryKind::Credential, "Compte admin (exemple)");
  cred.username = "admin.exemple";
  cred.password.assign("Fictif-Clef7Verte?");
  cred.domain = "EXEMPLE";
  cred.notes = "Identifiant fictif de démonstration.";
  // The id is copied out now because the next add() may move the entries and leave cred dangling.
  const std::uint64_t admin = cred.id;

  Entry& app = b.add(production, EntryKind::Rdp, "Serveur applicatif 01");
  app.host = host("srv-app-01");
  app.credential_id = admin;
  app.tags = tags({"windows", "prod"});
  app.favorite = true;

  Entry& files = b.add(production, EntryKind::Rdp, "Serveur de fichiers");
  // The numeric hosts come from a block reserved for documentation, so they should not reach a
  // real machine.
  files.host = "192.0.2.20";
  files.credential_id = admin;
  files.tags = tags({"windows"});

  Entry& gateway = b.add(production, EntryKind::Ssh, "Passerelle Linux");
  gateway.host = "192.0.2.30";
  gateway.username = "exploitation";
  gateway.tags = tags({"linux", "prod"});
  gateway.favorite = true;

  const std::uint64_t databases = b.folder(production, "Bases de données");
  Entry& db = b.add(databases, EntryKind::Ssh, "Base principale");
  db.host = host("db-01");
  db.port = 2222;
  db.username = "dba";

  Entry& pc = b.add(recette, EntryKind::Rdp, "Poste de recette");
  pc.host = host("rec-pc-01");
  pc.username = "testeur";

  b.add(recette, EntryKind::Vnc, "Écran atelier").host = "192.0.2.50";
  b.add(recette, EntryKind::Telnet, "Équipement réseau").host = "192.0.2.1";

  Entry& portal = b.add(outils, EntryKind::Web, "Portail de supervision");
  portal.url = fmt::format("https://{}", host("supervision"));
  portal.tags = tags({"web"});

  Entry& remote = b.add(outils, EntryKind::PowerShell, "Administration distante");
  remote.host = host("srv-app-01");
  remote.credential_id = admin;

  b.add(outils, EntryKind::Command, "Diagnostic réseau").command = "ipconfig /all";

  log_activity(data, "Données de démonstration créées", false, clock);
  return data;
}

}  // namespace calv

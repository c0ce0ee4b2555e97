/*
 * Describes each tool an import can start from, guesses where its files lie, and turns typed text
 * into paths and bytes. A constant table indexed by the enum's value gives the names, the tag and
 * the dialog texts, and the lookups by index or by name lead back to that enum. The path helpers
 * hold no state: they ask the file system and the environment on each call. read_import_file opens
 * the file once and does its checks and its reading on that one descriptor.
 */
#include "ext_import/import_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"

namespace calv {

namespace {

// The rows must follow the order of the ImportSource values, since import_source_info uses the
// value as an index. The first text of a row must be lower case, or parse_import_source could not
// match it. The tag becomes part of the source keys stored in entries: changing one would make the
// next import add every session again instead of updating it.
constexpr std::array<ImportSourceInfo, kImportSourceCount> kInfos = {{
    {"beyondtrust", "bt", "BeyondTrust", "BeyondTrust", "Export CSV des Jump Items", ImportInput::OneFile,
     "Fichier",
     "Dans BeyondTrust : Jump Items › Exporter (CSV). Les sessions sont rangées par groupe d'actifs."},
    {"mremoteng", "mrng", "mRemoteNG", "mRemoteNG", "Fichier confCons.xml", ImportInput::OneFile, "Fichier",
     "Le fichier des connexions de mRemoteNG (Fichier › Exporter, ou %APPDATA%\\mRemoteNG\\confCons.xml). Les "
     "dossiers sont conservés. S'il est entièrement chiffré, désactivez cette option dans mRemoteNG (Outils › "
     "Options › Sécurité) puis enregistrez-le de nouveau."},
    {"mobaxterm", "moba", "MobaXterm", "MobaXterm", "Sessions exportées (.mxtsessions) ou MobaXterm.ini",
     ImportInput::OneFile, "Fichier",
     "Dans MobaXterm : clic droit sur « User sessions » › Exporter, ou le fichier MobaXterm.ini. Les dossiers "
     "sont conservés."},
    {"putty", "putty", "PuTTY", "PuTTY", "Dossier ~/.putty/sessions", ImportInput::OneFolder, "Dossier",
     "Les sessions enregistrées par PuTTY sous Linux (un fichier par session)."},
    {"remmina", "remmina", "Remmina", "Remmina", "Profils de connexion (.remmina)", ImportInput::OneFolder,
     "Dossier", "Le dossier des profils Remmina (un fichier .remmina par connexion). Les groupes sont conservés."},
    {"openssh", "sshcfg", "OpenSSH", "OpenSSH", "Hôtes du fichier ~/.ssh/config", ImportInput::OneFile, "Fichier",
     "Chaque bloc « Host » devient une session SSH (adresse, port, utilisateur, clé, rebond). Les motifs avec * "
     "sont ignorés."},
    {"rdp", "rdpfile", "Fichiers .rdp", "Fichiers RDP", "Connexions Bureau à distance Microsoft",
     ImportInput::SeveralFiles, "Fichiers (ou dossier)",
     "Un ou plusieurs fichiers .rdp, ou un dossier qui en contient."},
}};

// An unset variable gives the empty text, because building a std::string from the null pointer
// getenv returns would be undefined.
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Each end is stripped by itself, so an unpaired quote goes too. split_import_paths relies on this
// for pieces cut out of a quoted list.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

}  // namespace

// Passing an error code keeps the check from throwing: a path that cannot be examined counts as
// absent.
bool exists_followed(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// The index is not checked, so the value must be one of the enumerators; a stored number should
// first pass through import_source_from_index.
const ImportSourceInfo& import_source_info(ImportSource tool) noexcept { return kInfos[static_cast<std::size_t>(tool)]; }

std::optional<ImportSource> import_source_from_index(std::uint8_t index) noexcept {
  // Covers the 255 kept while no tool is chosen, as well as any number past the last tool.
  if (index >= kImportSourceCount) return std::nullopt;
  return static_cast<ImportSource>(index);
}

std::optional<ImportSource> parse_import_source(std::string_view name) {
  std::string lower = to_lower_full(name);
  for (ImportSource t : kImportSourceList)
    if (import_source_info(t).name == lower) return t;
  return std::nullopt;
}

std::string default_import_path(ImportSource tool) {
  namespace fs = std::filesystem;
  fs::path home = env_text("HOME");
  fs::path appdata = env_text("APPDATA");
  // The order is a priority: the loop at the end returns the first candidate that exists.
  std::vector<fs::path> candidates;
  switch (tool) {
    case ImportSource::BeyondTrust:
      return (fs::path(xdg_user_dir("DOWNLOAD")) / "bdtrust.csv").string();
    case ImportSource::RdpFiles:
      return {};
    case ImportSource::MRemoteNG:
      candidates = {appdata / "mRemoteNG" / "confCons.xml"};
      break;
    case ImportSource::MobaXterm:
      candidates = {appdata / "MobaXterm" / "MobaXterm.ini", home / "Documents" / "MobaXterm" / "MobaXterm.ini"};
      break;
    case ImportSource::PuTTY:
      candidates = {home / ".putty" / "sessions"};
      break;
    case ImportSource::Remmina: {
      const char* xdg = std::getenv("XDG_DATA_HOME");
      fs::path data = xdg ? fs::path(xdg) : home / ".local/share";
      candidates = {data / "remmina", home / ".remmina", home / ".var/app/org.remmina.Remmina/data/remmina"};
      break;
    }
    case ImportSource::OpenSsh:
      candidates = {home / ".ssh" / "config"};
      break;
  }
  for (const fs::path& c : candidates)
    if (exists_followed(c)) return c.string();
  return {};
}

std::vector<std::string> split_import_paths(std::string_view text) {
  std::string_view whole = strip_quotes(trim_white(text));
  if (whole.empty()) return {};
  // The whole text is tried first, so a single existing path containing ";" is not cut up.
  if (exists_followed(std::filesystem::path(std::string(whole)))) return {std::string(whole)};
  std::vector<std::string> out;
  std::string acc;
  std::size_t start = 0;
  while (true) {
    std::size_t at = whole.find(';', start);
    bool last = at == std::string_view::npos;
    std::string_view piece = whole.substr(start, last ? std::string_view::npos : at - start);
    // A piece that does not exist by itself is joined to the next one with the ";" that was cut.
    // If "/a/x;y.rdp" exists but "/a/x" does not, the list "/a/x;y.rdp; /a/b.rdp" first tries
    // "/a/x", then accepts "/a/x;y.rdp", and starts afresh with "/a/b.rdp".
    if (!acc.empty()) {
      acc += ';';
      acc += piece;
    } else {
      acc = std::string(piece);
    }
    std::string candidate(strip_quotes(trim_white(acc)));
    // The last text is kept even if nothing exists there, so the failure surfaces when the file is
    // read. An empty one, as after a trailing ";", is dropped.
    if (last || exists_followed(std::filesystem::path(candidate))) {
      if (!candidate.empty()) out.push_back(std::move(candidate));
      acc.clear();
    }
    if (last) break;
    start = at + 1;
  }
  return out;
}

std::filesystem::path expand_home(std::string_view text) {
  if (text.size() >= 2 && text.substr(0, 2) == "~/") return std::filesystem::path(env_text("HOME")) / text.substr(2);
  return std::filesystem::path(text);
}

DomainUser split_domain_user(std::string_view text) {
  // The first backslash splits, so any later one stays in the user part.
  std::size_t at = text.find('\\');
  if (at == std::string_view::npos) return {{}, std::string(trim_white(text))};
  return {std::string(trim_white(text.substr(0, at))), std::string(trim_white(text.substr(at + 1)))};
}

Result<std::string> read_import_file(std::string_view path, std::uint64_t limit) {
  if (path.empty()) return fail("Choisissez d'abord le fichier");
  std::string p(path);
  auto unreadable = [&](std::string why) { return fail(fmt::format("Lecture impossible de {} : {}", p, why)); };
  // O_NONBLOCK: opening a FIFO nobody writes to must not wait; it is refused below anyway.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return unreadable(last_os_error_text());
  // Closes the descriptor on every return below, the failures included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asking the open descriptor rather than the path means the kind and size checked belong to the
  // very file that is read.
  if (::fstat(fd, &st) != 0) return unreadable(last_os_error_text());
  if (S_ISDIR(st.st_mode)) return unreadable(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return unreadable("ce n'est pas un fichier ordinaire");
  if (static_cast<std::uint64_t>(st.st_size) > limit) return fail("Fichier trop volumineux (plus de 64 Mo)");
  // A regular file reads without waiting; the flag is cleared so a read is never cut short.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string out;
  // The extra byte lets the end of the file be seen without growing the buffer: for 100 bytes the
  // buffer is 101, the first read can fill 100, and the next one returns 0.
  std::uint64_t want = static_cast<std::uint64_t>(st.st_size) + 1;
  if (want > limit + 1) want = limit + 1;
  out.resize(static_cast<std::size_t>(want));
  std::size_t got = 0;
  while (true) {
    // The buffer must have room before each read, since a read of zero bytes returns 0 and would
    // pass for the end of the file.
    if (got == out.size()) {
      if (got > limit) return fail("Fichier trop volumineux (plus de 64 Mo)");
      // The file grew since fstat: read on, up to one byte past the limit.
      std::size_t next = std::min<std::uint64_t>(limit + 1, static_cast<std::uint64_t>(out.size()) * 2 + 4096);
      out.resize(next);
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      // A read interrupted by a signal has transferred nothing, so it is simply repeated.
      if (errno == EINTR) continue;
      return unreadable(last_os_error_text());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return fail("Fichier trop volumineux (plus de 64 Mo)");
  // Cuts the unused tail of the buffer; an empty file thus gives an empty text, not an error.
  out.resize(got);
  return out;
}

}  // namespace calv

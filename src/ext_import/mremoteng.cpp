// mRemoteNG's confCons.xml, read with a small tokenizer of our own: the "<Node" start tags and
// their attributes, nothing else. Passwords, which mRemoteNG encrypts, are not read.
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "ext_import/import_source.hpp"
#include "ext_import/import_text.hpp"
#include "ext_import/parsers.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"

namespace calv {

namespace {

constexpr std::string_view kNotMremoteng = "Ce fichier n'est pas un fichier de connexions mRemoteNG (confCons.xml)";
constexpr std::string_view kFullyEncrypted =
    "Ce fichier mRemoteNG est entièrement chiffré : désactivez « Chiffrer complètement le fichier » dans mRemoteNG "
    "(Outils › Options › Sécurité), enregistrez, puis importez de nouveau";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts decimal digits, or hexadecimal after a lower-case "x": "233" and "xE9" (14 * 16 + 9)
// both give U+00E9. A null result makes decode_references keep the text as written.
std::optional<char32_t> numeric_reference(std::string_view body) {
  // body is what follows "&#".
  unsigned base = 10;
  if (!body.empty() && (body.front() == 'x')) {
    base = 16;
    body.remove_prefix(1);
  }
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  if (body.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : body) {
    const std::optional<unsigned> d = digit_value(c, base);
    if (!d) return std::nullopt;
    v = v * base + *d;
    // Checking after each digit keeps v small enough that the next multiplication cannot overflow,
    // however long the digits run.
    if (v > 0x10FFFF) return std::nullopt;
  }
  // Surrogate numbers are not characters and have no valid UTF-8 form.
  if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
  return static_cast<char32_t>(v);
}

// Works in one pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<".
std::string decode_references(std::string_view value) {
  if (value.find('&') == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t amp = value.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(value.substr(i));
      break;
    }
    out.append(value.substr(i, amp - i));
    std::size_t semi = value.find(';', amp + 1);
    // The limit stops a stray "&" from pairing with a distant ";". The longest unpadded numeric
    // form, "&#x10FFFF;", has its semicolon 9 places after the "&" and fits.
    if (semi != std::string_view::npos && semi - amp <= 10) {
      std::string_view name = value.substr(amp + 1, semi - amp - 1);
      const char* named = nullptr;
      if (name == "lt") named = "<";
      else if (name == "gt") named = ">";
      else if (name == "amp") named = "&";
      else if (name == "quot") named = "\"";
      else if (name == "apos") named = "'";
      if (named) {
        out += named;
        i = semi + 1;
        continue;
      }
      if (!name.empty() && name.front() == '#') {
        if (auto cp = numeric_reference(name.substr(1))) {
          append_utf8(out, *cp);
          i = semi + 1;
          continue;
        }
      }
    }
    // Anything unrecognised stays literal. Resuming right after the "&" lets a real reference
    // further on still be decoded, as in "a & b &lt; c".
    out += '&';
    i = amp + 1;
  }
  return out;
}

// A missing attribute and a blank one both give "", so callers need just one emptiness test.
std::string attr(const std::map<std::string, std::string>& attrs, const char* name) {
  auto it = attrs.find(name);
  if (it == attrs.end()) return {};
  return std::string(trim_white(it->second));
}

struct Protocol {
  std::string_view upper;
  EntryKind kind;
  std::string_view label;
  bool web;
};
constexpr Protocol kProtocols[] = {
    {"RDP", EntryKind::Rdp, "RDP", false},          {"VNC", EntryKind::Vnc, "VNC", false},
    {"SSH1", EntryKind::Ssh, "SSH", false},         {"SSH2", EntryKind::Ssh, "SSH", false},
    {"TELNET", EntryKind::Telnet, "Telnet", false}, {"HTTP", EntryKind::Web, "Web", true},
    {"HTTPS", EntryKind::Web, "Web", true},         {"POWERSHELL", EntryKind::PowerShell, "Autre", false},
};

// mRemoteNG 1.75's whole-file encryption leaves no XML at all: the file is one base64 text.
bool looks_like_base64_file(std::string_view text) {
  std::string_view t = trim_white(text);
  // Shorter text, an empty file included, is not taken for an encrypted one and gets the "not
  // mRemoteNG" message instead.
  if (t.size() < 16) return false;
  for (char c : t)
    if (!(is_ascii_letter(c) || is_digit(c) || c == '+' || c == '/' || c == '=' || c == '\r' || c == '\n'))
      return false;
  return true;
}

}  // namespace

// Tolerant scan: a name without "=" is passed over, and the scan resumes from where it stopped.
// That is why a slice starting at the word "Connections" can be handed in as it is. A repeated
// attribute keeps its last value.
std::map<std::string, std::string> xml_attributes(std::string_view text) {
  std::map<std::string, std::string> out;
  std::size_t i = 0, n = text.size();
  while (true) {
    while (i < n && !(is_ascii_letter(text[i]) || text[i] == '_')) ++i;
    if (i >= n) break;
    std::size_t start = i++;
    while (i < n && (is_ascii_letter(text[i]) || is_digit(text[i]) || text[i] == '-' || text[i] == '.' ||
                     text[i] == ':' || text[i] == '_'))
      ++i;
    std::string_view name = text.substr(start, i - start);
    while (i < n && is_space(text[i])) ++i;
    if (i >= n) break;
    if (text[i] != '=') continue;
    ++i;
    while (i < n && is_space(text[i])) ++i;
    if (i >= n) break;
    char q = text[i];
    if (q != '"' && q != '\'') continue;
    std::size_t close = text.find(q, i + 1);
    // Without a closing quote the value runs to the end of the text, and the scan then ends too.
    std::string_view value = text.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
    out[std::string(name)] = decode_references(value);
    i = close == std::string_view::npos ? n : close + 1;
  }
  return out;
}

ParseResult parse_mremoteng(std::string_view path) {
  auto bytes = read_import_file(path);
  if (!bytes) return fail(std::move(bytes.error()));
  return parse_mremoteng_text(decode_text_bom(*bytes));
}

// First decides whether this is a readable mRemoteNG file, then walks the tags once from front to
// back. The folder stack supplies the group path for the connections met on the way.
ParseResult parse_mremoteng_text(std::string_view text) {
  std::size_t connections = text.find("Connections");
  // Either marker is enough to go on. The base64 test runs only when both are absent, to choose
  // the more helpful error.
  if (text.find("<Node") == std::string_view::npos && connections == std::string_view::npos) {
    if (looks_like_base64_file(text)) return fail(std::string(kFullyEncrypted));
    return fail(std::string(kNotMremoteng));
  }
  // Looks at the root tag alone, so an attribute of the same name on a node has no influence. This
  // comes before the walk because an encrypted file would otherwise yield nothing useful.
  if (connections != std::string_view::npos) {
    std::size_t end = text.find('>', connections);
    auto root = xml_attributes(text.substr(connections, end == std::string_view::npos ? std::string_view::npos
                                                                                      : end - connections));
    auto it = root.find("FullFileEncryption");
    if (it != root.end() && iequals_ascii(it->second, "true")) return fail(std::string(kFullyEncrypted));
  }

  ParsedSessions out;
  // One entry per open "<Node": the name for a container, an empty string for a connection. Each
  // closing tag pops one entry, so the two kinds must both be pushed.
  std::vector<std::string> folders;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (true) {
    std::size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    std::string_view rest = text.substr(lt);
    if (rest.starts_with("</Node")) {
      if (!folders.empty()) folders.pop_back();
      pos = lt + 6;
      continue;
    }
    // The character after the name rules out longer names such as "<Nodes". The size test comes
    // first because rest[5] is read here and again below.
    if (!(rest.size() > 5 && rest.starts_with("<Node") &&
          (is_space(rest[5]) || rest[5] == '>' || rest[5] == '/'))) {
      pos = lt + 1;
      continue;
    }
    // The tag ends at the first ">" outside quotes, after "<Node" and the character after it.
    std::size_t i = lt + 6;
    char quote = 0;
    std::size_t end = n;
    if (rest[5] == '>') {
      end = lt + 5;
    } else {
      // Quotes are tracked because a value may hold ">", as in Descr="a > b"; stopping there would
      // cut off the attributes behind it.
      for (; i < n; ++i) {
        char c = text[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          end = i;
          break;
        }
      }
    }
    std::string_view attr_text = text.substr(lt + 5, end - (lt + 5));
    std::string_view trimmed = attr_text;
    while (!trimmed.empty() && is_space(trimmed.back())) trimmed.remove_suffix(1);
    bool self_closing = !trimmed.empty() && trimmed.back() == '/';
    // Set before any continue below, so a skipped node still moves the walk on, and a "<" inside
    // its attributes is not taken for a tag.
    pos = end < n ? end + 1 : n;

    auto attrs = xml_attributes(attr_text);
    std::string name = attr(attrs, "Name");
    if (iequals_ascii(attr(attrs, "Type"), "Container")) {
      if (!self_closing) folders.push_back(name);
      continue;
    }
    // Pushed before the protocol and host checks: a skipped connection still has its "</Node>",
    // which would otherwise pop the enclosing folder.
    if (!self_closing) folders.emplace_back();

    std::string protocol = to_upper_full(attr(attrs, "Protocol"));
    const Protocol* p = nullptr;
    for (const Protocol& candidate : kProtocols)
      if (candidate.upper == protocol) p = &candidate;
    if (!p) {
      out.skipped.push_back(fmt::format("{} (protocole {} non pris en charge)", name, protocol));
      continue;
    }
    std::string host = attr(attrs, "Hostname");
    if (host.empty()) {
      out.skipped.push_back(fmt::format("{} (sans adresse)", name));
      continue;
    }
    // Empty entries, from connections and nameless containers, are left out: "Paris", "", "Web"
    // gives Paris and Web with one separator between them.
    std::string group;
    for (const std::string& folder : folders) {
      if (folder.empty()) continue;
      if (!group.empty()) group += kGroupSep;
      group += folder;
    }
    std::uint16_t port = parse_u16(attr(attrs, "Port")).value_or(0);
    std::string id = attr(attrs, "Id");
    // The Id is preferred because it does not depend on name, folder or host. Without one, the key
    // changes when any of those three does.
    std::string key = id.empty() ? to_lower_full(fmt::format("{}/{}/{}", group, name, host)) : to_lower_full(id);
    ImportRecord r = imported_entry(std::string(p->label), p->kind, name.empty() ? host : name, host, port, key);
    if (p->web) {
      std::string lower = to_lower_full(protocol);
      if (host.find("://") != std::string::npos) {
        r.url = host;
      } else if (port != 0) {
        r.url = fmt::format("{}://{}:{}", lower, host, port);
      } else {
        r.url = fmt::format("{}://{}", lower, host);
      }
    }
    DomainUser du = split_domain_user(attr(attrs, "Username"));
    r.username = std::move(du.user);
    // A domain found in the user name wins; the Domain attribute fills in only when there is none.
    r.domain = du.domain.empty() ? attr(attrs, "Domain") : std::move(du.domain);
    r.notes = attr(attrs, "Descr");
    if (iequals_ascii(attr(attrs, "RDGatewayUsageMethod"), "Always")) r.rdp_gateway = attr(attrs, "RDGatewayHostname");
    r.group = std::move(group);
    out.records.push_back(std::move(r));
  }
  // Having no records is not an error here: a file with nothing but folders gives an empty result.
  return out;
}

}  // namespace calv

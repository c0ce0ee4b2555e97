/*
 * Drives the rclone program as a child process. run_rclone builds the command line, feeds optional
 * standard input and returns standard output, or one French sentence drawn from standard error;
 * listing and creating remotes are built on it. Creating one checks the name, masks the password
 * in a first run and stores the remote in a second. rclone_create_thread wraps this for a worker
 * thread, sending the outcome before it asks for a repaint.
 */
#include "backup/rclone.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/run_output.hpp"
#include "base/utf8.hpp"
#include "base/waker.hpp"
#include "model/helpers.hpp"

namespace calv {

namespace {

// Every run: never ask for a configuration password, two retries, 15 s to connect.
constexpr std::string_view kFixedOptions[] = {"--ask-password=false", "--retries", "2", "--contimeout", "15s"};

// The lines of decoded output; a carriage return before a line feed is dropped.
std::vector<std::string> text_lines(std::string_view bytes) {
  const std::string text = sanitize_utf8(bytes);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The <= lets the piece after the last line feed be examined: "a\nb\n" gives a and b, and the
  // empty tail is dropped, while an empty line in the middle is kept.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.pop_back();
    if (!last || !line.empty()) lines.push_back(std::move(line));
    if (last) break;
    start = end + 1;
  }
  return lines;
}

// Letters and digits of any script pass, judged by Unicode properties. Spaces and the colon, which
// ends a remote's name in rclone paths, do not, nor does an empty name.
bool valid_remote_name(std::string_view name) {
  if (name.empty()) return false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    char32_t cp = 0;
    // Decoding also moves `pos` past the character, which is what ends the loop; invalid UTF-8
    // refuses the name.
    if (!decode_utf8(name, pos, cp)) return false;
    const auto c = static_cast<UChar32>(cp);
    const bool letter = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0;
    const bool digit = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    if (!letter && !digit && cp != U'-' && cp != U'_') return false;
  }
  return true;
}

}  // namespace

std::string rclone_program(std::string_view program) {
  const std::string_view p = trim_white(program);
  return p.empty() ? std::string("rclone") : std::string(p);
}

// Takes the first line with ERROR or Failed, else the first line of all, else nothing.
std::string rclone_error_sentence(std::string_view stderr_bytes) {
  const std::vector<std::string> lines = text_lines(stderr_bytes);
  std::string chosen;
  bool found = false;
  for (const std::string& l : lines) {
    if (l.find("ERROR") != std::string::npos || l.find("Failed") != std::string::npos) {
      chosen = l;
      found = true;
      break;
    }
  }
  if (!found && !lines.empty()) chosen = lines.front();
  std::string result(trim_white(chosen));
  // Drops the time stamp and the 8-character marker: "10:00:00 ERROR : x: denied" becomes "rclone
  // : x: denied".
  if (const std::size_t at = result.find("ERROR : "); at != std::string::npos) result = result.substr(at + 8);
  if (result.find("didn't find section in config file") != std::string::npos)
    return "remote rclone inconnu (voir rclone config)";
  return fmt::format("rclone : {}", result);
}

Result<std::string> run_rclone(std::string_view program, const std::vector<std::string>& arguments,
                               const std::optional<std::string_view>& input) {
  SpawnOptions o;
  o.argv.push_back(rclone_program(program));
  o.argv.insert(o.argv.end(), arguments.begin(), arguments.end());
  for (std::string_view f : kFixedOptions) o.argv.emplace_back(f);
  // Without input, standard input is the null device, so rclone cannot sit waiting for a typed
  // answer.
  o.in = input ? Stdio::pipe() : Stdio::null();
  o.out = Stdio::pipe();
  o.err = Stdio::pipe();
  RunOptions run;
  run.input = input;
  Result<Output> out = run_output(std::move(o), run);
  // This branch means that the run itself failed; a program that ran and returned an error is
  // handled below, from its standard error.
  if (!out)
    return std::unexpected(fmt::format("rclone introuvable ({}) : installez-le (rclone.org) ou indiquez son programme",
                                       out.error()));
  if (out->status.success()) return std::move(out->out);
  return std::unexpected(rclone_error_sentence(out->err));
}

// "nas: sftp" gives the name nas and the type sftp. Only the first colon splits, and lines without
// one are skipped.
std::vector<RcloneRemote> parse_rclone_remotes(std::string_view output) {
  std::vector<RcloneRemote> remotes;
  for (const std::string& line : text_lines(output)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    remotes.push_back({std::string(trim_white(std::string_view(line).substr(0, colon))),
                       std::string(trim_white(std::string_view(line).substr(colon + 1)))});
  }
  return remotes;
}

Result<std::vector<RcloneRemote>> list_rclone_remotes(std::string_view program) {
  Result<std::string> out = run_rclone(program, {"listremotes", "--long"});
  if (!out) return std::unexpected(out.error());
  return parse_rclone_remotes(*out);
}

// A blank value is left out, so rclone applies its own default. Each pair is a single argument, so
// spaces in a value need no quoting.
void push_rclone_option(std::vector<std::string>& options, std::string_view key, std::string_view value) {
  const std::string_view v = trim_white(value);
  if (!v.empty()) options.push_back(fmt::format("{}={}", key, v));
}

std::vector<std::string> rclone_create_options(const RcloneRemoteForm& form, std::string_view obscured) {
  std::vector<std::string> o;
  const std::string& t = form.type;
  if (t == "s3") {
    // A blank endpoint means AWS itself, and the endpoint option is then left out by the next
    // call.
    push_rclone_option(o, "provider", trim_white(form.url).empty() ? "AWS" : "Other");
    push_rclone_option(o, "endpoint", form.url);
    push_rclone_option(o, "access_key_id", form.access_key_id);
    push_rclone_option(o, "secret_access_key", form.secret_access_key.view());
    push_rclone_option(o, "region", form.region);
  } else if (t == "sftp" || t == "smb" || t == "ftp") {
    push_rclone_option(o, "host", form.host);
    push_rclone_option(o, "user", form.user);
    push_rclone_option(o, "pass", obscured);
  } else if (t == "webdav") {
    push_rclone_option(o, "url", form.url);
    // Nextcloud serves WebDAV under remote.php, so that part of the address selects the vendor.
    push_rclone_option(o, "vendor", form.url.find("remote.php") != std::string::npos ? "nextcloud" : "other");
    push_rclone_option(o, "user", form.user);
    push_rclone_option(o, "pass", obscured);
  }
  // A type that matches no branch gives an empty list, and the remote is created from its name and
  // type alone.
  return o;
}

Result<std::string> rclone_create_remote(std::string_view program, const RcloneRemoteForm& form) {
  const std::string name(trim_white(form.name));
  if (!valid_remote_name(name)) return std::unexpected(std::string("Nom du remote : lettres, chiffres, - ou _"));
  std::string obscured;
  if (!form.pass.empty()) {
    // The "-" makes rclone read the password from standard input, which keeps the clear text off
    // this command line.
    Result<std::string> masked = run_rclone(program, {"obscure", "-"}, form.pass.view());
    if (!masked) return std::unexpected(masked.error());
    // rclone ends its output with a line feed, which must not become part of the value.
    obscured = std::string(trim_white(sanitize_utf8(*masked)));
  }
  std::vector<std::string> args = {"config", "create", name, form.type};
  for (std::string& opt : rclone_create_options(form, obscured)) args.push_back(std::move(opt));
  // The password is already masked; this stops rclone from masking it a second time, which would
  // make it unusable.
  args.emplace_back("--no-obscure");
  Result<std::string> created = run_rclone(program, args);
  if (!created) return std::unexpected(created.error());
  return fmt::format("Remote « {}: » créé", name);
}

// The form comes by value, so the thread owns its secrets and can wipe them as soon as rclone is
// done.
void rclone_create_thread(RcloneRemoteForm form, std::string program, Sender<Result<std::string>> tx,
                          std::weak_ptr<Waker> waker) {
  Result<std::string> outcome = rclone_create_remote(program, form);
  form.wipe_secrets();
  (void)tx.send(std::move(outcome));
  // Sent first, so the repaint finds the outcome. The weak pointer lets the window close in the
  // meantime: the lock then fails and nothing is woken.
  if (auto w = waker.lock()) w->request_repaint();
}

}  // namespace calv

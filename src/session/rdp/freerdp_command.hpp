// FreeRDP as this program drives it: which client is installed, the argument list and the
// standard input of one connection, and the French text of how it ended. Nothing here
// starts a session; rdp_session.hpp does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"

namespace calv {

// The FreeRDP client found on PATH.
struct FreeRdpProgram {
  std::string program;        // full path
  std::uint8_t major = 2;     // 3 or 2: how the arguments and the password are passed
  friend bool operator==(const FreeRdpProgram&, const FreeRdpProgram&) = default;
};

// `xfreerdp3` (version 3, not run), else `xfreerdp`, whose "/version" output decides between
// 3 and 2 (2 when it fails to run). `path` in PATH's form; the process's PATH when absent.
// The answer is kept for the file found (until it changes): asking again runs nothing.
std::optional<FreeRdpProgram> detect_freerdp(std::optional<std::string_view> path = std::nullopt);
// What detect_freerdp would answer without running anything: nothing when only `xfreerdp`
// is installed and its version was not asked yet (or not since the file changed).
std::optional<std::optional<FreeRdpProgram>> known_freerdp(std::optional<std::string_view> path = std::nullopt);

// What an RDP session is started with, filled by the opening from the entry, its resolved
// credentials and the remote-desktop settings.
struct RdpLaunch {
  std::vector<std::string> extra_args;
  std::string host;
  std::string user;
  std::string domain;
  SecretString password;  // never holds a line break (the opening refuses those)
  std::string gateway;
  std::int32_t tab_width = 0;
  std::int32_t tab_height = 0;
  std::uint16_t fixed_width = 1920;   // 640..8192
  std::uint16_t fixed_height = 1080;  // 480..8192
  bool check_certificate = true;
  std::uint16_t port = 3389;
  bool clipboard = true;
  bool home_drive = false;
  bool admin = false;
  std::uint8_t display_mode = 0;  // 0 follows the tab, 1 fixed size scaled, 2 fixed size
};

// The size sent while the remote resolution follows the tab: each side kept to 640..8192
// (480..8192 for the height), then rounded down to an even number.
struct RdpSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const RdpSize&, const RdpSize&) = default;
};
RdpSize rdp_dynamic_size(std::int32_t tab_width, std::int32_t tab_height);

// Whether an extra argument of an entry is dropped: those that would move FreeRDP's window
// out of ours (/parent-window), read more arguments from elsewhere (/args-from), run a
// program or load a library of the local machine (/action-script, /rdp2tcp, an add-in or
// channel named by a path), or hold a line break (each line of version 3's standard input is
// one argument). The option's name is compared without case and whatever its leading signs.
bool rdp_extra_arg_refused(std::string_view arg);

// The argument list, without the password. `container` is the window FreeRDP draws into;
// `home` the value of HOME when set.
std::vector<std::string> rdp_arguments(const RdpLaunch& launch, std::optional<std::uint32_t> container,
                                       std::optional<std::string_view> home);

// Everything needed to start, and later restart, FreeRDP.
struct FreeRdpCommand {
  std::string program;
  std::uint8_t major = 2;
  std::vector<std::string> args;
  SecretString password;
  bool no_user = false;
  bool no_domain = false;
};

// The command line after the program, and what goes to its standard input: version 3 reads
// every argument, then "/p:" and the password, one a line, from "/args-from:stdin"; version 2
// gets its arguments on the command line and, with a password, "/from-stdin:force" and the
// lines it asks for: an empty line for a missing user, then one for the domain when both are
// missing (a user alone stands for an empty domain), then the password. The password never
// stands on the command line.
struct FreeRdpInvocation {
  std::vector<std::string> argv;  // without the program
  SecretString input;
  bool feed_input = false;  // false: standard input is closed at once
};
FreeRdpInvocation freerdp_invocation(const FreeRdpCommand& command);

// The short reason drawn from FreeRDP's last error line ("Identifiants refusés", ...), or
// the line's own text after its last "]: ".
std::string rdp_error_detail(std::string_view last_error);

// The French text of a FreeRDP run that ended with `exit_code` (−1: killed by a signal)
// after `last_error` as its last error line; `connected` when its window had shown.
std::string rdp_end_text(int exit_code, std::string_view last_error, bool connected);

}  // namespace calv

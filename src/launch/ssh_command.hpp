// The OpenSSH client command of an SSH entry: the shell command line of a terminal session
// and the argument list of the sftp client of the file-transfer panel. Both apply the entry's
// port, key, jump hosts and client options in the same order and refuse every client option
// that would make the client run a local program, load a library, read another configuration
// or write a file anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "launch/host_text.hpp"
#include "model/entry.hpp"

namespace calv {

// The word between single quotes, each single quote inside written as '\'' : ab'c -> 'ab'\''c'.
std::string shell_quote(std::string_view word);

// The word (or option value) when it names a dangerous client option, in any case: the
// command-running options (ProxyCommand, LocalCommand, PermitLocalCommand,
// KnownHostsCommand), a library loaded into the client (PKCS11Provider, its former name
// SmartcardDevice, SecurityKeyProvider), a program run by it (XAuthLocation), a shared
// connection's socket that would carry the session (ControlPath, ControlMaster) or the removal
// of any file where a forwarded socket is bound (StreamLocalBindUnlink).
bool is_refused_ssh_word(std::string_view word);

// The text after -o ("Name=value" or "Name value") when the client must not be given it: a
// refused word, a host key alias outside host-name characters, a known-hosts file the client
// could append to outside ~/.ssh, the program's folder and the temporary folder (the rule is
// beside its code), or a jump host that is not a plain host text.
bool is_refused_ssh_option(std::string_view option);

// The first of `words` (the entry's extra client arguments, in order) that the ssh client
// would take as a refused option: a word refused by `is_refused_ssh_word`, or an option
// -F (configuration file), -I (PKCS#11 library), -E (log file) or -S (shared connection's
// socket) alone, joined with its
// value or inside a cluster of one-letter options, the cluster walked as the client's option
// parser does (a letter that takes a value ends it, the value being the rest of the word or
// the next word). The value of -o is checked by `is_refused_ssh_option`, that of -J as a jump
// host. Empty when every word may be given to the client.
std::string first_refused_ssh_word(const std::vector<std::string>& words);

// "{client} -p {port} -o ServerAliveInterval=30", then the key, the jump hosts, the port
// forwards, the extra options and " -- " with the destination, every word from the entry
// quoted; the command runs under /bin/sh -c. `host` is already trimmed and checked, `port`
// already defaulted; a host or user that begins with '-' is still refused. The error is the
// ready-to-show reason.
Result<std::string> ssh_command_line(const Entry& entry, std::string_view client, std::string_view user,
                                     std::string_view host, std::uint16_t port);

// The words given to the sftp program (its name not included): port, keep-alive, key, jump
// hosts, the entry's -o options, "--" and the destination. Checks the host and the user itself.
Result<std::vector<std::string>> sftp_command_args(const Entry& entry, std::string_view user);

}  // namespace calv

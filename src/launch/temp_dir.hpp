// The private working folder of the outside programs sessions start (browser profiles "web-*",
// RDP files "rdp-*"), and its clean-up at start-up. The folder is per user, "Calvanesse-<uid>"
// under TMPDIR (or /tmp), mode 0700; one that someone else planted is never used.
#pragma once

#include <chrono>
#include <string>

#include "base/result.hpp"

namespace calv {

// The folder's path without creating or checking anything.
std::string app_temp_dir_path();

// The folder, created when missing (missing parents with 0777 less the umask, the folder itself
// 0700). Fails, with the reason, when it cannot be created or when the name is taken by
// anything but a real folder (not a link) owned by this user with mode 0700: nothing may be
// written there then.
Result<std::string> app_temp_dir();

// Removes the entries directly inside the folder whose name begins with "rdp-" or "web-" and
// whose modification is `max_age` old or older (or unreadable, or in the future). A folder is
// removed with its contents; nothing is followed: a symbolic link is removed as a link, and a
// link found inside a removed folder too. Errors leave the entry and go on with the next.
// Does nothing when `app_temp_dir` fails.
void clean_rdp_temp_files(std::chrono::nanoseconds max_age);

// Removes `path` with its contents, following no link (a link is removed as a link, never
// its target). True when nothing is left at `path` afterwards.
bool remove_path_nofollow(const std::string& path);

// Runs the clean-up of entries an hour old on a detached thread of its own.
void start_temp_cleanup();

}  // namespace calv

// One parser per tool. Each reads its files through read_import_file and returns the sessions
// found, or one French sentence that ends the import. None touches the data.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ext_import/import_record.hpp"

namespace calv {

// mRemoteNG's confCons.xml.
ParseResult parse_mremoteng(std::string_view path);
ParseResult parse_mremoteng_text(std::string_view text);
// The attributes of one start tag, character references decoded; a later name wins.
std::map<std::string, std::string> xml_attributes(std::string_view text);

// MobaXterm.ini or a .mxtsessions export.
ParseResult parse_mobaxterm(std::string_view path);
ParseResult parse_mobaxterm_text(std::string_view text);

// A folder of PuTTY session files, and of Remmina profiles.
ParseResult parse_putty_sessions(std::string_view path);
ParseResult parse_remmina_profiles(std::string_view path);
// A PuTTY file name decoded ("My%20Server" gives "My Server").
std::string putty_session_name(std::string_view file_name);
// One PuTTY session file's text, named `name`.
std::optional<ImportRecord> putty_record(std::string_view text, std::string_view name,
                                         std::vector<std::string>& skipped);
// One Remmina profile's text; `base_name` names it when it has no name.
std::optional<ImportRecord> remmina_record(std::string_view text, std::string_view base_name,
                                           std::vector<std::string>& skipped);

// An OpenSSH client configuration with the files it includes (at most 65 files).
ParseResult parse_ssh_config(std::string_view path);
// One configuration text alone, its Include lines not followed.
ParsedSessions parse_ssh_config_text(std::string_view text);
inline constexpr std::size_t kMaxSshConfigFiles = 65;

// Microsoft .rdp files, and folders of them.
ParseResult parse_rdp_files(const std::vector<std::string>& paths);
bool is_rdp_file(std::string_view path);
// One .rdp file's text, named `name`.
std::optional<ImportRecord> rdp_record(std::string_view text, std::string_view name,
                                       std::vector<std::string>& skipped);

// A BeyondTrust Jump Items CSV export.
ParseResult parse_jump_items_csv(std::string_view bytes);
std::vector<std::string> split_bt_tags(std::string_view comments, std::string_view tag);

}  // namespace calv

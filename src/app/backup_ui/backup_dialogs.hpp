// The backup destination dialog ("backup_target") and the rclone remote creation dialog
// ("rclone_new"). They edit their record in place and report their buttons as one-frame
// flags that the App applies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/rclone.hpp"
#include "base/result.hpp"
#include "model/backup_dest.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// The kind's short label: "Dossier", "WebDAV", "SFTP", "FTP", "S3", "rclone".
std::string_view target_kind_label(TargetKind kind);
// "À la demande", "À la fermeture", "Chaque jour", "Chaque semaine" (above 3 too).
std::string_view schedule_label(std::uint8_t schedule);
// The rclone url split at its first colon, and put back together.
struct RcloneUrl {
  std::optional<std::string> remote;
  std::string path;
};
RcloneUrl split_rclone_url(std::string_view url);
std::string join_rclone_url(const RcloneUrl& parts);
// Whether rclone authorises this remote type in the browser.
bool rclone_type_opens_browser(std::string_view type);

struct TargetDialogContext {
  bool master_password = false;  // the data file is encrypted under a master password
  const std::optional<Result<std::vector<RcloneRemote>>>* remotes = nullptr;
  const std::optional<Result<std::string>>* test_result = nullptr;
  bool testing = false;
};

struct TargetDialogFlags {
  bool save = false;
  bool cancel = false;  // "Annuler" or the frame's close request
  bool test = false;
  bool remove = false;
  bool browse = false;
  bool create_remote = false;
};

TargetDialogFlags show_backup_target_dialog(Target& target, const TargetDialogContext& ctx,
                                            std::vector<UiElement>& elements);

struct RcloneDialogFlags {
  bool create = false;
  bool close = false;  // "Fermer" or the frame's close request
};

RcloneDialogFlags show_rclone_new_dialog(RcloneRemoteForm& form, const std::optional<std::string>& error,
                                         bool creating, std::vector<UiElement>& elements);

}  // namespace calv

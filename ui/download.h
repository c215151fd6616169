// The package and tool-package downloads of an update run, into the temporary folder, with the
// progress bar, the one-second speed caption and the zip handling of each.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

struct UpdatePackage;
struct UpdatePlan;

namespace kr::ui {

class Updater;

// Result of KR_Ui_downloadToolPackage on any failure: the plan stays "flashing program not ready".
inline constexpr int kToolPackageFailed = 512;

// What the update run lends the tool-package download: whether the device's family takes the
// tool folder, the set-up of its session with the unpacked tool folder, and a new plan.
class ToolPackageSteps {
 public:
  virtual ~ToolPackageSteps() = default;
  // 1 when the device's family takes the tool folder, 0 when it plans again without it; -1 when
  // there is no device object.
  virtual int toolFolderUse() = 0;
  virtual bool takeToolFolder(std::u16string_view toolFolder) = 0;
  virtual int replan() = 0;
};

// KR_Ui_downloadPackage of a given URL; with a digest (lower-case hex) the downloaded file must
// have that SHA-256 digest, else the download fails (-2) and the file is removed.
int downloadPackageFrom(const std::string& url, std::span<char16_t> path,
                        const std::optional<std::string>& digest = std::nullopt);
// The update run's form of the package download: the package's path, or empty on any failure.
std::u16string downloadAnnouncedPackage(const std::string& packageUrl,
                                        const std::optional<std::string>& digest = std::nullopt);

}  // namespace kr::ui

// Downloads the announced package (UiState's packageUrl, checked against its packageDigest when
// the version text announced one) into the run's download folder, a
// folder "dkr-" + random characters in the temporary folder. 0 with the package's path in
// `path`; -1 when the download file cannot be created, -2 when the transfer fails, is
// incomplete, brings no body or more than a package can be (4 GiB) or the disk has room for,
// -3 when "tmp.dkr" cannot be created, -4 when the archive cannot be read or its package entry is
// larger than a package can be or there is room for. A URL naming a zip archive gives its first
// ".dkr" entry as "tmp.dkr".
int KR_Ui_downloadPackage(std::span<char16_t> path);
// Removes the run's download folder with everything in it; the update run calls it when it ends,
// whatever the outcome. The next download makes a new one (first removing the folders of runs
// that ended without removing theirs).
void KR_Ui_removeRunDownloads();
// Downloads the tool package at toolPackageUrl (zero-terminated within the span, as the
// program entry stores it) into the run's download folder, unpacks it into the temporary folder
// when all of it fits there, hands it to the device's family where the family takes it, and
// plans again: the new plan result, or kToolPackageFailed. The unpacked folder stays after the
// run.
int KR_Ui_downloadToolPackage(std::span<const char> toolPackageUrl, kr::ui::ToolPackageSteps& steps);
// The update run's form: the URL of the plan's program entry, whether the family of the
// Updater's device takes the tool folder, its family's set-up with it, and KR_Ui_planUpdate as
// the new plan.
int KR_Ui_downloadToolPackage(UpdatePlan* plan, UpdatePackage* package, kr::ui::Updater& updater);

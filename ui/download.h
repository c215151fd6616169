// The package and tool-package downloads of an update run, into a download folder of the run in
// the temporary folder, with the progress events of each (the bar, the one-second speed measure)
// and the zip handling of each.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/download_progress.h"
#include "ui/version_check.h"

struct Machine;
struct UpdatePackage;
struct UpdatePlan;

namespace kr::platform {
class RunFolder;
}

namespace kr::ui {

// Result of KR_Ui_downloadToolPackage on any failure: the plan stays "flashing program not ready".
inline constexpr int kToolPackageFailed = 512;

// The downloads of one run: the folder that holds what the run downloads (the package, or its
// archive and the package taken out of it, and the tool bundle's archive) and the meter of the
// download under way. The folder is made on the run's first download, after the folders that
// ended runs left behind are removed, and removed with everything in it when the run ends
// (remove(), or the object going), so that no run leaves its downloads on the disk.
class RunDownloads {
 public:
  // `events` get the downloads' progress; `stopped` (the owner's) ends a transfer under way.
  explicit RunDownloads(UpdateEvents* events = nullptr, const std::atomic<bool>* stopped = nullptr);
  ~RunDownloads();
  RunDownloads(const RunDownloads&) = delete;
  RunDownloads& operator=(const RunDownloads&) = delete;

  // With a trailing separator; empty when no folder can be made.
  std::u16string folder();
  void remove();
  DownloadMeter& meter() { return meter_; }

 private:
  std::mutex lock_;
  std::unique_ptr<platform::RunFolder> folder_;
  DownloadMeter meter_;
};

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
int downloadPackageFrom(RunDownloads& downloads, const std::string& url, std::span<char16_t> path,
                        const std::optional<std::string>& digest = std::nullopt);
// The update run's form of the package download: the package's path, or empty on any failure.
std::u16string downloadAnnouncedPackage(RunDownloads& downloads, const std::string& packageUrl,
                                        const std::optional<std::string>& digest = std::nullopt);

}  // namespace kr::ui

// Downloads the announced package (its packageUrl, checked against its packageDigest when the
// version text announced one) into the run's download folder, a folder "dkr-" + random
// characters in the temporary folder. 0 with the package's path in `path`; -1 when the download
// file cannot be created, -2 when the transfer fails, is incomplete, brings no body or more than
// a package can be (4 GiB) or the disk has room for, -3 when "tmp.dkr" cannot be created, -4 when
// the archive cannot be read or its package entry is larger than a package can be or there is
// room for. A URL naming a zip archive gives its first ".dkr" entry as "tmp.dkr".
int KR_Ui_downloadPackage(kr::ui::RunDownloads& downloads, const kr::ui::Announcement& announced,
                          std::span<char16_t> path);
// Downloads the tool package at toolPackageUrl (zero-terminated within the span, as the
// program entry stores it) into the run's download folder, unpacks it into the temporary folder
// when all of it fits there, hands it to the device's family where the family takes it, and
// plans again: the new plan result, or kToolPackageFailed. The unpacked folder stays after the
// run.
int KR_Ui_downloadToolPackage(std::span<const char> toolPackageUrl, kr::ui::ToolPackageSteps& steps,
                              kr::ui::RunDownloads& downloads);
// The update run's form: the URL of the plan's program entry, whether the family of the device
// takes the tool folder, its family's set-up with it, and KR_Ui_planUpdate as the new plan.
int KR_Ui_downloadToolPackage(UpdatePlan* plan, UpdatePackage* package, Machine* machine,
                              kr::ui::RunDownloads& downloads);

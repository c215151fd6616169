#include "ui/download.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "device/machine.h"
#include "device/plan.h"
#include "foundation/digest.h"
#include "foundation/dir.h"
#include "foundation/stream.h"
#include "foundation/zip.h"
#include "net/download_file.h"
#include "net/http.h"
#include "platform/fs.h"
#include "platform/tempdir.h"
#include "ui/transfer_limits.h"
#include "ui/update_steps.h"

namespace kr::ui {
namespace {

using kr::StreamPtr;
using PathBuffer = std::array<char16_t, KR_PATH_CAPACITY>;

// Stores text in the caller's buffer, cut to its capacity and terminated; false when cut.
bool storePath(std::u16string_view text, std::span<char16_t> buffer) {
  if (buffer.empty()) return false;
  std::fill(buffer.begin(), buffer.end(), u'\0');
  const std::size_t n = std::min(text.size(), buffer.size() - 1);
  std::copy_n(text.begin(), n, buffer.begin());
  return n == text.size();
}

std::u16string tempPath(const char16_t* name) {
  PathBuffer buffer{};
  if (KR_Path_temp(buffer.data(), name) != 1) return {};
  return buffer.data();
}

// Run folders of the downloads in the temporary folder: "dkr-" and random characters.
constexpr char16_t kRunFolderPrefix[] = u"dkr-";

// The most that may be written into a folder: what a package can be (its trailer's offsets are
// 32-bit) and what the folder's file system has room for.
std::uint64_t roomFor(const std::u16string& folder) {
  const std::uint64_t free = platform::availableBytes(folder).value_or(UINT64_MAX);
  return std::min<std::uint64_t>(free, UINT32_MAX);
}

// Downloads url into a new file at path. True only when the whole announced body is on disk and
// is not empty (an answer without a length has no body, which is no package), and the body
// fits the folder; a failed download leaves no file behind, so that nothing can take it for a
// package.
bool downloadToFile(DownloadMeter& meter, const std::string& url, const std::u16string& path,
                    std::uint64_t maxBytes, bool& created) {
  StreamPtr file(KR_Stream_openDownloadFile(path.c_str()));
  created = file != nullptr;
  if (!created) return false;
  meter.start();
  const TransferLimits pace = KR_Ui_transferLimits();
  const HttpTransferLimits limits{.maxBodyBytes = static_cast<std::int64_t>(maxBytes),
                                  .lowSpeedBytes = pace.lowSpeedBytes,
                                  .lowSpeedMs = pace.lowSpeedMs};
  const bool ok = KR_Http_getLimited(url.c_str(), file.get(), limits, KR_Ui_downloadProgress, &meter) == 1 &&
                  KR_Stream_finishDownloadFile(file.get()) == 1 && KR_Stream_size(file.get()) > 0;
  meter.stop();
  file.reset();
  if (!ok) KR_File_delete(path.c_str());
  return ok;
}

// Without an announced digest any file will do; with one, the file's SHA-256 digest must be it:
// a flipped bit in the package would otherwise go into the device.
bool hasDigest(const std::u16string& file, const std::optional<std::string>& digest) {
  if (!digest) return true;
  const auto actual = KR_Sha256_ofFile(file.c_str());
  return actual && KR_Sha256_hex(*actual) == *digest;
}

// The steps as the update run has them: the device's family takes the tool folder.
class UpdateRunSteps : public ToolPackageSteps {
 public:
  UpdateRunSteps(UpdatePlan* plan, UpdatePackage* package, Machine* machine)
      : plan_(plan), package_(package), machine_(machine) {}
  int toolFolderUse() override { return KR_Machine_takesToolFolder(machine_); }
  bool takeToolFolder(std::u16string_view toolFolder) override {
    const std::u16string folder(toolFolder);
    return KR_Machine_takeToolFolder(machine_, folder.c_str()) != 0;
  }
  int replan() override { return KR_Ui_planUpdate(machine_, package_, plan_); }

 private:
  UpdatePlan* plan_;
  UpdatePackage* package_;
  Machine* machine_;
};

}  // namespace

RunDownloads::RunDownloads(UpdateEvents* events, const std::atomic<bool>* stopped)
    : meter_(events, stopped) {}

RunDownloads::~RunDownloads() {
  remove();
}

std::u16string RunDownloads::folder() {
  std::lock_guard hold(lock_);
  if (!folder_) {
    const std::u16string temp = tempPath(nullptr);
    if (temp.empty()) return {};
    platform::removeAbandonedRunFolders(temp, kRunFolderPrefix);
    auto made = std::make_unique<platform::RunFolder>(temp, kRunFolderPrefix);
    if (!made->valid()) return {};
    folder_ = std::move(made);
  }
  return folder_->path();
}

void RunDownloads::remove() {
  std::lock_guard hold(lock_);
  folder_.reset();
}

}  // namespace kr::ui

int KR_Ui_downloadPackage(kr::ui::RunDownloads& downloads, const kr::ui::Announcement& announced,
                          std::span<char16_t> path) {
  return kr::ui::downloadPackageFrom(downloads, announced.packageUrl, path, announced.packageDigest);
}

std::u16string kr::ui::downloadAnnouncedPackage(RunDownloads& downloads, const std::string& packageUrl,
                                                const std::optional<std::string>& digest) {
  PathBuffer path{};
  return downloadPackageFrom(downloads, packageUrl, path, digest) == 0 ? std::u16string(path.data())
                                                                       : std::u16string();
}

int kr::ui::downloadPackageFrom(RunDownloads& downloads, const std::string& url, std::span<char16_t> path,
                                const std::optional<std::string>& digest) {
  storePath(u"", path);  // empty, whatever comes of the download
  const std::u16string folder = downloads.folder();
  if (folder.empty()) return -1;
  const std::u16string downloadFile = folder + u"download";
  const std::u16string packageFile = folder + u"tmp.dkr";
  if (!storePath(packageFile, path)) return -1;

  bool created = false;
  if (!downloadToFile(downloads.meter(), url, downloadFile, roomFor(folder), created))
    return created ? -2 : -1;
  if (!hasDigest(downloadFile, digest)) {
    KR_File_delete(downloadFile.c_str());
    return -2;
  }

  if (!namesArchive(url)) return storePath(downloadFile, path) ? 0 : -1;
  StreamPtr package(KR_Stream_openFile(packageFile.c_str(), KR_STREAM_WRITE));
  if (package == nullptr) return -3;
  // Measured with the archive already on the disk: the package comes on top of it.
  if (KR_Zip_extractMatchingAtMost(downloadFile.c_str(), package.get(), roomFor(folder), KR_Ui_unzipProgress,
                                   &downloads.meter()) != 1) {
    return -4;
  }
  return 0;
}

int KR_Ui_downloadToolPackage(std::span<const char> toolPackageUrl, kr::ui::ToolPackageSteps& steps,
                              kr::ui::RunDownloads& downloads) {
  using namespace kr::ui;
  const auto end = std::find(toolPackageUrl.begin(), toolPackageUrl.end(), '\0');
  const std::string url(toolPackageUrl.begin(), end);
  const std::u16string runFolder = downloads.folder();
  const std::u16string tempFolder = tempPath(nullptr);
  if (runFolder.empty() || tempFolder.empty()) return kToolPackageFailed;
  const std::u16string zipFile = runFolder + u"PackTool.zip";

  bool created = false;
  if (!kr::ui::downloadToFile(downloads.meter(), url, zipFile, roomFor(runFolder), created))
    return kToolPackageFailed;

  // The bundle is unpacked only when all of it fits beside what the disk holds already.
  std::uint64_t unpacked = 0;
  const bool fits = KR_Zip_declaredSize(zipFile.c_str(), &unpacked) == 1 &&
                    unpacked <= kr::platform::availableBytes(tempFolder).value_or(UINT64_MAX);
  PathBuffer toolFolder{};
  const int extracted = fits ? KR_Zip_extractAll(zipFile.c_str(), tempFolder.c_str(), toolFolder.data()) : 0;
  KR_File_delete(zipFile.c_str());
  if (extracted != 1) return kToolPackageFailed;

  switch (steps.toolFolderUse()) {
    case 0:
      return steps.replan();
    case 1:
      return steps.takeToolFolder(toolFolder.data()) ? steps.replan() : kToolPackageFailed;
    default:
      return kToolPackageFailed;
  }
}

int KR_Ui_downloadToolPackage(UpdatePlan* plan, UpdatePackage* package, Machine* machine,
                              kr::ui::RunDownloads& downloads) {
  if (plan == nullptr || plan->entry == nullptr) return kr::ui::kToolPackageFailed;
  kr::ui::UpdateRunSteps steps(plan, package, machine);
  return KR_Ui_downloadToolPackage(std::span<const char>(plan->entry->toolPackageUrl), steps, downloads);
}

#include "ui/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "device/plan.h"
#include "foundation/digest.h"
#include "foundation/dir.h"
#include "lock_holder.h"
#include "loopback_server.h"
#include "make_zip.h"
#include "net/tcp.h"
#include "platform/codepage.h"
#include "platform/path.h"
#include "recording_main_view.h"
#include "small_tmpfs.h"
#include "ui/download_progress.h"
#include "ui/main_view.h"
#include "ui/main_window_events.h"
#include "ui/transfer_limits.h"
#include "ui/updater.h"

namespace {

namespace fs = std::filesystem;
using kr::test::LoopbackServer;
using kr::test::RecordingMainView;
using kr::test::TempDir;

std::string pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) % 251);
  return s;
}

using kr::test::makeZip;

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = KR_Tcp_timeouts();
    savedLimits_ = KR_Ui_transferLimits();
    KR_Tcp_setTimeouts(TcpTimeouts{1000, 400});
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    savedRuntime_ = runtime != nullptr ? runtime : "";
    hadRuntime_ = runtime != nullptr;
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    fs::create_directories(served_.path());
  }
  void TearDown() override {
    downloads_.remove();
    KR_Ui_setTransferLimits(savedLimits_);
    if (hadRuntime_) {
      setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    KR_Tcp_setTimeouts(saved_);
  }

  // Points the private temporary folder at `folder` for the rest of the test.
  void useRuntimeFolder(const fs::path& folder) { setenv("XDG_RUNTIME_DIR", folder.c_str(), 1); }
  // What the temporary folder holds, by name.
  std::vector<std::string> tempEntries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tempFolder())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The run's download folder holds the file at `path`: "dkr-" and random characters in the
  // temporary folder.
  void expectInRunFolder(const fs::path& path) {
    EXPECT_EQ(path.parent_path().parent_path(), tempFolder().parent_path());
    EXPECT_EQ(path.parent_path().filename().string().rfind("dkr-", 0), 0u) << path;
  }
  fs::path tempFolder() {
    std::array<char16_t, KR_PATH_CAPACITY> buffer{};
    EXPECT_EQ(KR_Path_temp(buffer.data(), nullptr), 1);
    return fs::path(kr::platform::toNativePath(buffer.data()));
  }
  LoopbackServer& server() {
    if (!server_) server_ = std::make_unique<LoopbackServer>(LoopbackServer::Mode::kStatic, served_.path());
    EXPECT_TRUE(server_->listening());
    return *server_;
  }
  void announce(const std::string& url, std::optional<std::string> digest = std::nullopt) {
    announced_ = kr::ui::Announcement{20240315, url, std::move(digest)};
  }
  // Runs the package download; the path it gave, or empty when it failed.
  int downloadPackage(fs::path& result) {
    std::array<char16_t, KR_PATH_CAPACITY> path;
    path.fill(u'x');
    const int code = KR_Ui_downloadPackage(downloads_, announced_, path);
    result = fs::path(kr::platform::toNativePath(path.data()));
    return code;
  }

  TempDir runtime_;
  TempDir served_;
  TempDir scratch_;
  std::unique_ptr<LoopbackServer> server_;
  RecordingMainView view_;
  // The downloads of one run, their progress shown in the window through its adapter.
  kr::ui::MainWindowEvents events_{view_, u"Veltrix"};
  kr::ui::RunDownloads downloads_{&events_};
  kr::ui::Announcement announced_;
  TcpTimeouts saved_{};
  TransferLimits savedLimits_{};
  std::string savedRuntime_;
  bool hadRuntime_ = false;
};

TEST_F(Download, PlainPackageIsUsedWhereItWasDownloaded) {
  const std::string content = pattern(50000, 1);
  kr::test::writeFile(served_ / "update.dkr", content);
  announce(server().url("update.dkr"));
  fs::path path;
  ASSERT_EQ(downloadPackage(path), 0);
  EXPECT_EQ(path.filename(), "download");
  expectInRunFolder(path);
  EXPECT_EQ(kr::test::readFile(path), content);
  EXPECT_EQ(view_.progressRange(), (std::pair<int, int>{0, 10000}));
  const auto positions = view_.progressPositions();
  ASSERT_GE(positions.size(), 2u);
  EXPECT_EQ(positions.front(), 0);
  EXPECT_EQ(positions.back(), 10000);
  // The one-second tick ran for the download and stopped with it.
  EXPECT_EQ(downloads_.meter().ticksStarted(), 1);
  EXPECT_FALSE(downloads_.meter().ticking());
  EXPECT_EQ(downloads_.meter().counters().received, 50000);
  // The update run's form takes the URL it is given and answers with the path.
  EXPECT_EQ(fs::path(kr::platform::toNativePath(
                kr::ui::downloadAnnouncedPackage(downloads_, server().url("update.dkr")))),
            path);
  EXPECT_EQ(kr::ui::downloadAnnouncedPackage(downloads_, server().url("missing.dkr")), u"");
}

// A download that outlasts a second is measured on its own tick: the caption of group box 102
// shows its percentage and speed while it runs, and the tick ends with it.
TEST_F(Download, ASlowDownloadIsMeasuredOnItsOwnTick) {
  const std::string content = pattern(400000, 11);  // about 2.5 s at the slow server's pace
  kr::test::writeFile(served_ / "slow.dkr", content);
  LoopbackServer slow(LoopbackServer::Mode::kSlow, served_.path());
  ASSERT_TRUE(slow.listening());
  announce(slow.url("slow.dkr"));
  fs::path path;
  ASSERT_EQ(downloadPackage(path), 0);
  EXPECT_EQ(kr::test::readFile(path), content);
  const auto calls = view_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "text 102"), calls.end()) << "a measure came";
  const std::u16string caption = view_.text(kr::ui::kProgressGroup);
  EXPECT_EQ(caption.rfind(u"下載進度：", 0), 0u) << kr::platform::utf16ToUtf8(caption);
  EXPECT_NE(caption.find(u"Kb/s"), std::u16string::npos);
  EXPECT_FALSE(downloads_.meter().ticking());
}

TEST_F(Download, ZippedPackageGivesItsDkrEntryAsTmpDkr) {
  const std::string content = pattern(70000, 2);
  makeZip(served_ / "PACK.ZIP", {{"readme.txt", "hello"}, {"inner/DATA.DKR", content}, {"b.dkr", "second"}},
          scratch_.path());
  announce(server().url("PACK.ZIP"));
  fs::path path;
  ASSERT_EQ(downloadPackage(path), 0);
  EXPECT_EQ(path.filename(), "tmp.dkr");
  expectInRunFolder(path);
  EXPECT_EQ(kr::test::readFile(path), content);
  // The bar first follows the download, then the extraction of the entry.
  EXPECT_EQ(view_.progressRange(), (std::pair<int, int>{0, 70000}));
  EXPECT_EQ(view_.progressPositions().back(), 70000);
}

TEST_F(Download, ArchiveWithoutPackageGivesAnEmptyTmpDkr) {
  makeZip(served_ / "tools.zip", {{"readme.txt", "hello"}, {"dkr.txt", "not a package"}}, scratch_.path());
  announce(server().url("tools.zip"));
  fs::path path;
  ASSERT_EQ(downloadPackage(path), 0);
  EXPECT_EQ(path.filename(), "tmp.dkr");
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(Download, UrlWithAQueryIsNotAnArchive) {
  makeZip(served_ / "pack.zip", {{"a.dkr", "package"}}, scratch_.path());
  announce(server().url("pack.zip?v=2"));
  fs::path path;
  ASSERT_EQ(downloadPackage(path), 0);
  EXPECT_EQ(path.filename(), "download");
  EXPECT_EQ(kr::test::readFile(path), kr::test::readFile(served_ / "pack.zip"));
}

TEST_F(Download, FailuresGiveTheirCodesAndNoPartialPackage) {
  fs::path path;
  announce(server().url("missing.dkr"));
  EXPECT_EQ(downloadPackage(path), -2);
  EXPECT_FALSE(fs::exists(path.parent_path() / "download"));
  EXPECT_FALSE(downloads_.meter().ticking());

  announce("");
  EXPECT_EQ(downloadPackage(path), -2);

  kr::test::writeFile(served_ / "broken.zip", "this is not a zip archive");
  announce(server().url("broken.zip"));
  EXPECT_EQ(downloadPackage(path), -4);

  // tmp.dkr cannot be created where a folder of that name stands in the run's folder.
  makeZip(served_ / "good.zip", {{"a.dkr", "package"}}, scratch_.path());
  fs::remove(path);
  fs::create_directories(path);
  announce(server().url("good.zip"));
  EXPECT_EQ(downloadPackage(path), -3);

  // Without a temporary folder there is nowhere to download to: the runtime folder's entry is a
  // file and the shared temporary folder does not exist.
  downloads_.remove();
  fs::remove_all(tempFolder());
  kr::test::writeFile(runtime_.path() / "veltrix", "");
  const char* tmp = std::getenv("TMPDIR");
  const std::string savedTmp = tmp != nullptr ? tmp : "";
  setenv("TMPDIR", (scratch_.path() / "none").c_str(), 1);
  EXPECT_EQ(downloadPackage(path), -1);
  EXPECT_TRUE(path.empty()) << "the path buffer is left empty";
  if (tmp != nullptr) {
    setenv("TMPDIR", savedTmp.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  fs::remove(runtime_.path() / "veltrix");
}

// An answer without a length has an empty body, and so has one that announces none: no package
// can come of it, so the download fails rather than hand an empty file to the package reader.
TEST_F(Download, AnswerWithoutABodyIsAFailedDownload) {
  TempDir rawDir;
  kr::test::writeFile(rawDir / "nolength.dkr.raw", "HTTP/1.1 200 OK\r\n\r\n" + pattern(500, 4));
  kr::test::writeFile(rawDir / "zero.dkr.raw", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  kr::test::writeFile(rawDir / "nolength.zip.raw", "HTTP/1.1 200 OK\r\n\r\n");
  LoopbackServer raw(LoopbackServer::Mode::kRaw, rawDir.path());
  ASSERT_TRUE(raw.listening());
  for (const char* name : {"nolength.dkr", "zero.dkr", "nolength.zip"}) {
    SCOPED_TRACE(name);
    announce(raw.url(name));
    fs::path path;
    EXPECT_EQ(downloadPackage(path), -2);
    EXPECT_FALSE(fs::exists(path.parent_path() / "download"));
    EXPECT_FALSE(fs::exists(path.parent_path() / "tmp.dkr"));
  }
}

// A server that sends the package a byte now and then is stopped by the low-speed limit; no file
// stays behind.
TEST_F(Download, TricklingDownloadIsStoppedByTheLowSpeedLimit) {
  KR_Ui_setTransferLimits(TransferLimits{20000, 100, 200});
  TempDir rawDir;
  kr::test::writeFile(rawDir / "slow.dkr.raw",
                      "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n" + pattern(300, 5));
  kr::test::writeFile(rawDir / "slow.dkr.trickle", "10 40");
  LoopbackServer raw(LoopbackServer::Mode::kRaw, rawDir.path());
  ASSERT_TRUE(raw.listening());
  announce(raw.url("slow.dkr"));
  fs::path path;
  EXPECT_EQ(downloadPackage(path), -2);
  EXPECT_FALSE(fs::exists(path.parent_path() / "download"));
  // Fewer than the 300 bytes arrived before the transfer was stopped.
  EXPECT_LT(downloads_.meter().counters().received, 300);
}

// Every run's downloads go with the run, whatever became of them, and a download first removes the
// folders that ended runs left behind; what a running one uses, and everything else in the
// temporary folder, stays.
TEST_F(Download, RunsLeaveNothingBehindAndFoldersOfEndedRunsAreRemoved) {
  kr::test::writeFile(served_ / "update.dkr", pattern(20000, 6));
  makeZip(served_ / "pack.zip", {{"a.dkr", pattern(30000, 7)}}, scratch_.path());
  for (const char* name : {"update.dkr", "pack.zip", "missing.dkr"}) {
    SCOPED_TRACE(name);
    announce(server().url(name));
    fs::path path;
    downloadPackage(path);
    downloads_.remove();
    EXPECT_EQ(tempEntries(), std::vector<std::string>{});
  }

  const fs::path ended = tempFolder() / "dkr-ended1";
  fs::create_directories(ended / "inner");
  kr::test::writeFile(ended / "download", pattern(100, 8));
  fs::permissions(ended, fs::perms::owner_all);
  // A folder of another run that is still going: its lock is held by another process.
  const fs::path running = tempFolder() / "dkr-running";
  fs::create_directory(running);
  fs::permissions(running, fs::perms::owner_all);
  kr::test::LockHolder holder(running / ".lock");
  ASSERT_TRUE(holder.holding());
  // Not a run folder: readable by others, or another name.
  const fs::path shared = tempFolder() / "dkr-shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(tempFolder() / "AITTool");

  announce(server().url("update.dkr"));
  fs::path path;
  ASSERT_EQ(downloadPackage(path), 0);
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(running / ".lock"));
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_TRUE(fs::exists(tempFolder() / "AITTool"));
  downloads_.remove();
  EXPECT_EQ(tempEntries(), (std::vector<std::string>{"AITTool", "dkr-running", "dkr-shared"}));
}

// A download, or the package in a downloaded archive, that is larger than the disk has room for
// is refused before any of it is written (a 3 GiB body, a zip bomb); so is one larger than any
// package can be, whatever the room.
TEST_F(Download, MoreThanThereIsRoomForIsRefusedBeforeAnythingIsWritten) {
  kr::test::SmallTmpfs disk(1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  TempDir rawDir;
  LoopbackServer raw(LoopbackServer::Mode::kRaw, rawDir.path());
  ASSERT_TRUE(raw.listening());
  struct Case {
    const char* name;
    std::int64_t announced;
    bool smallDisk;
  };
  const Case cases[] = {
      {"3gib.dkr", std::int64_t{3} << 30, true},
      {"2mib.dkr", std::int64_t{2} << 20, true},
      {"5gib.dkr", std::int64_t{5} << 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useRuntimeFolder(c.smallDisk ? disk.path() : runtime_.path());
    kr::test::writeFile(
        rawDir / (std::string(c.name) + ".raw"),
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.announced) + "\r\n\r\n" + pattern(1000, 9));
    kr::test::writeFile(rawDir / (std::string(c.name) + ".stall"), "");
    announce(raw.url(c.name));
    fs::path path;
    EXPECT_EQ(downloadPackage(path), -2);
    // Refused on the head: the transfer never reported its start.
    EXPECT_EQ(downloads_.meter().counters().total, 0);
    downloads_.remove();
    EXPECT_EQ(tempEntries(), std::vector<std::string>{});
  }

  // Two megabytes of zeros pack into a few kilobytes.
  useRuntimeFolder(disk.path());
  makeZip(served_ / "bomb.zip", {{"a.dkr", std::string(2 << 20, '\0')}}, scratch_.path());
  ASSERT_LT(fs::file_size(served_ / "bomb.zip"), 100000u);
  announce(server().url("bomb.zip"));
  fs::path path;
  EXPECT_EQ(downloadPackage(path), -4);
  EXPECT_EQ(fs::file_size(path), 0u);
  downloads_.remove();
  EXPECT_EQ(tempEntries(), std::vector<std::string>{});
}

TEST_F(Download, ShortDownloadIsNeverAPackage) {
  TempDir rawDir;
  kr::test::writeFile(rawDir / "short.dkr.raw",
                      "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + pattern(5000, 3));
  LoopbackServer raw(LoopbackServer::Mode::kRaw, rawDir.path());
  ASSERT_TRUE(raw.listening());
  announce(raw.url("short.dkr"));
  fs::path path;
  EXPECT_EQ(downloadPackage(path), -2);
  EXPECT_FALSE(fs::exists(path.parent_path() / "download"));
}

// With a digest in the version text, the downloaded file (the archive itself for a zipped package)
// must have it: a flipped bit fails the download and leaves no file to take for a package.
TEST_F(Download, AnnouncedDigestMustMatchTheDownload) {
  const std::string content = pattern(40000, 10);
  std::string flipped = content;
  flipped[12345] = static_cast<char>(flipped[12345] ^ 0x10);
  kr::test::writeFile(served_ / "good.dkr", content);
  kr::test::writeFile(served_ / "flipped.dkr", flipped);
  makeZip(served_ / "pack.zip", {{"a.dkr", content}}, scratch_.path());
  const auto digestOf = [](const std::string& bytes) {
    return KR_Sha256_hex(
        KR_Sha256_ofBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  };
  struct Case {
    const char* name;
    const char* file;
    std::optional<std::string> digest;
    int result;
  };
  const Case cases[] = {
      {"matching", "good.dkr", digestOf(content), 0},
      {"flippedBit", "flipped.dkr", digestOf(content), -2},
      {"malformed", "good.dkr", "not a digest", -2},
      {"none", "flipped.dkr", std::nullopt, 0},
      {"archive", "pack.zip", digestOf(kr::test::readFile(served_ / "pack.zip")), 0},
      {"archiveOfAnother", "pack.zip", digestOf(content), -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    downloads_.remove();  // each case a run of its own
    announce(server().url(c.file), c.digest);
    fs::path path;
    EXPECT_EQ(downloadPackage(path), c.result);
    if (c.result == 0) {
      EXPECT_EQ(kr::test::readFile(path), std::string(c.file) == "flipped.dkr" ? flipped : content);
    } else {
      EXPECT_FALSE(fs::exists(path.parent_path() / "download"));
      EXPECT_FALSE(fs::exists(path.parent_path() / "tmp.dkr"));
    }
  }
}

class RecordingSteps : public kr::ui::ToolPackageSteps {
 public:
  // `use`: 1 a family that takes the tool folder, 0 one that does not, -1 no device.
  explicit RecordingSteps(int use, bool aitReady = true, int plan = 0)
      : use_(use), aitReady_(aitReady), plan_(plan) {}
  int toolFolderUse() override { return use_; }
  bool takeToolFolder(std::u16string_view folder) override {
    aitFolders.emplace_back(folder);
    return aitReady_;
  }
  int replan() override {
    ++replans;
    return plan_;
  }
  std::vector<std::u16string> aitFolders;
  int replans = 0;

 private:
  int use_;
  bool aitReady_;
  int plan_;
};

class ToolPackage : public Download {
 protected:
  int download(const std::string& url, kr::ui::ToolPackageSteps& steps) {
    std::array<char, 100> stored{};
    std::copy_n(url.begin(), std::min<std::size_t>(url.size(), 99), stored.begin());
    return KR_Ui_downloadToolPackage(stored, steps, downloads_);
  }
  void serveToolZip() {
    makeZip(served_ / "PackTool.zip",
            {{"AITTool/", ""}, {"AITTool/DownloadTool.exe", "program"}, {"AITTool/CodeRes/a.bin", "res"}},
            scratch_.path());
  }
};

TEST_F(ToolPackage, AitDeviceGetsTheUnpackedFolderThenANewPlan) {
  serveToolZip();
  RecordingSteps steps(1, true, 7);
  EXPECT_EQ(download(server().url("PackTool.zip"), steps), 7);
  ASSERT_EQ(steps.aitFolders.size(), 1u);
  const fs::path folder(kr::platform::toNativePath(steps.aitFolders[0]));
  EXPECT_EQ(kr::test::readFile(folder / "DownloadTool.exe"), "program");
  EXPECT_EQ(kr::test::readFile(tempFolder() / "AITTool" / "CodeRes" / "a.bin"), "res");
  EXPECT_EQ(steps.replans, 1);
  EXPECT_FALSE(fs::exists(tempFolder() / "PackTool.zip"));
  EXPECT_EQ(view_.progressPositions().back(), 10000);
  EXPECT_FALSE(downloads_.meter().ticking());
}

TEST_F(ToolPackage, TheFamilysUseOfTheFolderDecidesWhatFollows) {
  serveToolZip();
  const std::string url = server().url("PackTool.zip");
  {
    RecordingSteps steps(0, true, 3);
    EXPECT_EQ(download(url, steps), 3);
    EXPECT_TRUE(steps.aitFolders.empty());
  }
  for (const int use : {-1, 2}) {
    RecordingSteps steps(use);
    EXPECT_EQ(download(url, steps), kr::ui::kToolPackageFailed);
    EXPECT_EQ(steps.replans, 0);
  }
  RecordingSteps notReady(1, false);
  EXPECT_EQ(download(url, notReady), kr::ui::kToolPackageFailed);
  EXPECT_EQ(notReady.replans, 0);
}

TEST_F(ToolPackage, FailedDownloadOrDamagedArchiveGives512) {
  kr::test::writeFile(served_ / "broken.zip", "not a zip");
  for (const char* name : {"missing.zip", "broken.zip"}) {
    RecordingSteps steps(0);
    EXPECT_EQ(download(server().url(name), steps), kr::ui::kToolPackageFailed) << name;
    EXPECT_EQ(steps.replans, 0);
    EXPECT_FALSE(fs::exists(tempFolder() / "PackTool.zip"));
  }
  RecordingSteps steps(0);
  EXPECT_EQ(download("", steps), kr::ui::kToolPackageFailed);
}

// A bundle that unpacks to more than the disk has room for (a zip bomb) is not unpacked at all, and
// an answer without a body is no bundle.
TEST_F(ToolPackage, BundleWithoutBodyOrLargerThanTheRoomGives512AndUnpacksNothing) {
  kr::test::SmallTmpfs disk(1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  useRuntimeFolder(disk.path());
  makeZip(served_ / "bomb.zip", {{"AITTool/", ""}, {"AITTool/DownloadTool.exe", std::string(2 << 20, '\0')}},
          scratch_.path());
  TempDir rawDir;
  kr::test::writeFile(rawDir / "empty.zip.raw", "HTTP/1.1 200 OK\r\n\r\n");
  LoopbackServer raw(LoopbackServer::Mode::kRaw, rawDir.path());
  ASSERT_TRUE(raw.listening());
  for (const std::string& url : {server().url("bomb.zip"), raw.url("empty.zip")}) {
    SCOPED_TRACE(url);
    RecordingSteps steps(1);
    EXPECT_EQ(download(url, steps), kr::ui::kToolPackageFailed);
    EXPECT_TRUE(steps.aitFolders.empty());
    downloads_.remove();
    EXPECT_EQ(tempEntries(), std::vector<std::string>{});
  }
}

TEST_F(ToolPackage, UpdateRunFormTakesTheUrlOfThePlansEntry) {
  serveToolZip();
  const std::string url = server().url("PackTool.zip");
  ProgramEntry entry{};
  std::copy_n(url.begin(), std::min<std::size_t>(url.size(), sizeof entry.toolPackageUrl - 1),
              entry.toolPackageUrl);
  UpdatePlan plan{};
  kr::ui::Updater updater;
  EXPECT_EQ(KR_Ui_downloadToolPackage(&plan, nullptr, updater.machine(), downloads_),
            kr::ui::kToolPackageFailed);
  plan.entry = &entry;
  // Without a connected device the run cannot plan again, but the bundle has been fetched from
  // the entry's URL and unpacked.
  EXPECT_EQ(KR_Ui_downloadToolPackage(&plan, nullptr, updater.machine(), downloads_),
            kr::ui::kToolPackageFailed);
  EXPECT_EQ(kr::test::readFile(tempFolder() / "AITTool" / "DownloadTool.exe"), "program");
}

}  // namespace

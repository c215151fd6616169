#include "ui/download.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "device/plan.h"
#include "foundation/dir.h"
#include "loopback_server.h"
#include "make_zip.h"
#include "net/tcp.h"
#include "platform/codepage.h"
#include "platform/path.h"
#include "recording_main_view.h"
#include "ui/download_progress.h"
#include "ui/main_view.h"
#include "ui/ui_state.h"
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
    KR_Tcp_setTimeouts(TcpTimeouts{1000, 400});
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    savedRuntime_ = runtime != nullptr ? runtime : "";
    hadRuntime_ = runtime != nullptr;
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    kr::ui::uiState().setView(&view_);
    fs::create_directories(served_.path());
  }
  void TearDown() override {
    kr::ui::uiState().setView(nullptr);
    kr::ui::uiState().clearAnnouncement();
    if (hadRuntime_) {
      setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    KR_Tcp_setTimeouts(saved_);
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
  void announce(const std::string& url) { kr::ui::uiState().setAnnouncement(20240315, url); }
  // Runs the package download; the path it gave, or empty when it failed.
  int downloadPackage(fs::path& result) {
    std::array<char16_t, KR_PATH_CAPACITY> path;
    path.fill(u'x');
    const int code = KR_Ui_downloadPackage(path);
    result = fs::path(kr::platform::toNativePath(path.data()));
    return code;
  }

  TempDir runtime_;
  TempDir served_;
  TempDir scratch_;
  std::unique_ptr<LoopbackServer> server_;
  RecordingMainView view_;
  TcpTimeouts saved_{};
  std::string savedRuntime_;
  bool hadRuntime_ = false;
};

TEST_F(Download, PlainPackageIsUsedWhereItWasDownloaded) {
  const std::string content = pattern(50000, 1);
  kr::test::writeFile(served_ / "update.dkr", content);
  announce(server().url("update.dkr"));
  fs::path path;
  ASSERT_EQ(downloadPackage(path), 0);
  EXPECT_EQ(path, tempFolder() / "dkr" / "download");
  EXPECT_EQ(kr::test::readFile(path), content);
  EXPECT_EQ(view_.progressRange(), (std::pair<int, int>{0, 10000}));
  const auto positions = view_.progressPositions();
  ASSERT_GE(positions.size(), 2u);
  EXPECT_EQ(positions.front(), 0);
  EXPECT_EQ(positions.back(), 10000);
  EXPECT_FALSE(view_.timerRunning(kr::ui::kDownloadTimer));
  const auto calls = view_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "start timer 1 1000"), calls.end());
  EXPECT_EQ(kr::ui::downloadCounters().received, 50000);
  // The update run's form takes the URL it is given and answers with the path.
  EXPECT_EQ(
      fs::path(kr::platform::toNativePath(kr::ui::downloadAnnouncedPackage(server().url("update.dkr")))),
      path);
  EXPECT_EQ(kr::ui::downloadAnnouncedPackage(server().url("missing.dkr")), u"");
}

TEST_F(Download, ZippedPackageGivesItsDkrEntryAsTmpDkr) {
  const std::string content = pattern(70000, 2);
  makeZip(served_ / "PACK.ZIP", {{"readme.txt", "hello"}, {"inner/DATA.DKR", content}, {"b.dkr", "second"}},
          scratch_.path());
  announce(server().url("PACK.ZIP"));
  fs::path path;
  ASSERT_EQ(downloadPackage(path), 0);
  EXPECT_EQ(path, tempFolder() / "dkr" / "tmp.dkr");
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
  EXPECT_FALSE(fs::exists(tempFolder() / "dkr" / "download"));
  EXPECT_FALSE(view_.timerRunning(kr::ui::kDownloadTimer));

  announce("");
  EXPECT_EQ(downloadPackage(path), -2);

  kr::test::writeFile(served_ / "broken.zip", "this is not a zip archive");
  announce(server().url("broken.zip"));
  EXPECT_EQ(downloadPackage(path), -4);

  // tmp.dkr cannot be created where a folder of that name stands.
  makeZip(served_ / "good.zip", {{"a.dkr", "package"}}, scratch_.path());
  fs::remove(tempFolder() / "dkr" / "tmp.dkr");
  fs::create_directories(tempFolder() / "dkr" / "tmp.dkr");
  announce(server().url("good.zip"));
  EXPECT_EQ(downloadPackage(path), -3);

  // The download file cannot be created where a file stands in place of the folder.
  fs::remove_all(tempFolder() / "dkr");
  kr::test::writeFile(tempFolder() / "dkr", "");
  announce(server().url("good.zip"));
  EXPECT_EQ(downloadPackage(path), -1);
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
  EXPECT_FALSE(fs::exists(tempFolder() / "dkr" / "download"));
}

class RecordingSteps : public kr::ui::ToolPackageSteps {
 public:
  explicit RecordingSteps(int kind, bool aitReady = true, int plan = 0)
      : kind_(kind), aitReady_(aitReady), plan_(plan) {}
  int machineKind() override { return kind_; }
  bool prepareAitSession(std::u16string_view folder) override {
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
  int kind_;
  bool aitReady_;
  int plan_;
};

class ToolPackage : public Download {
 protected:
  int download(const std::string& url, kr::ui::ToolPackageSteps& steps) {
    std::array<char, 100> stored{};
    std::copy_n(url.begin(), std::min<std::size_t>(url.size(), 99), stored.begin());
    return KR_Ui_downloadToolPackage(stored, steps);
  }
  void serveToolZip() {
    makeZip(served_ / "PackTool.zip",
            {{"AITTool/", ""}, {"AITTool/DownloadTool.exe", "program"}, {"AITTool/CodeRes/a.bin", "res"}},
            scratch_.path());
  }
};

TEST_F(ToolPackage, AitDeviceGetsTheUnpackedFolderThenANewPlan) {
  serveToolZip();
  RecordingSteps steps(2, true, 7);
  EXPECT_EQ(download(server().url("PackTool.zip"), steps), 7);
  ASSERT_EQ(steps.aitFolders.size(), 1u);
  const fs::path folder(kr::platform::toNativePath(steps.aitFolders[0]));
  EXPECT_EQ(kr::test::readFile(folder / "DownloadTool.exe"), "program");
  EXPECT_EQ(kr::test::readFile(tempFolder() / "AITTool" / "CodeRes" / "a.bin"), "res");
  EXPECT_EQ(steps.replans, 1);
  EXPECT_FALSE(fs::exists(tempFolder() / "PackTool.zip"));
  EXPECT_EQ(view_.progressPositions().back(), 10000);
  EXPECT_FALSE(view_.timerRunning(kr::ui::kDownloadTimer));
}

TEST_F(ToolPackage, KindDecidesWhatFollows) {
  serveToolZip();
  const std::string url = server().url("PackTool.zip");
  for (const int kind : {0, 1}) {
    RecordingSteps steps(kind, true, 3);
    EXPECT_EQ(download(url, steps), 3);
    EXPECT_TRUE(steps.aitFolders.empty());
  }
  for (const int kind : {-1, 3}) {
    RecordingSteps steps(kind);
    EXPECT_EQ(download(url, steps), kr::ui::kToolPackageFailed);
    EXPECT_EQ(steps.replans, 0);
  }
  RecordingSteps notReady(2, false);
  EXPECT_EQ(download(url, notReady), kr::ui::kToolPackageFailed);
  EXPECT_EQ(notReady.replans, 0);
}

TEST_F(ToolPackage, FailedDownloadOrDamagedArchiveGives512) {
  kr::test::writeFile(served_ / "broken.zip", "not a zip");
  for (const char* name : {"missing.zip", "broken.zip"}) {
    RecordingSteps steps(1);
    EXPECT_EQ(download(server().url(name), steps), kr::ui::kToolPackageFailed) << name;
    EXPECT_EQ(steps.replans, 0);
    EXPECT_FALSE(fs::exists(tempFolder() / "PackTool.zip"));
  }
  RecordingSteps steps(1);
  EXPECT_EQ(download("", steps), kr::ui::kToolPackageFailed);
}

TEST_F(ToolPackage, UpdateRunFormTakesTheUrlOfThePlansEntry) {
  serveToolZip();
  const std::string url = server().url("PackTool.zip");
  ProgramEntry entry{};
  std::copy_n(url.begin(), std::min<std::size_t>(url.size(), sizeof entry.toolPackageUrl - 1),
              entry.toolPackageUrl);
  UpdatePlan plan{};
  kr::ui::Updater updater;
  EXPECT_EQ(KR_Ui_downloadToolPackage(&plan, nullptr, updater), kr::ui::kToolPackageFailed);
  plan.entry = &entry;
  // Without a connected device the run cannot plan again, but the bundle has been fetched from
  // the entry's URL and unpacked.
  EXPECT_EQ(KR_Ui_downloadToolPackage(&plan, nullptr, updater), kr::ui::kToolPackageFailed);
  EXPECT_EQ(kr::test::readFile(tempFolder() / "AITTool" / "DownloadTool.exe"), "program");
}

}  // namespace

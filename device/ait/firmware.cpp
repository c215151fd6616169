// Starting AIT's DownloadTool from the unpacked tool package, and the housekeeping of its windows
// and folders.
#include "device/ait/firmware.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "device/program_trust.h"
#include "foundation/dir.h"
#include "foundation/heap_record.h"
#include "foundation/ini.h"
#include "foundation/log.h"
#include "foundation/stream.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/windows_programs.h"

namespace {

// The tool folders taken this run, deleted at exit: the running tool needs them until then.
std::mutex gToolFoldersLock;
std::vector<std::u16string> gToolFolders;

void rememberToolFolder(const std::u16string& folder) {
  std::lock_guard hold(gToolFoldersLock);
  for (const std::u16string& known : gToolFolders) {
    if (known == folder) return;
  }
  gToolFolders.push_back(folder);
}

void sleepMs(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A DownloadTool asked to close ends a moment later, and until it has ended Windows keeps its
// program file and its working folder from being removed: the folder is tried again for a while.
constexpr int kToolFolderTries = 50;
constexpr std::uint32_t kToolFolderRetryMs = 100;

void deleteToolFolder(const std::u16string& folder) {
  for (int attempt = 1; KR_Dir_deleteTree(folder.c_str()) == 0 && attempt < kToolFolderTries; ++attempt) {
    sleepMs(kToolFolderRetryMs);
  }
}

std::string utf8(std::u16string_view text) {
  return kr::platform::utf16ToUtf8(text);
}

std::u16string withSeparator(std::u16string folder) {
  if (!folder.empty() && !kr::platform::isPathSeparator(folder.back()))
    folder += kr::platform::kPathSeparator;
  return folder;
}

bool isDotDot(std::u16string_view component) {
  return component == u"..";
}

// The tool runs only from a folder inside the user's private temporary folder, where the
// download unpacked it: nothing else can have put a program there.
bool isPrivateFolder(const std::u16string& folder) {
  std::array<char16_t, KR_PATH_CAPACITY> temp{};
  if (KR_Path_temp(temp.data(), nullptr) != 1) return false;
  const std::u16string_view base(temp.data());
  if (folder.size() <= base.size() || folder.compare(0, base.size(), base) != 0) return false;
  std::size_t start = base.size();
  for (std::size_t i = start; i <= folder.size(); ++i) {
    if (i == folder.size() || kr::platform::isPathSeparator(folder[i])) {
      if (isDotDot(std::u16string_view(folder).substr(start, i - start))) return false;
      start = i + 1;
    }
  }
  return true;
}

// The sum of the sizes of the files directly in "CodeRes" (its subfolders do not count); none
// when the folder cannot be listed or the sum passes 32 bits.
std::optional<std::uint32_t> codeFilesSize(const std::u16string& folder) {
  const std::u16string codeFolder = folder + KR_AIT_CODE_FOLDER + kr::platform::kPathSeparator;
  const auto entries = kr::platform::listFolder(codeFolder);
  if (!entries) return std::nullopt;
  std::uint64_t sum = 0;
  for (const kr::platform::FolderEntry& entry : *entries) {
    if (entry.kind != kr::platform::EntryKind::File) continue;
    const std::u16string path = codeFolder + entry.name;
    kr::StreamPtr stream(KR_Stream_openFile(path.c_str(), KR_STREAM_READ));
    if (stream == nullptr) continue;
    const std::int64_t size = KR_Stream_size(stream.get());
    if (size > 0) sum += static_cast<std::uint64_t>(size);
  }
  if (sum > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(sum);
}

bool readToolSizes(const std::u16string& folder, MainSetting& setting) {
  std::int32_t blocks = 0;
  const std::u16string ini = folder + KR_AIT_TOOL_INI;
  if (const int read = KR_Ini_readPartSize(ini.c_str(), &blocks); read != KR_INI_OK) {
    KR_LOG("no usable Size in %s (%d)", utf8(ini).c_str(), read);
    return false;
  }
  const std::optional<std::uint32_t> flashSize = kr::ait::flashSizeOfBlocks(blocks);
  if (!flashSize) {
    KR_LOG("the Size %d in %s names no card", blocks, utf8(ini).c_str());
    return false;
  }
  const std::optional<std::uint32_t> dataStart = codeFilesSize(folder);
  if (!dataStart) {
    KR_LOG("the tool's %s folder cannot be measured", utf8(KR_AIT_CODE_FOLDER).c_str());
    return false;
  }
  setting.flashSize = *flashSize;
  setting.dataStart = *dataStart;
  setting.usedEnd = *dataStart;
  return true;
}

bool startToolProgram(MachineAit& session) {
  const std::u16string program = session.toolFolder + KR_AIT_TOOL_PROGRAM;
  std::u16string reason;
  if (KR_Trust_allowProgram(session.owner, program.c_str(), &reason) != 1) {
    KR_LOG("%s is not started: %s", utf8(program).c_str(), utf8(reason).c_str());
    return false;
  }
  kr::platform::WindowsProgramStart start;
  start.program = program;
  start.workingFolder = session.toolFolder;
  const kr::platform::WindowsProgramResult started = kr::platform::startWindowsProgram(start);
  if (started.failure != kr::platform::StartFailure::None) {
    KR_LOG("%s did not start", utf8(program).c_str());
    return false;
  }
  return true;
}

// A window of that title that was there before the start belongs to another DownloadTool (one
// that another run left, say), which would take the clicks with its own data files: only a new
// one is ours.
kr::platform::ForeignWindow lookForNewToolWindow(const AitTimings& timings,
                                                 const std::vector<kr::platform::ForeignWindow>& before) {
  for (std::uint32_t look = 0; look < timings.toolLooks; ++look) {
    sleepMs(timings.toolLookPeriodMs);
    for (const kr::platform::ForeignWindow window : kr::platform::findWindowsByTitle(KR_AIT_TOOL_TITLE)) {
      if (std::find(before.begin(), before.end(), window) == before.end()) return window;
    }
  }
  return 0;
}

}  // namespace

void KR_Ait_free(MachineAit* session) {
  if (session == nullptr) return;
  // The tool was started for this card; a later session starts its own.
  if (session->toolWindow != 0) kr::platform::closeWindow(session->toolWindow);
  kr::freeRecord(session);
}

int KR_Ait_startTool(const char16_t* folder, MachineAit* session) {
  if (session == nullptr || session->owner == nullptr || folder == nullptr || folder[0] == 0) return 0;
  const std::u16string toolFolder = withSeparator(folder);
  if (!isPrivateFolder(toolFolder) || !kr::platform::isFolder(toolFolder)) {
    KR_LOG("the tool folder %s is not one the tool unpacked", utf8(toolFolder).c_str());
    return 0;
  }
  session->toolFolder = toolFolder;
  rememberToolFolder(toolFolder);
  if (!readToolSizes(toolFolder, session->owner->mainSetting)) return 0;
  if (session->toolWindow != 0) return 1;
  const std::vector<kr::platform::ForeignWindow> before = kr::platform::findWindowsByTitle(KR_AIT_TOOL_TITLE);
  if (!startToolProgram(*session)) return 0;
  const kr::platform::ForeignWindow window = lookForNewToolWindow(session->timings, before);
  if (window == 0) {
    KR_LOG("the DownloadTool window did not appear");
    return 0;
  }
  session->toolWindow = window;
  sleepMs(session->timings.toolSettleMs);
  kr::platform::hideWindow(window);
  return 1;
}

int KR_Ait_toolReady(const MachineAit* session) {
  return session != nullptr && session->toolWindow != 0 ? 1 : 0;
}

void KR_Ait_closeToolWindows() {
  if (!kr::platform::windowsProgramsMayRun()) return;
  for (const kr::platform::ForeignWindow window : kr::platform::findWindowsByTitle(KR_AIT_TOOL_TITLE)) {
    kr::platform::closeWindow(window);
  }
}

void KR_Ait_removeToolFolders() {
  std::vector<std::u16string> folders;
  {
    std::lock_guard hold(gToolFoldersLock);
    folders.swap(gToolFolders);
  }
  for (const std::u16string& folder : folders) deleteToolFolder(folder);
}

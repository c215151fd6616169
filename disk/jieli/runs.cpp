// The BR25 and AC690X flashing runs: unpack the container into the family's working folder, run
// the chip maker's program there under the flashing lock, and read what it printed.
#include "disk/jieli/runs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device/machine.h"
#include "device/program_trust.h"
#include "device/records.h"
#include "disk/jieli/flashing_lock.h"
#include "disk/jieli/runs_internal.h"
#include "disk/session.h"
#include "foundation/byte_order.h"
#include "foundation/dir.h"
#include "foundation/log.h"
#include "foundation/process.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/text_viewer.h"
#include "platform/windows_programs.h"

namespace {

struct Settings {
  std::mutex lock;
  JlTimings timings;
};

Settings& settingsOf() {
  static Settings instance;
  return instance;
}

// The run's end for the owner of the session's Machine.
void raiseAfterFlashing(MachineDisk* session, const UpdatePlan* plan) {
  if (session != nullptr) KR_Machine_raise(session->owner, KR_MACHINE_EVENT_AFTER_FLASHING, plan);
}

void tell(const std::u16string& text) {
  KR_LOG("%s", std::string(text.begin(), text.end()).c_str());
  KR_Process_tellUser(text.c_str());
}

std::u16string ascii(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// What one run of the program gave.
struct ProgramRun {
  bool started = false;  // it ran, to its end or until it was ended
  bool ran = false;      // it started and ended by itself
  int exitCode = 0;
  std::vector<std::uint8_t> output;
};

// Whether the trust rules let the program of `folder` run (asking the user at most once per run);
// a refusal is told to the user with its reason.
bool trusted(MachineDisk* session, const std::u16string& folder) {
  const std::u16string program = folder + KR_JL_PROGRAM_FILE;
  std::u16string reason;
  if (KR_Trust_allowProgram(session != nullptr ? session->owner : nullptr, program.c_str(), &reason) == 1)
    return true;
  tell(u"The flashing program was not run: " + reason);
  return false;
}

// Runs the program of `folder` with `commandLine`; a failed start and a program that outran the
// limit are told to the user.
ProgramRun runProgram(const std::u16string& folder, const char16_t* commandLine) {
  ProgramRun run;
  const std::u16string program = folder + KR_JL_PROGRAM_FILE;
  kr::platform::WindowsProgramStart start;
  start.program = program;
  start.commandLine = commandLine;
  start.workingFolder = folder;
  start.timeoutMs = KR_Jl_timings().programLimitMs;
  const kr::platform::OutputSink capture = [&run](std::span<const std::uint8_t> bytes) {
    run.output.insert(run.output.end(), bytes.begin(), bytes.end());
  };
  const kr::platform::WindowsProgramResult result = kr::platform::runWindowsProgram(start, &capture);
  if (result.failure != kr::platform::StartFailure::None) {
    tell(u"The flashing program could not be started.");
  } else if (result.timedOut) {
    run.started = true;
    tell(u"The flashing program did not finish within " + ascii(std::to_string(start.timeoutMs / 1000)) +
         u" seconds and was ended.");
  } else {
    run.started = true;
    run.ran = true;
    run.exitCode = result.exitCode;
  }
  return run;
}

void saveLog(const std::u16string& path, const std::vector<std::uint8_t>& output) {
  std::string reason;
  if (!kr::platform::replaceFile(path, output, &reason))
    KR_LOG("program output not saved: %s", reason.c_str());
}

void fillLogPath(char16_t* logPath, const std::u16string& path) {
  if (logPath == nullptr) return;
  std::fill_n(logPath, KR_PATH_CAPACITY, u'\0');
  std::copy_n(path.begin(), std::min(path.size(), KR_PATH_CAPACITY - 1), logPath);
}

// "Notepad with the log": the saved output, for the user to read what the program said.
void showLog(const std::u16string& path) {
  if (!kr::platform::showTextFile(path))
    KR_LOG("the text viewer could not be started for the program's output");
}

bool unpacked(const std::uint8_t* image, std::uint32_t size, const std::u16string& folder) {
  // What is no container at all leaves the working folder as it is.
  if (size < 4 || kr::loadLe32(image) != KR_RECORD_MAGIC) return false;
  // Start-up made the folder; the user's temporary folder may have been emptied since.
  if (!folder.empty()) KR_Dir_create(folder.c_str());
  if (folder.empty() || KR_Jl_clearFolder(folder.c_str()) != 1) {
    KR_LOG("the working folder could not be emptied");
    return false;
  }
  return KR_Jl_extractFiles(image, size, folder.c_str()) == 1;
}

bool hasProgram(const std::u16string& folder) {
  std::FILE* file = kr::platform::openFile(folder + KR_JL_PROGRAM_FILE, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

void setBusy(MachineDisk* session, int busy) {
  if (session != nullptr) session->busy = busy;
}

UpdateProgress* progressOf(MachineDisk* session) {
  return session != nullptr && session->owner != nullptr ? &session->owner->progress : nullptr;
}

// The result of the output of a run that ended with 0. The output is saved as the log either way,
// and shown on a failure when the program printed it (a refused program has its message).
int outcomeOf(const ProgramRun& run, const std::u16string& logPath, bool br25) {
  saveLog(logPath, run.output);
  const int result = !run.ran || run.exitCode != 0
                         ? KR_JL_NOT_RUN
                         : KR_Jl_readOutput(run.output.data(), run.output.size(), br25 ? 1 : 0);
  if (result != KR_JL_OK && run.started) showLog(logPath);
  return result;
}

void pauseBeforeProgram() {
  std::this_thread::sleep_for(std::chrono::milliseconds(KR_Jl_timings().programPauseMs));
}

}  // namespace

void KR_Jl_setTimings(const JlTimings* timings) {
  Settings& s = settingsOf();
  std::lock_guard hold(s.lock);
  s.timings = timings != nullptr ? *timings : JlTimings{};
}

JlTimings KR_Jl_timings() {
  Settings& s = settingsOf();
  std::lock_guard hold(s.lock);
  return s.timings;
}

int KR_Jl_runBr25(std::uint32_t imageSize, MachineDisk* session, const UpdatePlan* plan,
                  const std::uint8_t* image, char16_t* logPath) {
  const kr::device::FlashingLockGuard flashing;
  if (image == nullptr || imageSize == 0) return KR_JL_NO_IMAGE;
  kr::jieli::ProgressTimer timer(progressOf(session), KR_Jl_timings().br25TickMs, imageSize);
  const std::u16string folder = KR_Jl_workingFolder(KR_JL_BR25_FOLDER);
  if (!unpacked(image, imageSize, folder)) return KR_JL_NOT_CONTAINER;
  setBusy(session, 1);
  const std::u16string log = folder + KR_JL_LOG_FILE;
  fillLogPath(logPath, log);
  if (!hasProgram(folder)) {
    timer.stop();
    setBusy(session, 0);
    raiseAfterFlashing(session, plan);
    return KR_JL_PROGRAM_MISSING;
  }
  const ProgramRun run = trusted(session, folder) ? runProgram(folder, KR_JL_BR25_COMMAND) : ProgramRun{};
  const int result = outcomeOf(run, log, true);
  timer.stop();
  setBusy(session, 0);
  if (result == KR_JL_OK) raiseAfterFlashing(session, plan);
  return result;
}

int KR_Jl_runAc690x(const std::uint8_t* image, MachineDisk* session, const UpdatePlan* plan,
                    std::uint32_t imageSize, char16_t* logPath) {
  const kr::device::FlashingLockGuard flashing;
  if (image == nullptr || imageSize == 0) return KR_JL_NO_IMAGE;
  kr::jieli::ProgressTimer timer(progressOf(session), KR_Jl_timings().ac690xTickMs, imageSize / 5);
  const std::u16string folder = KR_Jl_workingFolder(KR_JL_AC690X_FOLDER);
  if (!unpacked(image, imageSize, folder)) return KR_JL_NOT_CONTAINER;
  // The key file went with the rest of the folder; a container may bring its own.
  if (!kr::platform::isRegularFile(folder + KR_JL_KEY_FILE)) KR_Jl_prepareKey();
  const std::u16string log = folder + KR_JL_LOG_FILE;
  // Asked before the device leaves: a refused program would leave it away in its download mode.
  if (hasProgram(folder) && !trusted(session, folder)) {
    fillLogPath(logPath, log);
    return KR_JL_NOT_RUN;
  }
  if (session != nullptr) {
    setBusy(session, 1);
    if (kr::disk::hasFolder(*session) && !kr::jieli::enterDownloadMode(*session, &timer)) {
      timer.stop();
      setBusy(session, 0);
      raiseAfterFlashing(session, plan);
      return KR_JL_NO_DOWNLOAD_MODE;
    }
  }
  fillLogPath(logPath, log);
  if (!hasProgram(folder)) {
    timer.stop();
    setBusy(session, 0);
    raiseAfterFlashing(session, plan);
    return KR_JL_PROGRAM_MISSING;
  }
  pauseBeforeProgram();
  ProgramRun run = runProgram(folder, KR_JL_AC690X_COMMAND_KEY);
  // The second line is for chips that take no key; a program that was ended is not tried again.
  if (run.ran && run.exitCode != 0) run = runProgram(folder, KR_JL_AC690X_COMMAND);
  const int result = outcomeOf(run, log, false);
  // A flashed device appears again only a while after the program ended; the run's next write
  // (the record with the new identity) and the presence check must find it back.
  if (result == KR_JL_OK && session != nullptr && kr::disk::hasFolder(*session))
    kr::jieli::awaitReturn(*session);
  timer.stop();
  setBusy(session, 0);
  if (result == KR_JL_OK) raiseAfterFlashing(session, plan);
  return result;
}

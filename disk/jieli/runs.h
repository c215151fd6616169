// The JieLi chip maker's flashing program: BR25 and AC690X devices get their program only through
// "isd_download.exe". The package's program image for them is a file container (the program and
// its input files); a run unpacks it into its private working folder, runs the program there with
// the family's fixed command line, and reads the program's output to learn the outcome.
//
// Every run holds the JieLi flashing lock (disk/jieli/flashing_lock.h) for its whole length, so no two
// runs, nor a run and the WL82 frame write, ever drive a device at once. The program runs only
// when it is trusted (device/program_trust.h), only from the working folder, and is ended when it
// runs longer than the build's limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kr_settings.h"

struct MachineDisk;
struct UpdatePlan;

// Results of the runs.
inline constexpr int KR_JL_OK = 0;
inline constexpr int KR_JL_NOT_RUN = 1;        // not started, refused, ended by the limit, or a non-zero exit
inline constexpr int KR_JL_NOT_CONTAINER = 2;  // no file container, or one that cannot be unpacked
inline constexpr int KR_JL_PROGRAM_MISSING = 3;   // the container held no "isd_download.exe"
inline constexpr int KR_JL_DEVICE_OFFLINE = 4;    // the program said "Device offline"
inline constexpr int KR_JL_NO_DOWNLOAD_MODE = 5;  // AC690X: the device did not leave for its download mode
inline constexpr int KR_JL_NO_IMAGE = 6;          // no image, or an empty one
inline constexpr int KR_JL_NO_MARKER = 8;         // the output said neither success nor "Device offline"

// Working folders in the private temporary folder: AC690X runs in the first, BR25 runs in the
// second.
inline constexpr char16_t KR_JL_AC690X_FOLDER[] = u"GpsUpdate";
inline constexpr char16_t KR_JL_BR25_FOLDER[] = u"GpsUpdateEx";
inline constexpr char16_t KR_JL_KEY_FILE[] = u"AC690X.key";
inline constexpr char16_t KR_JL_PROGRAM_FILE[] = u"isd_download.exe";
inline constexpr char16_t KR_JL_LOG_FILE[] = u"download_info.txt";

// What follows the program path on the program's command line, blank for blank.
inline constexpr char16_t KR_JL_BR25_COMMAND[] =
    u" -tonorflash -dev br25 -boot 0x12000 -div8 -wait 300 -uboot uboot.boot -app app.bin cfg_tool.bin -res "
    u"tone.cfg  -uboot_compress";
inline constexpr char16_t KR_JL_AC690X_COMMAND_KEY[] =
    u" -tonorflash -dev br21 -boot 0x2000 -div6 -wait 300  -f uboot.boot sdk.app bt_cfg.bin -key AC690X.key";
inline constexpr char16_t KR_JL_AC690X_COMMAND[] =
    u" -tonorflash -dev br21 -boot 0x2000 -div6 -wait 300  -f uboot.boot sdk.app bt_cfg.bin";

// The waits of the runs. The product uses the defaults; tests shorten them.
struct JlTimings {
  std::uint32_t br25TickMs = 500;       // progress step while a BR25 program runs
  std::uint32_t ac690xTickMs = 200;     // ... and while an AC690X program runs
  std::uint32_t leaveRounds = 50;       // rounds of waiting for the AC690X device to leave
  std::uint32_t leaveWaitMs = 500;      // at the start of every round
  std::uint32_t stillThereMs = 100;     // after a round that found the device still there
  std::uint32_t programPauseMs = 3000;  // between the download mode and the program
  std::uint32_t programLimitMs = kr::settings::kJieliProgramLimitMs;
};
// Replaces the waits (null: the product's).
void KR_Jl_setTimings(const JlTimings* timings);
JlTimings KR_Jl_timings();

// A run that found the program and succeeded, and one that found the program missing or could
// not switch the device, raise KR_MACHINE_EVENT_AFTER_FLASHING on its session's Machine (the
// window then checks whether the device is still there).

// Makes "GpsUpdate" and writes the build's chip key into its "AC690X.key" unless the file's
// first 72 bytes are that key already. 1 when the file holds the key.
int KR_Jl_prepareKey();
// Makes "GpsUpdateEx" (the BR25 working folder). 1 when it exists.
int KR_Jl_makeWorkingFolders();
// The working folder with a trailing separator; empty without a private temporary folder.
std::u16string KR_Jl_workingFolder(const char16_t* name);

// Unpacks the container of `size` bytes into `folder` (ending in a separator). Refused (0,
// nothing written) when the container's table or an entry reaches past its end, or a name is
// empty, unterminated, absolute, a folder path, has a ".." or a drive or stream colon; a name
// that exists already in the folder (a file, or a link put there) is refused too. Entries of
// size 0 are skipped. 1 on success.
int KR_Jl_extractFiles(const std::uint8_t* container, std::size_t size, const char16_t* folder);
// Removes every file that an earlier run left in the working folder (links included, never what
// they name). 1 when the folder is empty afterwards.
int KR_Jl_clearFolder(const char16_t* folder);

// Reads the program's output: 0 at the first line that shows success, 4 at the first line that
// has "Device offline", 8 without either. BR25 success is a line that starts with the GBK text
// "下载完毕."; AC690X success is a line that contains "download complete".
int KR_Jl_readOutput(const std::uint8_t* output, std::size_t size, int br25);

// Sends the AC690X device into its download mode (frame 124, or "upbuf.dat" on a file device)
// and waits for it to leave. 1 once it has gone.
int KR_Jl_enterDownloadMode(MachineDisk* session);

// The runs. `logPath` (KR_PATH_CAPACITY characters, may be null) receives the path of the saved
// output. A result of the table above.
int KR_Jl_runBr25(std::uint32_t imageSize, MachineDisk* session, const UpdatePlan* plan,
                  const std::uint8_t* image, char16_t* logPath);
int KR_Jl_runAc690x(const std::uint8_t* image, MachineDisk* session, const UpdatePlan* plan,
                    std::uint32_t imageSize, char16_t* logPath);

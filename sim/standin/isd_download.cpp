// Stand-in for the JieLi chip maker's console flashing program, built for Windows and run under
// the Windows runner as the real one is. It checks that it was started with one of the exact
// command lines of the BR25 and AC690X families, that the files of that line are in its current
// folder, prints the output of a chosen scenario and ends with a chosen exit code. When the
// scenario is a success it delivers the flashed files to the simulated device's download port
// (sim/download_port.h), so the device holds the new program afterwards.
//
// The scenario is a file named by VELTRIX_ISD_SCENARIO, one "key=value" per line:
//   exit=0,1        exit code of the first, second, ... start (the last one repeats)
//   output=a,b      pieces printed in order: chatter, gbk-start (the BR25 success text at the start
//                   of a line), gbk-late (the same later in a line), complete ("download complete"
//                   in a line), offline ("Device offline"); "nothing" prints nothing
//   hang=1          never ends
//   port=PATH       the download port (else VELTRIX_ISD_PORT); no port: nothing is delivered
//   record=PATH     each start appends its command line after the program path and a line feed
// Without a scenario it is a well-behaved program: the family's success output and exit code 0.
// Exit codes of its own: 91 a command line of no family, 92 a file of the line is missing.
#include <windows.h>

#include <string>
#include <vector>

#include "../download_port.h"

namespace {

namespace download_port = kr::sim::download_port;

const wchar_t kBr25Line[] =
    L" -tonorflash -dev br25 -boot 0x12000 -div8 -wait 300 -uboot uboot.boot -app app.bin cfg_tool.bin -res "
    L"tone.cfg  -uboot_compress";
const wchar_t kAc690xKeyLine[] =
    L" -tonorflash -dev br21 -boot 0x2000 -div6 -wait 300  -f uboot.boot sdk.app bt_cfg.bin -key AC690X.key";
const wchar_t kAc690xLine[] =
    L" -tonorflash -dev br21 -boot 0x2000 -div6 -wait 300  -f uboot.boot sdk.app bt_cfg.bin";

const char kGbkSuccess[] = "\xCF\xC2\xD4\xD8\xCD\xEA\xB1\xCF.";

enum class Family { none, br25, ac690x };

struct Scenario {
  std::vector<int> exitCodes{0};
  std::vector<std::string> output;  // empty: the family's success
  bool hang = false;
  std::string port;
  std::string record;
};

std::wstring widened(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrowed(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// A host path as the runner shows it (its root on drive Z:); a Windows path stays as it is.
std::wstring windowsPath(const std::string& path) {
  std::wstring wide = widened(path);
  if (wide.empty() || wide[0] != L'/') return wide;
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return L"Z:" + wide;
}

std::string environment(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD n = GetEnvironmentVariableW(name, value, 4096);
  return n > 0 && n < 4096 ? narrowed(std::wstring(value, n)) : std::string();
}

bool readFile(const std::wstring& path, std::vector<std::uint8_t>& out) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  out.clear();
  std::uint8_t buffer[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) {
    out.insert(out.end(), buffer, buffer + got);
  }
  CloseHandle(file);
  return ok;
}

bool writeFile(const std::wstring& path, const std::vector<std::uint8_t>& bytes, bool append) {
  HANDLE file = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, 0, nullptr,
                            append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) != 0 &&
                  put == bytes.size();
  return CloseHandle(file) != 0 && ok;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else if (c != '\r') {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

Scenario readScenario() {
  Scenario scenario;
  scenario.port = environment(L"VELTRIX_ISD_PORT");
  const std::string path = environment(L"VELTRIX_ISD_SCENARIO");
  std::vector<std::uint8_t> bytes;
  if (path.empty() || !readFile(windowsPath(path), bytes)) return scenario;
  for (const std::string& line : split(std::string(bytes.begin(), bytes.end()), '\n')) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "exit") {
      scenario.exitCodes.clear();
      for (const std::string& code : split(value, ',')) scenario.exitCodes.push_back(std::atoi(code.c_str()));
      if (scenario.exitCodes.empty()) scenario.exitCodes.push_back(0);
    } else if (key == "output") {
      scenario.output = split(value, ',');
    } else if (key == "hang") {
      scenario.hang = value == "1";
    } else if (key == "port") {
      scenario.port = value;
    } else if (key == "record") {
      scenario.record = value;
    }
  }
  return scenario;
}

// What follows the program path: after the closing quote of a quoted path, else after the first
// blank.
std::wstring commandTail() {
  const std::wstring line = GetCommandLineW();
  std::size_t end;
  if (!line.empty() && line[0] == L'"') {
    end = line.find(L'"', 1);
    end = end == std::wstring::npos ? line.size() : end + 1;
  } else {
    end = line.find(L' ');
    if (end == std::wstring::npos) end = line.size();
  }
  return line.substr(end);
}

Family familyOf(const std::wstring& tail, bool& withKey) {
  withKey = tail == kAc690xKeyLine;
  if (tail == kBr25Line) return Family::br25;
  if (withKey || tail == kAc690xLine) return Family::ac690x;
  return Family::none;
}

std::vector<std::string> filesOf(Family family, bool withKey) {
  if (family == Family::br25) return {"uboot.boot", "app.bin", "cfg_tool.bin", "tone.cfg"};
  std::vector<std::string> files = {"uboot.boot", "sdk.app", "bt_cfg.bin"};
  if (withKey) files.push_back("AC690X.key");
  return files;
}

void print(HANDLE to, const std::string& text) {
  DWORD put = 0;
  WriteFile(to, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

std::string pieceText(const std::string& piece) {
  if (piece == "chatter") return "isd_download stand-in: erasing, writing, verifying\r\n";
  if (piece == "gbk-start") return std::string(kGbkSuccess) + "\r\n";
  if (piece == "gbk-late") return std::string("progress 100% ") + kGbkSuccess + "\r\n";
  if (piece == "complete") return "flash 100%: download complete\r\n";
  if (piece == "offline") return "Device offline\r\n";
  return {};
}

// Whether the tool is meant to read success: the family's success piece before any offline one.
bool succeeds(Family family, const std::vector<std::string>& output) {
  for (const std::string& piece : output) {
    if (piece == "offline") return false;
    if (family == Family::br25 && piece == "gbk-start") return true;
    if (family == Family::ac690x && piece == "complete") return true;
  }
  return false;
}

bool deliver(const std::string& port, const std::vector<std::string>& names) {
  std::vector<download_port::File> files;
  for (const std::string& name : names) {
    if (name == "AC690X.key") continue;  // the key unlocks the chip; it is not flashed
    std::vector<std::uint8_t> bytes;
    if (!readFile(widened(name), bytes)) return false;
    files.emplace_back(name, std::move(bytes));
  }
  return writeFile(windowsPath(port), download_port::encode(files), false);
}

}  // namespace

int main() {
  const Scenario scenario = readScenario();
  const std::wstring tail = commandTail();
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  std::size_t attempt = 0;
  if (!scenario.record.empty()) {
    std::vector<std::uint8_t> before;
    if (readFile(windowsPath(scenario.record), before)) {
      for (std::uint8_t b : before) attempt += b == '\n' ? 1 : 0;
    }
    const std::string line = narrowed(tail) + "\n";
    writeFile(windowsPath(scenario.record), std::vector<std::uint8_t>(line.begin(), line.end()), true);
  }
  bool withKey = false;
  const Family family = familyOf(tail, withKey);
  if (family == Family::none) {
    print(err, "isd_download stand-in: unexpected command line:" + narrowed(tail) + "\r\n");
    return 91;
  }
  const std::vector<std::string> files = filesOf(family, withKey);
  for (const std::string& name : files) {
    if (GetFileAttributesW(widened(name).c_str()) == INVALID_FILE_ATTRIBUTES) {
      print(err, "isd_download stand-in: file missing: " + name + "\r\n");
      return 92;
    }
  }
  if (scenario.hang) {
    print(out, pieceText("chatter"));
    Sleep(INFINITE);
  }
  const int exitCode = scenario.exitCodes[std::min(attempt, scenario.exitCodes.size() - 1)];
  std::vector<std::string> output = scenario.output;
  if (output.empty()) output = {"chatter", family == Family::br25 ? "gbk-start" : "complete"};
  if (exitCode == 0 && succeeds(family, output) && !scenario.port.empty() && !deliver(scenario.port, files)) {
    print(out, pieceText("chatter") + pieceText("offline"));
    return 0;
  }
  for (const std::string& piece : output) print(out, pieceText(piece));
  return exitCode;
}

#include "foundation/process.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/command_line.h"
#include "foundation/log.h"
#include "foundation/stream.h"
#include "kr_settings.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process_spawn.h"

namespace {

// Both sizes count a terminator, so the longest accepted texts are 255 and 1023 characters.
constexpr std::size_t kArgumentsCapacity = 256;
constexpr std::size_t kCommandLineCapacity = 1024;
constexpr char kRunnerVariable[] = "VELTRIX_WINDOWS_RUNNER";

void standardErrorSink(void*, const char16_t* text) {
  const std::string line = kr::platform::utf16ToUtf8(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

struct MessageSink {
  std::mutex mutex;
  KR_MessageSink sink = &standardErrorSink;
  void* context = nullptr;
};

// A local static is built on first use, so the sink is ready even for a call made during the
// start-up of another source file.
MessageSink& messageSink() {
  static MessageSink instance;
  return instance;
}

// The lock is held while the sink runs. A sink must not call back into KR_Process_tellUser or
// KR_Process_setMessageSink, because the mutex is not recursive.
void tellUser(const std::u16string& text) {
  MessageSink& m = messageSink();
  std::lock_guard guard(m.mutex);
  m.sink(m.context, text.c_str());
}

// Widens byte by byte, which is right only for ASCII text such as formatted numbers.
std::u16string ascii(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

// printf-like formatting of UTF-16 text with the few conversions the command lines need.
// nullopt for an unknown conversion.
std::optional<std::u16string> formatArguments(const char16_t* format, va_list arguments) {
  std::u16string out;
  for (const char16_t* p = format; *p != 0; ++p) {
    if (*p != u'%') {
      out.push_back(*p);
      continue;
    }
    char number[32];
    // A '%' at the very end reads the terminator here and falls to the default case, so the loop
    // does not step past the end of the format.
    switch (*++p) {
      case u'%':
        out.push_back(u'%');
        break;
      case u's': {
        const char16_t* text = va_arg(arguments, const char16_t*);
        out += text != nullptr ? std::u16string_view(text) : u"(null)";
        break;
      }
      case u'd':
      case u'i':
        std::snprintf(number, sizeof number, "%d", va_arg(arguments, int));
        out += ascii(number);
        break;
      case u'u':
        std::snprintf(number, sizeof number, "%u", va_arg(arguments, unsigned));
        out += ascii(number);
        break;
      case u'x':
      case u'X':
        // p already stands on the conversion letter, which selects lower or upper case digits.
        std::snprintf(number, sizeof number, *p == u'x' ? "%x" : "%X", va_arg(arguments, unsigned));
        out += ascii(number);
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

kr::platform::ProgramStart programStart(std::u16string_view program, std::u16string_view commandLine,
                                        std::u16string_view folder) {
  kr::platform::ProgramStart start;
  start.program = std::u16string(program);
  start.arguments = kr::splitCommandLine(commandLine);
  // Guarantees a first argument, the program's own name, so callers may use arguments.front()
  // without a check.
  if (start.arguments.empty()) start.arguments.push_back(start.program);
  start.workingFolder = std::u16string(folder);
  return start;
}

std::u16string_view textOrEmpty(const char16_t* text) {
  return text == nullptr ? u"" : text;
}

// The folder and the file name of a path, split at its last separator.
std::pair<std::u16string, std::u16string> splitFolder(std::u16string_view path) {
  // The path's length stands for "no separator found", since no index can reach it. With '/' as
  // separator, "/opt/tool/a.exe" splits into "/opt/tool/" and "a.exe".
  std::size_t last = path.size();
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (kr::platform::isPathSeparator(path[i])) last = i;
  }
  if (last == path.size()) return {std::u16string(), std::u16string(path)};
  return {std::u16string(path.substr(0, last + 1)), std::u16string(path.substr(last + 1))};
}

std::u16string windowsRunner() {
  // The build setting is used only when the variable gives no value.
  return kr::platform::environmentValue(kRunnerVariable).value_or(ascii(kr::settings::kWindowsRunner));
}

}  // namespace

void KR_Process_setMessageSink(KR_MessageSink sink, void* context) {
  MessageSink& m = messageSink();
  // Taking the lock waits for a message in progress, so once this function returns the previous
  // sink and its context are no longer in use here.
  std::lock_guard guard(m.mutex);
  m.sink = sink != nullptr ? sink : &standardErrorSink;
  m.context = sink != nullptr ? context : nullptr;
}

void KR_Process_tellUser(const char16_t* text) {
  if (text != nullptr) tellUser(text);
}

int KR_Process_run(int show, int* exitCode, const char16_t* program, const char16_t* format, ...) {
  (void)show;  // no console windows to show or hide here
  if (program == nullptr || program[0] == 0) return 0;
  va_list arguments;
  va_start(arguments, format);
  const std::optional<std::u16string> formatted =
      format != nullptr ? formatArguments(format, arguments) : std::optional<std::u16string>(u"");
  va_end(arguments);
  // A cut argument would run the program on something else than was meant.
  if (!formatted || formatted->size() >= kArgumentsCapacity) return 0;
  // The quotes keep a program path with spaces together as one argument. They and the space add 3
  // characters, so with 255 characters of arguments the path may have at most 765.
  const std::u16string commandLine = u"\"" + std::u16string(program) + u"\" " + *formatted;
  if (commandLine.size() >= kCommandLineCapacity) return 0;

  kr::platform::ProgramStart start = programStart(program, commandLine, u"");
  // Puts the exact program text back as first argument, whatever splitting the command line made
  // of it.
  start.arguments.front() = program;
  kr::platform::StartResult result;
  if (exitCode != nullptr) {
    result = kr::platform::runProgram(start, nullptr);
    // *exitCode is left as it was when the program could not be started, so the return value has
    // to be checked first.
    if (result.failure == kr::platform::StartFailure::None) *exitCode = result.exitCode;
  } else {
    result = kr::platform::startProgram(start);
  }
  return result.failure == kr::platform::StartFailure::None ? 1 : 0;
}

int KR_Process_runCapture(const char16_t* workingFolder, const char16_t* program, const char16_t* commandLine,
                          DataStream* output) {
  kr::platform::ProgramStart start =
      programStart(textOrEmpty(program), textOrEmpty(commandLine), textOrEmpty(workingFolder));
  start.searchPath = false;
  // Captures the stream pointer by value and is called only when output is not null. The stream
  // must stay open until runProgram returns.
  const kr::platform::OutputSink sink = [output](std::span<const std::uint8_t> bytes) {
    KR_Stream_write(output, bytes.data(), bytes.size());
  };
  const kr::platform::StartResult result =
      kr::platform::runProgram(start, output != nullptr ? &sink : nullptr);
  switch (result.failure) {
    case kr::platform::StartFailure::None:
      return result.exitCode;
    case kr::platform::StartFailure::NoOutputChannel:
      return -1;
    default:
      // System error 2, for example, gives "CreateProcess[2] error!". A missing output channel is
      // reported by its return value alone, without a message.
      tellUser(u"CreateProcess[" + ascii(std::to_string(result.systemError)) + u"] error!");
      return -2;
  }
}

int KR_Window_shellExecuteExOpen(const char16_t* path) {
  const std::u16string_view full = textOrEmpty(path);
  // Checked before the start so that a missing file is reported even when a runner would be the
  // program actually started.
  if (!kr::platform::isRegularFile(full)) {
    KR_LOG("所要执行的文件没有找到\n");
    return 0;
  }
  auto [folder, file] = splitFolder(full);
  const std::u16string runner = windowsRunner();
  kr::platform::ProgramStart start;
  start.workingFolder = folder;
  if (runner.empty()) {
    start.program = std::u16string(full);
    start.arguments = {file};
  } else {
    start.program = runner;
    // The bare file name is enough because the working folder is the file's own folder. The runner
    // comes first as the conventional name of the program itself.
    start.arguments = {runner, file};
  }
  switch (kr::platform::startProgram(start).failure) {
    case kr::platform::StartFailure::NotFound:
      KR_LOG("所要执行的文件没有找到\n");
      return 0;
    case kr::platform::StartFailure::Denied:
      KR_LOG("提升权限被用户拒绝\n");
      return 0;
    // Also reached by start failures other than the two above, so 1 does not prove that the
    // program is running.
    default:
      return 1;
  }
}

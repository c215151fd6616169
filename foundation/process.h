// Starting other programs: plainly (waiting for the exit code or not), with their console output
// captured into a stream, or, for the chip makers' Windows programs, as the shell would open them.
//
// Command lines are one text split by the Windows rules (foundation/command_line.h). Messages
// meant for the user (a program that cannot be started) go to a replaceable sink: the GUI shows
// them in a message box, the command line prints them on standard error.
#pragma once

struct DataStream;

using KR_MessageSink = void (*)(void* context, const char16_t* text);
// Installs the sink for user messages; null restores the standard-error sink.
void KR_Process_setMessageSink(KR_MessageSink sink, void* context);

// Hands a message for the user to the installed sink (the GUI shows it in a message box).
void KR_Process_tellUser(const char16_t* text);

// Runs "\"program\" arguments", where the arguments are `format` filled from the variable
// arguments: %s takes a const char16_t*, %d and %i an int, %u, %x and %X an unsigned, %% is a
// percent sign. The arguments must fit in 255 characters and the command line in 1023. With
// `exitCode`, waits for the program and stores its exit code. `show` matters only where programs
// have windows to show. 1 when the program was started, 0 otherwise.
int KR_Process_run(int show, int* exitCode, const char16_t* program, const char16_t* format, ...);

// Runs `program` (a path, not looked up on the search path) with `commandLine` (its first
// argument is the program's own name; null or empty: just the program) in `workingFolder` (null
// or empty: the caller's), waits for it, and writes its standard output and standard error into
// `output` while it runs (null: the output is not captured). The exit code; -1 when the output
// channel cannot be made; -2 when the program cannot be started, after sending the user
// "CreateProcess[<system error number>] error!".
int KR_Process_runCapture(const char16_t* workingFolder, const char16_t* program, const char16_t* commandLine,
                          DataStream* output);

// Opens a Windows program given by its full path from its own folder and does not wait for it.
// Where Windows programs cannot run directly, it is started through the runner of the build
// (VELTRIX_WINDOWS_RUNNER in the environment overrides it; an empty runner starts the program
// itself). 0, with a trace line, when the file was not found or starting it was refused;
// 1 otherwise.
int KR_Window_shellExecuteExOpen(const char16_t* path);

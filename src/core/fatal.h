// The fatal-error path: stops the devices, closes the log, shows the termination message and
// ends the process with exit status -code.
#pragma once

// Codes of the termination message.
enum TerminationCode : int {
  TC_EXIT_CHOSEN = -1,
  TC_VIDEO = -2,
  TC_PLAYER = -3,
  TC_MIXER = -4,
  TC_MEMORY = -5,
  TC_FILE_NOT_FOUND = -6,
  TC_LOADER = -7
};

[[noreturn]] void fatalExit(int code, const char* text);

// "ZYN terminated" and the code's suffix, into buffer (always terminated).
void terminationText(int code, const char* text, char* buffer, int size);

// The last step of every fatal path. The default ends the process with the status given;
// tests and fuzz targets install one that longjmps or throws so the path can be observed.
// A routine that returns is followed by the default.
using TerminationRoutine = void (*)(int exitStatus);
TerminationRoutine setTerminationRoutine(TerminationRoutine routine);

// Run by fatalExit before the log closes while the devices are up (installed by the device
// layer), and the way the message box is shown (standard error when none is installed).
using FatalHook = void (*)();
void setFatalDeviceShutdown(FatalHook hook);
using MessageBoxHook = void (*)(const char* title, const char* text);
void setMessageBoxHook(MessageBoxHook hook);

// The exit status of an ending without a failure (code 0, such as the quit message) when an
// output of the run failed afterwards, in the device shutdown (a capture that could not be
// finished). 0, the default, keeps status 0; a failure's own status always wins.
void setOutputFailureStatus(int status);

/*
 * Builds the termination message and runs the fatal exit path in a fixed order: device shutdown
 * hook, log close, message, termination routine, flush, then _Exit. The hooks are file-level
 * pointers set by the setters. That order stops the devices before the log closes and closes the
 * log before the message appears.
 */
#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/alloc.h"
#include "core/log.h"

namespace {
TerminationRoutine terminationRoutine = nullptr;
FatalHook deviceShutdown = nullptr;
MessageBoxHook messageBox = nullptr;
int outputFailureStatus = 0;

void append(char* buffer, int size, const char* piece) {
  size_t used = std::strlen(buffer);
  // Room leaves one byte for the terminator, so a long piece is cut to fit. buffer must already
  // hold a terminated string.
  size_t room = static_cast<size_t>(size) - 1 - used;
  size_t n = std::strlen(piece);
  if (n > room) n = room;
  std::memcpy(buffer + used, piece, n);
  buffer[used + n] = 0;
}
}  // namespace

void terminationText(int code, const char* text, char* buffer, int size) {
  if (size <= 0) return;
  buffer[0] = 0;
  append(buffer, size, "ZYN terminated");
  switch (code) {
    case TC_VIDEO: append(buffer, size, " - video device error"); break;
    case TC_PLAYER: append(buffer, size, " - player device error"); break;
    case TC_MIXER: append(buffer, size, " - mixer device error"); break;
    case TC_MEMORY: append(buffer, size, " - not enough memory available"); break;
    case TC_FILE_NOT_FOUND:
      append(buffer, size, " - file \"");
      append(buffer, size, text ? text : "");
      append(buffer, size, "\" not found");
      break;
    case TC_LOADER:
      append(buffer, size, " - ");
      append(buffer, size, text ? text : "");
      break;
    default: break;
  }
}

TerminationRoutine setTerminationRoutine(TerminationRoutine routine) {
  TerminationRoutine previous = terminationRoutine;
  terminationRoutine = routine;
  return previous;
}

void setFatalDeviceShutdown(FatalHook hook) { deviceShutdown = hook; }
void setMessageBoxHook(MessageBoxHook hook) { messageBox = hook; }
void setOutputFailureStatus(int status) { outputFailureStatus = status; }

void fatalExit(int code, const char* text) {
  if (deviceShutdown) {
    FatalHook hook = deviceShutdown;
    deviceShutdown = nullptr;  // a fatal error while shutting down must not loop
    hook();
  }
  logClose();
  // Code 0 and TC_EXIT_CHOSEN end without any message.
  if (code != 0 && code != TC_EXIT_CHOSEN) {
    static char message[512];
    terminationText(code, text, message, sizeof message);
    if (messageBox) {
      messageBox("winZYN", message);
    } else {
      std::fprintf(stderr, "%s\n", message);
      std::fflush(stderr);
    }
  }
  // The status is -code in one byte: TC_MEMORY (-5) gives 5 and TC_EXIT_CHOSEN gives 1. Only a
  // status of 0 falls back to the output failure status.
  int status = (-code) & 0xFF;
  if (status == 0) status = outputFailureStatus;
  if (terminationRoutine) terminationRoutine(status);
  std::fflush(stdout);
  // This is reached only if the termination routine returns. _Exit runs no atexit handlers, so the
  // unreached-allocation report must be made here.
  reportUnreachedAllocFailure();
  std::_Exit(status);
}

// The sound output thread: wakes every 2 ms and calls the poll function until it is asked to
// end. The request and the acknowledgement are two auto-reset events; the thread itself
// neither allocates memory nor logs.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "sound/player.h"

namespace {
// An auto-reset event: set wakes one waiter, and a successful wait resets it.
struct AutoResetEvent {
  std::mutex lock;
  std::condition_variable changed;
  bool signalled = false;

  void set() {
    {
      std::lock_guard<std::mutex> hold(lock);
      signalled = true;
    }
    changed.notify_one();
  }
  // True when the event was set within the timeout.
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(lock);
    if (!changed.wait_for(hold, timeout, [this] { return signalled; })) return false;
    signalled = false;
    return true;
  }
};

// Shared with the thread, so that a thread that never answered still finds its events when
// its poll function returns at last.
struct OutputThread {
  AutoResetEvent exitRequest;  // "ZYN_SOUNDEXITREQ"
  AutoResetEvent exitAck;      // "ZYN_SOUNDEXITACK"
  void (*poll)() = nullptr;
};

std::shared_ptr<OutputThread> running;
std::thread worker;
void (*callerPoll)() = nullptr;

void outputLoop(std::shared_ptr<OutputThread> self) {
  while (!self->exitRequest.wait(std::chrono::milliseconds(2))) self->poll();
  self->exitAck.set();
}

void stopThread() {
  if (!running) return;
  running->exitRequest.set();
  if (running->exitAck.wait(std::chrono::milliseconds(1000))) {
    worker.join();
  } else {
    // A poll function that never returns cannot be stopped; the thread is left to itself and
    // ends as soon as it gets back to its wait.
    worker.detach();
  }
  running.reset();
}
}  // namespace

int pollInit(void (*pollFunction)()) {
  logLine("pollInit: spawning output thread");
  if (player.pollOnCaller) {
    // The device's time moves only when the caller advances it; it runs the poll then.
    callerPoll = pollFunction;
    return 1;
  }
  stopThread();  // only one output thread exists at a time
  running = std::make_shared<OutputThread>();
  running->poll = pollFunction;
  worker = std::thread(outputLoop, running);
  return 1;
}

void pollClose() {
  logLine("pollClose: killing output thread");
  callerPoll = nullptr;
  stopThread();
}

void pollOnCallerThread() {
  if (callerPoll) callerPoll();
}

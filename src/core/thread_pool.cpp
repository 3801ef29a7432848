#include "core/thread_pool.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <pthread.h>

#include <atomic>
#include <cfenv>
#include <cstdio>
#include <system_error>
#include <thread>

#include "core/log.h"

namespace {

// A dispatch is one increment of generation; the workers count remaining down to 0. Both are
// waited on through the atomics' own wait and notify (no lock); a short spin first catches the
// quick succession of jobs within a frame.
struct Pool {
  std::atomic<unsigned> generation{0};
  std::atomic<int> remaining{0};
  std::atomic<bool> stopping{false};
  PoolJob job = nullptr;
  void* arg = nullptr;
  unsigned controlWord = 0;
  int rounding = FE_TONEAREST;
  int participants = 1;
  std::thread threads[kMaxRenderThreads];
};

Pool pool;
int requested = 0;

constexpr int kSpins = 4000;

// seen: the generation when the worker was started (earlier pools' dispatches are not its own).
void worker(int index, unsigned seen) {
  for (;;) {
    unsigned g = pool.generation.load(std::memory_order_acquire);
    for (int i = 0; i < kSpins && g == seen; i++) {
      _mm_pause();
      g = pool.generation.load(std::memory_order_acquire);
    }
    while (g == seen) {
      pool.generation.wait(seen, std::memory_order_acquire);
      g = pool.generation.load(std::memory_order_acquire);
    }
    seen = g;
    if (pool.stopping.load(std::memory_order_acquire)) return;
    fesetround(pool.rounding);
#ifndef __EMSCRIPTEN__  // WebAssembly has no floating-point control word
    _mm_setcsr(pool.controlWord);
#endif
    pool.job(pool.arg, index, pool.participants);
    if (pool.remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) pool.remaining.notify_one();
  }
}

}  // namespace

void setRenderThreads(int threads) { requested = threads < 0 ? 0 : threads > kMaxRenderThreads ? kMaxRenderThreads : threads; }

int requestedRenderThreads() {
  if (requested > 0) return requested;
  unsigned cores = std::thread::hardware_concurrency();
  if (cores < 1) cores = 1;
  return cores > unsigned(kMaxRenderThreads) ? kMaxRenderThreads : int(cores);
}

// A child forked while the pool runs has the calling thread alone: its jobs run on it, and
// nothing waits for workers the child does not have.
void poolAfterForkInChild() { pool.participants = 1; }

// Starts up to threads - 1 workers; returns the participants (1 and the workers made).
int startWorkers(int threads) {
  pool.stopping.store(false);
  // No job is dispatched before the count is final: the workers read it only in a job.
  int made = 1;
  for (int i = 1; i < threads; i++) {
    try {
      pool.threads[i] = std::thread(worker, i, pool.generation.load());
    } catch (const std::system_error&) {
      break;  // no room for another thread
    }
    made++;
  }
  pool.participants = made;
  return made;
}

int poolStart(int threads) {
  static bool forkHandled = false;
  if (!forkHandled) forkHandled = pthread_atfork(nullptr, nullptr, poolAfterForkInChild) == 0;
  poolStop();
  if (threads < 1) threads = 1;
  if (threads > kMaxRenderThreads) threads = kMaxRenderThreads;
  int made = startWorkers(threads);
  if (made < threads) {
    // The system refused a thread (an address-space or process limit): the threads made have
    // taken the room the show needs for its own memory. Half of them are kept.
    int firstMade = made;
    int keep = made / 2 > 1 ? made / 2 : 1;
    poolStop();
    made = startWorkers(keep);
    // One note: the drawing goes on with fewer threads, to the same pixels.
    char note[160];
    std::snprintf(note, sizeof note,
                  "renderer: only %d of %d drawing threads could be started; drawing with %d to leave memory for the show",
                  firstMade, threads, made);
    logLine(note);
    std::fprintf(stderr, "%s\n", note);
    std::fflush(stderr);
  }
  return made;
}

void poolStop() {
  if (pool.participants <= 1) return;
  pool.stopping.store(true, std::memory_order_release);
  pool.generation.fetch_add(1, std::memory_order_release);
  pool.generation.notify_all();
  for (int i = 1; i < pool.participants; i++) pool.threads[i].join();
  pool.participants = 1;
}

int poolParticipants() { return pool.participants; }

void poolRun(PoolJob job, void* arg) {
  const int n = pool.participants;
  if (n <= 1) {
    job(arg, 0, 1);
    return;
  }
  pool.job = job;
  pool.arg = arg;
  pool.rounding = fegetround();
  pool.controlWord = _mm_getcsr() & ~0x3Fu;  // without the exception flags
  pool.remaining.store(n - 1, std::memory_order_relaxed);
  pool.generation.fetch_add(1, std::memory_order_release);
  pool.generation.notify_all();
  job(arg, 0, n);
  int left = pool.remaining.load(std::memory_order_acquire);
  for (int i = 0; i < kSpins && left != 0; i++) {
    _mm_pause();
    left = pool.remaining.load(std::memory_order_acquire);
  }
  while (left != 0) {
    pool.remaining.wait(left, std::memory_order_acquire);
    left = pool.remaining.load(std::memory_order_acquire);
  }
}

namespace {
struct Share {
  BandJob job;
  void* arg;
  int64_t count, grain;
  std::atomic<int64_t> next;
};

void runShare(void* arg, int, int) {
  Share& s = *static_cast<Share*>(arg);
  for (;;) {
    const int64_t first = s.next.fetch_add(s.grain, std::memory_order_relaxed);
    if (first >= s.count) break;
    const int64_t last = first + s.grain < s.count ? first + s.grain : s.count;
    s.job(s.arg, int(first), int(last));
  }
}

// Pieces a participant of poolBands: enough for the others to make up for a late start.
constexpr int kBandsPerParticipant = 4;
}  // namespace

void poolShare(int count, int grain, BandJob job, void* arg) {
  if (count <= 0) return;
  if (grain < 1) grain = 1;
  if (pool.participants <= 1 || count <= grain) {
    job(arg, 0, count);
    return;
  }
  Share share{job, arg, count, grain, {0}};
  poolRun(runShare, &share);
}

void poolBands(int count, int64_t pixels, BandJob job, void* arg) {
  if (count <= 0) return;
  if (pool.participants <= 1 || count < 2 || pixels < kMinSharedPixels) {
    job(arg, 0, count);
    return;
  }
  const int64_t pieces = int64_t(pool.participants) * kBandsPerParticipant;
  poolShare(count, int((count + pieces - 1) / pieces), job, arg);
}

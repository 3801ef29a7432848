// The drawing threads: every participant runs each job once with the caller's rounding, the
// pool restarts cleanly, shared pieces cover every item once, and the shared clears leave the
// one-thread buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cfenv>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/thread_pool.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "render_test_util.h"

namespace {

struct Seen {
  std::atomic<int> runs[kMaxRenderThreads];
  std::atomic<int> upward;
  std::atomic<int> participants;
};

void record(void* arg, int participant, int participants) {
  Seen& s = *static_cast<Seen*>(arg);
  s.runs[participant]++;
  // 1 + 2^-30 rounds to 1 + 2^-23 only when rounding up.
  volatile float tiny = 1.0f / 1073741824.0f;
  if (1.0f + tiny > 1.0f) s.upward++;
  s.participants = participants;
}

TEST(ThreadPool, EveryParticipantRunsEachJobOnceWithTheCallersRounding) {
  for (int threads : {1, 2, 3, 7}) {
    for (int start = 0; start < 2; start++) {  // a second start after a stop
      ASSERT_EQ(poolStart(threads), threads);
      for (int job = 0; job < 50; job++) {
        Seen seen{};
        fesetround(job % 2 ? FE_UPWARD : FE_TONEAREST);
        poolRun(record, &seen);
        fesetround(FE_TONEAREST);
        for (int p = 0; p < kMaxRenderThreads; p++) ASSERT_EQ(seen.runs[p].load(), p < threads ? 1 : 0);
        EXPECT_EQ(seen.upward.load(), job % 2 ? threads : 0);
        EXPECT_EQ(seen.participants.load(), threads);
      }
      poolStop();
      EXPECT_EQ(poolParticipants(), 1);
    }
  }
}

struct Pieces {
  std::vector<std::atomic<int>> hits;
  int grain;
  std::atomic<int> oversize{0};
  explicit Pieces(int count, int g) : hits(size_t(count)), grain(g) {}
};

void countPiece(void* arg, int first, int last) {
  Pieces& p = *static_cast<Pieces*>(arg);
  if (last - first > p.grain || last <= first) p.oversize++;
  for (int i = first; i < last; i++) p.hits[size_t(i)]++;
}

// Pieces taken in turn cover every item exactly once, none larger than the grain when threads
// share them.
TEST(ThreadPool, SharedPiecesCoverEveryItemOnce) {
  for (int threads : {1, 2, 3, 7}) {
    poolStart(threads);
    for (int count : {0, 1, 7, 1000, 65536})
      for (int grain : {1, 3, 16, 100000}) {
        Pieces pieces(count, grain);
        poolShare(count, grain, countPiece, &pieces);
        SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " items, grain " << grain);
        if (threads > 1) {
          EXPECT_EQ(pieces.oversize.load(), 0);
        }
        for (int i = 0; i < count; i++) ASSERT_EQ(pieces.hits[size_t(i)].load(), 1) << "item " << i;
        Pieces bands(count, count);
        poolBands(count, int64_t(count) * 1000, countPiece, &bands);
        for (int i = 0; i < count; i++) ASSERT_EQ(bands.hits[size_t(i)].load(), 1) << "band item " << i;
      }
    poolStop();
  }
}

TEST(ThreadPool, SharedClearsLeaveTheOneThreadBuffers) {
  const int w = 641, h = 479;
  for (int mode : {0, 1, 2})
    for (int depth : {0, 1}) {
      std::vector<uint32_t> oneColour(size_t(w) * h, 0x12345678), oneDepth(size_t(w) * h, 0x9ABCDEF0);
      poolStart(1);
      renderRoundingOn();
      clearTarget(oneColour.data(), oneDepth.data(), w, h, mode, depth);
      for (int threads : {2, 3, 7}) {
        poolStart(threads);
        std::vector<uint32_t> colour(size_t(w) * h, 0x12345678), depthBuffer(size_t(w) * h, 0x9ABCDEF0);
        clearTarget(colour.data(), depthBuffer.data(), w, h, mode, depth);
        EXPECT_EQ(colour, oneColour) << "mode " << mode << ", " << threads << " threads";
        EXPECT_EQ(depthBuffer, oneDepth) << "mode " << mode << ", " << threads << " threads";
      }
      renderRoundingOff();
      poolStop();
    }
}

}  // namespace

// A child forked while three threads run (the player's reload trial forks so) runs its jobs on
// its one thread and ends; before, it waited for ever on workers it does not have.
TEST(ThreadPool, ForkedChildRunsJobsOnItsOwnThread) {
  poolStart(3);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);
    Seen seen{};
    poolRun(record, &seen);
    _exit(poolParticipants() == 1 && seen.participants == 1 && seen.runs[0] == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  poolStop();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

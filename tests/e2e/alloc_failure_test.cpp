// Allocation failure at every point of the sample show: the player runs with ZYN_FAIL_ALLOC_AT=N
// (the N-th heap request of the process fails as an exhausted heap does) and must end with
// status 5, "ZYN terminated - not enough memory available" on standard error and, once the log
// is open, "malloc: Error - Allocation failed!" in it; never a signal, a hang or another status.
//
// Two stretches of the show: its start-up through the first frames (headless, --fps 10
// --seconds 2: opening the archives, the script, the devices, the first tune and the first two
// meta-scenes), and the second tune's start with its two meta-scene loads (--fps 1, about 100
// seconds in). A run with a large N tells how many requests each stretch makes. The suite runs
// a seeded sample of N in each; the sweep takes every N:
//   ZYN_ALLOC_SWEEP=all build/bin/test_e2e --gtest_filter='AllocFailure.*'
// ZYN_ALLOC_CASES (suite: 40 and 4) and ZYN_ALLOC_SEED choose another sample; ZYN_ALLOC_JOBS
// runs that many players at once (default: the core count).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/alloc.h"
#include "player_run.h"
#include "test_util.h"

namespace {

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

bool fullSweep() {
  const char* v = std::getenv("ZYN_ALLOC_SWEEP");
  return v && std::string(v) == "all";
}

PlayerRun runFailingAt(const TempDir& dir, long long n, const std::string& options) {
  return runPlayer(dir, "--data '" + sampleShowDir() + "' --headless " + options,
                   "ZYN_FAIL_ALLOC_AT=" + std::to_string(n) + " timeout -s KILL 120");
}

// The heap requests a whole run makes, from the player's own count.
long long requestsOfRun(const std::string& options) {
  TempDir dir;
  PlayerRun run = runFailingAt(dir, 1000000000LL, options);
  EXPECT_EQ(run.status, 0) << run.err;
  long long made = -1;
  size_t at = run.err.find("the run made ");
  if (at != std::string::npos) made = std::atoll(run.err.c_str() + at + 13);
  EXPECT_GT(made, 0) << run.err;
  return made;
}

// Every N of a range, or a seeded sample of it that always holds both ends.
std::vector<long long> choose(long long first, long long last, int cases, unsigned seed) {
  std::vector<long long> picks;
  if (last < first) return picks;
  if (fullSweep() || last - first + 1 <= cases) {
    for (long long n = first; n <= last; n++) picks.push_back(n);
    return picks;
  }
  std::mt19937_64 random(seed);
  picks = {first, last};
  while (static_cast<int>(picks.size()) < cases) picks.push_back(first + static_cast<long long>(random() % (last - first + 1)));
  std::sort(picks.begin(), picks.end());
  picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
  return picks;
}

// Runs the player failing at each N, some at once; reports every run that ends otherwise.
void expectEveryFailureIsOrderly(const std::vector<long long>& picks, const std::string& options) {
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::map<int, int> statuses;
  int withoutLog = 0;
  auto worker = [&] {
    for (size_t i = next++; i < picks.size(); i = next++) {
      TempDir dir;
      PlayerRun run = runFailingAt(dir, picks[i], options);
      std::string log = readText(dir.file("log.txt"));
      bool logOpen = !log.empty();
      std::lock_guard<std::mutex> hold(lock);
      statuses[run.status]++;
      if (!logOpen) withoutLog++;
      EXPECT_EQ(run.status, 5) << "N=" << picks[i] << "\n" << run.err << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
      EXPECT_NE(run.err.find("ZYN terminated - not enough memory available"), std::string::npos)
          << "N=" << picks[i] << "\n" << run.err;
      if (logOpen) {
        EXPECT_NE(log.find("malloc: Error - Allocation failed!\r\n"), std::string::npos)
            << "N=" << picks[i] << "\n" << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
      }
    }
  };
  int jobs = std::max(1, envInt("ZYN_ALLOC_JOBS", static_cast<int>(std::thread::hardware_concurrency())));
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; j++) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  std::string figures;
  for (auto& [status, count] : statuses) figures += " status " + std::to_string(status) + ": " + std::to_string(count);
  std::printf("allocation failures (%s): %zu runs from N=%lld to %lld;%s; %d before the log opened\n", options.c_str(),
              picks.size(), picks.empty() ? 0 : picks.front(), picks.empty() ? 0 : picks.back(), figures.c_str(),
              withoutLog);
}

class AllocFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!allocFaultInjection() || !allocInterposed())
      GTEST_SKIP() << "built without the allocation fault switch or without the accounting heap";
    sampleShowDir();
    ASSERT_FALSE(HasFailure()) << "the runs need the sample show";
  }
};

TEST_F(AllocFailure, EveryRequestOfTheStartUpEndsWithStatus5) {
  const std::string options = "--fps 10 --seconds 2";
  long long total = requestsOfRun(options);
  ASSERT_GT(total, 100);
  expectEveryFailureIsOrderly(
      choose(1, total, envInt("ZYN_ALLOC_CASES", 40), static_cast<unsigned>(envInt("ZYN_ALLOC_SEED", 1))), options);
}

// The second tune starts at about 100 s of show time; its two meta-scenes load before the
// 115th second.
TEST_F(AllocFailure, RequestsOfTheLaterMetaSceneLoadsEndWithStatus5) {
  long long before = requestsOfRun("--fps 1 --seconds 98");
  long long after = requestsOfRun("--fps 1 --seconds 115");
  ASSERT_GT(after, before + 100) << "the meta-scene loads allocate";
  expectEveryFailureIsOrderly(choose(before + 1, after, envInt("ZYN_ALLOC_CASES", 4),
                                     static_cast<unsigned>(envInt("ZYN_ALLOC_SEED", 1)) + 7919u),
                              "--fps 1 --seconds 115");
}

}  // namespace

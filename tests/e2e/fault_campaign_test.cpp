// Damaged shows: the sample show with one archive, or one member of it (script, scene, meta,
// object, picture, tune), truncated or with bytes flipped at random, played headless for two
// seconds. Every run must end by itself with 0 or one of the documented failure statuses,
// never by a signal or a hang. The suite runs a short seeded sample; the campaign is the same
// test with more cases:
//   ZYN_FAULT_CASES=300 ZYN_FAULT_SEED=1 build/bin/test_e2e --gtest_filter='FaultCampaign.*'
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/paq.h"
#include "player_run.h"
#include "programs.h"
#include "test_util.h"
#include "writers/paq_writer.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::vector<PaqMemberSource> readArchive(const std::string& path) {
  std::vector<PaqMemberSource> members;
  sbinfile file;
  paqbinfile archive;
  if (file.openFile(path.c_str(), FO_READ_SEEKABLE) != 0 || archive.setArchive(&file) != 1) return members;
  for (uint32_t i = 0; i < archive.entryCount(); i++) {
    if (archive.openEntry(i) != 0) continue;
    Bytes data(static_cast<size_t>(archive.size()));
    if (!data.empty()) archive.read(data.data(), static_cast<int>(data.size()));
    members.push_back({archive.entry(i).name, data});
  }
  archive.closeArchive();
  return members;
}

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// Truncates the bytes (to a random length, often near the start) or flips 1..16 random bytes.
std::string damage(Bytes& bytes, std::mt19937& random) {
  if (bytes.empty()) return "empty";
  if (random() % 2 == 0) {
    size_t keep = random() % 3 == 0 ? random() % std::min<size_t>(bytes.size(), 64) : random() % bytes.size();
    bytes.resize(keep);
    return "truncated to " + std::to_string(keep);
  }
  int flips = 1 + static_cast<int>(random() % 16);
  for (int k = 0; k < flips; k++) bytes[random() % bytes.size()] ^= static_cast<unsigned char>(1 + random() % 255);
  return std::to_string(flips) + " bytes flipped";
}

// The statuses a damaged show may end with: 0 (the damage was harmless), 5 (memory), 6 (a
// missing file), 7 (a loader's fatal message, or a meta-scene or tune that could not be loaded
// during the show), 255 (the start-up refused the script or font).
const std::set<int> allowedStatuses = {0, 5, 6, 7, 255};

TEST(FaultCampaign, DamagedShowsEndWithADocumentedStatus) {
  const std::string show = sampleShowDir();
  const char* archives[2] = {"demo.paq", "sound.paq"};
  std::vector<PaqMemberSource> members[2];
  Bytes archiveBytes[2];
  for (int a = 0; a < 2; a++) {
    members[a] = readArchive(show + "/" + archives[a]);
    ASSERT_FALSE(members[a].empty()) << archives[a];
    ASSERT_TRUE(readWholeFile(show + "/" + archives[a], archiveBytes[a]));
  }
  const int cases = envInt("ZYN_FAULT_CASES", 6);
  const unsigned seed = static_cast<unsigned>(envInt("ZYN_FAULT_SEED", 1));
  std::map<int, int> seen;
  for (int c = 0; c < cases; c++) {
    std::mt19937 random(seed * 100003u + static_cast<unsigned>(c));
    TempDir dir;
    int a = random() % 4 == 0 ? 1 : 0;  // the tunes' archive a quarter of the time
    std::string what;
    Bytes damaged;
    if (random() % 5 == 0) {
      damaged = archiveBytes[a];
      what = std::string(archives[a]) + " " + damage(damaged, random);
    } else {
      std::vector<PaqMemberSource> copy = members[a];
      PaqMemberSource& m = copy[random() % copy.size()];
      what = m.name + " in " + archives[a] + " " + damage(m.data, random);
      std::string error;
      ASSERT_TRUE(buildPaqArchive(copy, random() % 2 == 0, damaged, &error)) << error;
    }
    ASSERT_TRUE(writeWholeFile(dir.file(archives[a]), damaged));
    ASSERT_TRUE(writeWholeFile(dir.file(archives[1 - a]), archiveBytes[1 - a]));
    PlayerRun run = runPlayer(dir, "--data . --headless --fps 10 --seconds 2",
                              "timeout -s KILL 120 ");
    seen[run.status]++;
    EXPECT_TRUE(allowedStatuses.count(run.status)) << "case " << c << " (" << what << "): status " << run.status
                                                   << "\n" << run.err.substr(0, 2000);
    if (run.status != 0 && run.status != 255) {
      // A fatal end names its reason on standard error (the message box's text).
      EXPECT_NE(run.err.find("ZYN terminated"), std::string::npos) << "case " << c << " (" << what << ")\n" << run.err;
    }
  }
  std::string figures;
  for (auto& [status, count] : seen) figures += " status " + std::to_string(status) + ": " + std::to_string(count);
  std::printf("fault campaign: %d cases, seed %u;%s\n", cases, seed, figures.c_str());
}

}  // namespace

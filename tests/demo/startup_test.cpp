/*
 * Tests the demo start-up routine exepre and its partner shutdownDemo, with the show's files
 * written into a temporary folder that is set as the plain-file folder. Each fixture test writes
 * final.scr (and sometimes lyrics.txt), runs exepre while capturing standard output, then checks
 * the status, the exact console text, the settings and the global tables it fills: events, scenes,
 * font glyphs, sine table and lyric list. TearDown shuts the demo down, points the folder back at
 * "." and clears processorInfo, so every test starts from released globals whatever the previous
 * one left.
 */
#include "demo/startup.h"

#include <string>

#include "core/alloc.h"
#include "core/engine_tables.h"
#include "core/paq.h"
#include "demo/font.h"
#include "demo/lyrics.h"
#include "demo/script.h"
#include "platform/cpu.h"
#include "test_util.h"
#include "writers/paq_writer.h"

namespace {
// Printed first by every run, including the run that refuses the processor.
const char kBanner[] = "\r\nLumivora (Windows)\r\n\n";

struct StartupRun {
  int status;
  std::string console;
};

// Capture must begin before exepre prints and be read exactly once afterwards, so both happen here
// around the single call.
StartupRun runExepre(ZynSettings* settings) {
  testing::internal::CaptureStdout();
  int status = exepre(settings);
  return {status, testing::internal::GetCapturedStdout()};
}

class StartupTest : public testing::Test {
 protected:
  void SetUp() override {
    setPlainFileFolder(dir.path().c_str());
    // The start-up reads the lyric list, which every show has (a missing member ends the
    // program): an empty one unless a test writes its own.
    ASSERT_TRUE(writeWholeFile(dir.file("lyrics.txt"), "", 0));
  }
  void TearDown() override {
    shutdownDemo();
    setPlainFileFolder(".");
    // A test that forges processorInfo would otherwise carry its fake processor into later tests.
    processorInfo = {};
  }
  void writeScript(const std::string& text) { ASSERT_TRUE(writeWholeFile(dir.file("final.scr"), text.data(), text.size())); }

  TempDir dir;
};
}  // namespace

TEST_F(StartupTest, PreparesTheShow) {
  writeScript("defscene 1 a.ngs\r\nplaytune 0 0 t.mp3\r\nplayscene 24 1\r\nstopdemo 48\r\n");
  ZynSettings settings;
  StartupRun run = runExepre(&settings);
  ASSERT_EQ(run.status, 1) << run.console;
  EXPECT_EQ(run.console, std::string(kBanner) + "initializing softwarerendering engine...\r\n");
  EXPECT_EQ(settings.showSetup, 1);
  EXPECT_EQ(settings.width, 512);
  EXPECT_EQ(settings.height, 384);
  EXPECT_EQ(settings.sampleRate, 44100);
  ASSERT_EQ(eventCount, 3);
  // The defscene line adds no event, so playtune, playscene and stopdemo give three. Script times
  // are scaled so that 24 becomes 65536 and 48 becomes 131072; 12 becomes 32768 in the archive
  // test.
  EXPECT_EQ(eventTable[1].time, 65536);
  EXPECT_EQ(eventTable[2].time, 131072);
  EXPECT_EQ(demoFont.glyphWidth, 4);
  ASSERT_NE(demoFont.glyphs[static_cast<unsigned char>('A')], nullptr);
  ASSERT_NE(sineTable, nullptr);
  // Index 8192 holds the sine's peak of exactly 1.0.
  EXPECT_EQ(sineTable[8192], 1.0f);
  shutdownDemo();
  EXPECT_EQ(eventTable, nullptr);
  EXPECT_EQ(sceneTable, nullptr);
  EXPECT_EQ(demoFont.glyphs[static_cast<unsigned char>('A')], nullptr);
  EXPECT_EQ(sineTable, nullptr);
}

TEST_F(StartupTest, ScriptErrorStopsBeforeTheFont) {
  writeScript("defscene 0 a\r\nbogus 1\r\n");
  ZynSettings settings;
  StartupRun run = runExepre(&settings);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, std::string(kBanner) + "initializing softwarerendering engine...\r\n" +
                             "scene.scr: unknown keyword \"bogus\" in line #2\r\n");
  EXPECT_EQ(demoFont.glyphs[0], nullptr);
  EXPECT_EQ(sineTable, nullptr);
  EXPECT_EQ(settings.width, 320);
}

TEST_F(StartupTest, NoMmxRefusesBeforeOpeningAnything) {
  writeScript("defscene 0 a\r\nplayscene 0 0\r\n");
  // This is a processor already marked as detected for which processorHasMmx reports no MMX, so
  // exepre refuses it before any file is opened.
  processorInfo = {1, 0x52, 0};
  ZynSettings settings;
  StartupRun run = runExepre(&settings);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, std::string(kBanner) +
                             "Error: Your CPU is not capable of the Pentium MMX instruction set.\r\n"
                             "  Since this instruction set is widely used nowadays and nearly everyone's\r\n"
                             "  got a computer that supports the MMX instructions we decided to make\r\n"
                             "  our demo 'MMX-only', because it gives us more advantages and more speed\r\n"
                             "  in our codes. So we're very sorry, but there's surely someone in your\r\n"
                             "  neighbourhood who has got an MMX computer. Ask him to run the demo\r\n"
                             "  on his computer or buy a new one 'coz most games won't run on your's\r\n"
                             "  any more, either :)\r\n\n");
  EXPECT_EQ(demoArchiveFile.mode() & SM_OPEN, 0);
  EXPECT_EQ(eventTable, nullptr);
}

TEST(Processor, CpuidReportsMmxOnThisMachine) {
  detectProcessor();
  EXPECT_EQ(processorInfo.detected, 1);
  // Every x86-64 processor has MMX.
  EXPECT_TRUE(processorHasMmx());
  EXPECT_NE(processorInfo.familyModel, 0);
  processorInfo = {};
}

TEST_F(StartupTest, ReadsTheScriptFromTheDemoArchive) {
  // The quoted scene name keeps its space. The script comes from demo.paq, since no loose
  // final.scr is written here.
  std::string script = "defscene 0 \"a b.ngs\"\r\nplayscene 0 0\r\nplayscene 12 0\r\n";
  std::string error;
  ASSERT_TRUE(writePaqArchive(dir.file("demo.paq"),
                              {{"final.scr", std::vector<unsigned char>(script.begin(), script.end())},
                               {"other.txt", std::vector<unsigned char>(300, 'x')}},
                              false, &error))
      << error;
  ZynSettings settings;
  StartupRun run = runExepre(&settings);
  ASSERT_EQ(run.status, 1) << run.console;
  EXPECT_STREQ(sceneTable[0].name, "a b.ngs");
  ASSERT_EQ(eventCount, 2);
  EXPECT_EQ(eventTable[1].time, 32768);
  EXPECT_EQ(demoArchiveFile.mode() & SM_OPEN, SM_OPEN);
}

TEST_F(StartupTest, ShutdownReturnsEveryByte) {
  writeScript("defscene 3 a\r\nplayscene 0 0\r\n");
  // The counter only tracks the heap when allocation is interposed, hence the check further down.
  // Calling shutdownDemo twice shows that a second shut-down over already released tables is
  // harmless.
  int32_t before = allocatedBytes.load();
  ZynSettings settings;
  ASSERT_EQ(runExepre(&settings).status, 1);
  shutdownDemo();
  shutdownDemo();
  if (allocInterposed()) {
    EXPECT_EQ(allocatedBytes.load(), before);
  }
}

// The lyric list is read from the demo archive once the engine tables are built, read again by
// a reload, and released by the shut-down.
TEST_F(StartupTest, LyricListIsReadAtStartAndReleasedAtShutdown) {
  writeScript("defscene 0 a\r\nplayscene 0 0\r\n");
  // A single lyric line, so the count is 1 before and after a reload and 0 after the shut-down.
  const std::string list = "1 2.5 a.bmp t.bmp 50 40 1.5 0.5 0.2 3 1 0.1 1 90 2 180\r\n";
  ASSERT_TRUE(writeWholeFile(dir.file("lyrics.txt"), list.data(), list.size()));
  ZynSettings settings;
  EXPECT_EQ(runExepre(&settings).status, 1);
  ASSERT_NE(sineTable, nullptr);
  EXPECT_EQ(lyricEventCount(), 1);
  ASSERT_NE(lyricEvent(0), nullptr);
  EXPECT_STREQ(lyricEvent(0)->alphaName, "a.bmp");
  EXPECT_EQ(reloadShowContent(), 1);
  EXPECT_EQ(lyricEventCount(), 1);
  shutdownDemo();
  EXPECT_EQ(lyricEventCount(), 0);
}

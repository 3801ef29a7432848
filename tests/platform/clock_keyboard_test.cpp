// The system clock's unit and wrap, and the key latches.
#include <chrono>
#include <thread>

#include "core/clock.h"
#include "platform/keyboard.h"
#include "test_util.h"

// The clock counts 65536 units a second from milliseconds and truncates. For example, 32767999 ms
// is 2147483582.464 units, kept as 2147483582, and 32768000 ms, which is 2^31 units, wraps to 0.
TEST(SystemClock, UnitAndWrap) {
  EXPECT_EQ(systemClockAt(0), 0);
  EXPECT_EQ(systemClockAt(1000), 65536);
  EXPECT_EQ(systemClockAt(32767999), 2147483582);
  EXPECT_EQ(systemClockAt(32768000), 0);
  EXPECT_EQ(systemClockAt(32768000 + 500), 32768);
  int32_t a = systemClock(), b = systemClock();
  EXPECT_GE(a, 0);
  // Two reads in a row may straddle the wrap, and then the second lies within the first second
  // after it.
  EXPECT_TRUE(b >= a || b < 65536) << "monotonic except at the wrap";
}

TEST(SystemClock, ElapsedTimeBridgesTheWrap) {
  EXPECT_EQ(clockElapsed(1000, 400), 600);
  EXPECT_EQ(clockElapsed(400, 400), 0);
  // Started 648 units before the wrap, read 500 units after it.
  EXPECT_EQ(clockElapsed(500, 2147483000), 1148);
  // One millisecond before the wrap reads 2147483582, so 66 units remain up to 2^31.
  EXPECT_EQ(clockElapsed(0, systemClockAt(CLOCK_WRAP_MILLISECONDS - 1)), 2147483648 - 2147483582);
  // One second on each side of the wrap is two seconds, whatever the truncation at the wrap.
  int32_t before = systemClockAt(CLOCK_WRAP_MILLISECONDS - 1000), after = systemClockAt(CLOCK_WRAP_MILLISECONDS + 1000);
  // The earlier read is 32767 s, or 2147418112 units, and the later one is 65536, so the elapsed
  // time is 65536 plus 65536; the bounds allow one unit of truncation either way.
  EXPECT_GE(clockElapsed(after, before), 2 * 65536 - 1);
  EXPECT_LE(clockElapsed(after, before), 2 * 65536 + 1);
}

namespace {
// A millisecond count the test sets by hand, read through readFakeMilliseconds once that is
// installed as the clock's source.
uint64_t fakeMilliseconds = 0;
uint64_t readFakeMilliseconds() { return fakeMilliseconds; }
}  // namespace

TEST(SystemClock, MillisecondSourceForTests) {
  fakeMilliseconds = CLOCK_WRAP_MILLISECONDS - 1;
  setClockMillisecondSource(readFakeMilliseconds);
  EXPECT_EQ(systemClock(), 2147483582);
  // Two milliseconds on is 1 ms past the wrap, which is 65.536 units, truncated to 65.
  fakeMilliseconds += 2;
  EXPECT_EQ(systemClock(), 65);
  // A null source returns the clock to its own count. A 20 ms sleep is then checked against 1245
  // units, the value for 19 ms, to allow for rounding.
  setClockMillisecondSource(nullptr);
  int32_t a = systemClock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(clockElapsed(systemClock(), a), 19 * 65536 / 1000) << "the monotonic count again";
}

class KeyboardTest : public ::testing::Test {
 protected:
  // Each keyboard test starts with a window key source so that startKeyboard succeeds. TearDown
  // removes the source and any script so the free-standing tests below begin without either.
  void SetUp() override {
    setWindowKeySource(1);
    ASSERT_EQ(startKeyboard(), 1);
  }
  void TearDown() override {
    stopKeyboard();
    setWindowKeySource(0);
    clearKeyScript();
  }
};

// A press and release between two queries is latched: the first query reports it and clears the
// latch.
TEST_F(KeyboardTest, PressAndReleaseBetweenQueriesIsOnePress) {
  keyEvent(KEY_X, 1);
  keyEvent(KEY_X, 0);
  EXPECT_TRUE(keyPressed(KEY_X));
  EXPECT_FALSE(keyPressed(KEY_X));
  EXPECT_FALSE(keyPressed(KEY_P));
}

TEST_F(KeyboardTest, HeldKeyReportsAPressAtEveryQuery) {
  keyEvent(KEY_SPACE, 1);
  for (int i = 0; i < 5; i++) EXPECT_TRUE(keyPressed(KEY_SPACE)) << i;
  keyEvent(KEY_SPACE, 0);
  EXPECT_TRUE(keyPressed(KEY_SPACE)) << "latched by the last reading while down";
  EXPECT_FALSE(keyPressed(KEY_SPACE));
}

// A second start drops the earlier Escape latch. After stop, events are ignored, and codes outside
// 0 to 255 read as not pressed.
TEST_F(KeyboardTest, StartClearsLatchesAndStopIgnoresKeys) {
  keyEvent(KEY_ESCAPE, 1);
  ASSERT_EQ(startKeyboard(), 1);
  EXPECT_FALSE(keyPressed(KEY_ESCAPE));
  stopKeyboard();
  keyEvent(KEY_P, 1);
  EXPECT_FALSE(keyPressed(KEY_P));
  EXPECT_FALSE(keyPressed(-1));
  EXPECT_FALSE(keyPressed(256));
}

TEST(Keyboard, WithoutAKeySourceStartFailsAndNothingIsPressed) {
  setWindowKeySource(0);
  clearKeyScript();
  EXPECT_EQ(startKeyboard(), 0);
  keyEvent(KEY_ESCAPE, 1);
  EXPECT_FALSE(keyPressed(KEY_ESCAPE));
}

// A headless run has a keyboard by design: it starts, and no query ever reports a press.
TEST(Keyboard, HeadlessKeyboardStartsAndNeverReportsAKey) {
  setWindowKeySource(0);
  clearKeyScript();
  setHeadlessKeySource(1);
  EXPECT_EQ(startKeyboard(), 1);
  for (int code : {KEY_ESCAPE, KEY_P, KEY_SPACE, KEY_RIGHT}) EXPECT_FALSE(keyPressed(code)) << code;
  stopKeyboard();
  setHeadlessKeySource(0);
}

// Each line is a frame and a key name. A blank line is skipped, and lines need not be in frame
// order, since Escape at frame 0 follows P at frame 3.
TEST(KeyScript, NamesAndFramesDeliveredInOrder) {
  setWindowKeySource(0);
  ASSERT_EQ(parseKeyScript("3 P\n0 Escape\n\n3 KP6\n5 Right\n"), 1);
  ASSERT_EQ(startKeyboard(), 1);  // delivers frame 0
  EXPECT_TRUE(keyPressed(KEY_ESCAPE));
  EXPECT_FALSE(keyPressed(KEY_P));
  keyScriptFrame(1);
  keyScriptFrame(2);
  EXPECT_FALSE(keyPressed(KEY_P));
  keyScriptFrame(3);
  EXPECT_TRUE(keyPressed(KEY_P));
  EXPECT_TRUE(keyPressed(KEY_PAD6));
  EXPECT_FALSE(keyPressed(KEY_P)) << "a scripted press is released in its frame";
  keyScriptFrame(5);
  EXPECT_TRUE(keyPressed(KEY_RIGHT));
  stopKeyboard();
  clearKeyScript();
}

// These are refused: a frame that is not a number, an unknown name, a missing name, a negative
// frame and a third field.
TEST(KeyScript, BadLinesAreRefused) {
  const char* bad[] = {"x P\n", "1 Q\n", "1\n", "-1 P\n", "1 P extra\n"};
  for (const char* text : bad) EXPECT_EQ(parseKeyScript(text), 0) << text;
  struct {
    const char* name;
    int code;
  } names[] = {{"Escape", 1}, {"1", 2}, {"P", 25}, {"X", 45}, {"S", 31}, {"Space", 57},
               {"KP4", 75},   {"KP6", 77}, {"Left", 203}, {"Right", 205}, {"escape", 0}};
  // Names are case-sensitive, so escape gives 0. Left and Right are the KP4 and KP6 codes plus
  // 128.
  for (auto& n : names) EXPECT_EQ(scanCodeForKeyName(n.name), n.code) << n.name;
}

// A script that cannot be read is refused, never taken as an empty one: a missing file, a
// folder, a file whose reading fails.
TEST(KeyScript, UnreadableFilesAreRefused) {
  TempDir dir;
  const std::string cases[] = {dir.file("missing"), dir.path(), "/proc/self/mem"};
  for (const std::string& path : cases) EXPECT_EQ(loadKeyScript(path.c_str()), 0) << path;
  // A readable one-line script loads and returns 1.
  writeWholeFile(dir.file("keys.txt"), std::vector<unsigned char>{'1', ' ', 'P', '\n'});
  EXPECT_EQ(loadKeyScript(dir.file("keys.txt").c_str()), 1);
}

// The system clock's unit and wrap, and the key latches.
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "test_util.h"

TEST(SystemClock, UnitAndWrap) {
  EXPECT_EQ(systemClockAt(0), 0);
  EXPECT_EQ(systemClockAt(1000), 65536);
  EXPECT_EQ(systemClockAt(32767999), 2147483582);
  EXPECT_EQ(systemClockAt(32768000), 0);
  EXPECT_EQ(systemClockAt(32768000 + 500), 32768);
  int32_t a = systemClock(), b = systemClock();
  EXPECT_GE(a, 0);
  EXPECT_TRUE(b >= a || b < 65536) << "monotonic except at the wrap";
}

class KeyboardTest : public ::testing::Test {
 protected:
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

TEST(KeyScript, BadLinesAreRefused) {
  const char* bad[] = {"x P\n", "1 Q\n", "1\n", "-1 P\n", "1 P extra\n"};
  for (const char* text : bad) EXPECT_EQ(parseKeyScript(text), 0) << text;
  struct {
    const char* name;
    int code;
  } names[] = {{"Escape", 1}, {"1", 2}, {"P", 25}, {"X", 45}, {"S", 31}, {"Space", 57},
               {"KP4", 75},   {"KP6", 77}, {"Left", 203}, {"Right", 205}, {"escape", 0}};
  for (auto& n : names) EXPECT_EQ(scanCodeForKeyName(n.name), n.code) << n.name;
}

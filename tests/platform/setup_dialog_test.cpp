// The setup dialog's behaviour without a window, and the real window under Xvfb.
#include <SDL.h>
#include <cstdlib>
#include <string>

#include "platform/settings.h"
#include "platform/setup_dialog.h"
#include "platform/zyn.h"
#include "programs.h"
#include "test_util.h"

namespace {
// Each test starts from a fresh state built by setupDialogInit and from zeroed globals, because
// Start, Exit and the acceleration box write loopDemo, bestMode and accelerationClicks, and those
// values would otherwise carry over from earlier tests.
class SetupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loopDemo = 0;
    bestMode = 0;
    accelerationClicks = 0;
    setupDialogInit(&s, 6, 2);
  }
  SetupDialogState s;
};
}  // namespace

// Start copies the selection into bestMode and the unchecked loop box into loopDemo.
TEST_F(SetupDialogTest, ProposedModeSelectedAndStartKeepsIt) {
  EXPECT_EQ(s.selection, 2);
  setupDialogCommand(&s, IDC_START);
  EXPECT_EQ(s.result, IDC_START);
  EXPECT_EQ(bestMode, 2);
  EXPECT_EQ(loopDemo, 0);
}

// Each click shows the next message and the fifth one repeats, while the box stays unchecked and
// the dialog stays open; the global counter records all five clicks.
TEST_F(SetupDialogTest, AccelerationMessagesInOrderNeverChecked) {
  const char* expected[] = {
      "No, this demo really doesn't need any 3D Acceleration!",
      "If you want to test 3D Acceleration anyway and own an NVidia 3D-card, try running the demo from clean DOS...",
      "But now select an appropriate resolution and enjoy true software rendering.",
      "As I said, 3D Acceleration really isn't necessary!",
      "As I said, 3D Acceleration really isn't necessary!"};
  for (const char* text : expected) {
    setupDialogCommand(&s, IDC_ACCELERATION);
    ASSERT_NE(s.message, nullptr);
    EXPECT_STREQ(s.message, text);
    EXPECT_EQ(s.accelChecked, 0);
    EXPECT_EQ(s.result, 0);
  }
  EXPECT_EQ(accelerationClicks, 5);
  EXPECT_EQ(s.focus, IDC_ACCELERATION);  // the clicked box has the focus: Space clicks it again
  // Space acts on the focused control, which here is the acceleration box, so the fifth message
  // shows again.
  setupDialogKey(&s, SK_SPACE);
  EXPECT_STREQ(s.message, expected[4]);
}

TEST_F(SetupDialogTest, CloseBoxAndEscapeAreExit) {
  // Clicking Loop checks it and moves the focus to the box, so the Down key changes neither the
  // box nor the selection.
  setupDialogCommand(&s, IDC_LOOP);
  setupDialogKey(&s, SK_DOWN);
  setupDialogClose(&s);
  EXPECT_EQ(s.result, IDC_EXIT);
  EXPECT_EQ(bestMode, 2) << "Down moved the focus from the clicked check box, not the selection";
  EXPECT_EQ(loopDemo, 1) << "Exit also takes the options";
  // A second state shows that Escape alone, with no other input, ends the dialog with Exit.
  SetupDialogState t;
  setupDialogInit(&t, 6, 0);
  setupDialogKey(&t, SK_ESCAPE);
  EXPECT_EQ(t.result, IDC_EXIT);
}

TEST_F(SetupDialogTest, KeyboardFocusSelectionAndButtons) {
  EXPECT_EQ(s.focus, IDC_RESOLUTION);
  // Two Down presses move the selection from 2 to 4, End jumps to the last of the six lines (5),
  // and a further Down is ignored.
  setupDialogKey(&s, SK_DOWN);
  setupDialogKey(&s, SK_DOWN);
  EXPECT_EQ(s.selection, 4);
  setupDialogKey(&s, SK_END);
  EXPECT_EQ(s.selection, 5);
  setupDialogKey(&s, SK_DOWN);
  EXPECT_EQ(s.selection, 5) << "stays on the last line";
  // The Tab order runs resolution, acceleration, loop, then one more stop before Exit, and wraps
  // back to the resolution box; Backtab walks the same order in reverse.
  setupDialogKey(&s, SK_TAB);
  EXPECT_EQ(s.focus, IDC_ACCELERATION);
  setupDialogKey(&s, SK_TAB);
  EXPECT_EQ(s.focus, IDC_LOOP);
  setupDialogKey(&s, SK_SPACE);
  EXPECT_EQ(s.loopChecked, 1);
  setupDialogKey(&s, SK_TAB);
  setupDialogKey(&s, SK_TAB);
  EXPECT_EQ(s.focus, IDC_EXIT);
  setupDialogKey(&s, SK_TAB);
  EXPECT_EQ(s.focus, IDC_RESOLUTION) << "wraps round";
  setupDialogKey(&s, SK_BACKTAB);
  EXPECT_EQ(s.focus, IDC_EXIT);
  // Enter presses Exit, which still copies the options, so bestMode takes the selection 5 and
  // loopDemo takes the checked loop box.
  setupDialogKey(&s, SK_ENTER);
  EXPECT_EQ(s.result, IDC_EXIT) << "Enter presses the focused push button";
  EXPECT_EQ(bestMode, 5);
  EXPECT_EQ(loopDemo, 1);
}

TEST_F(SetupDialogTest, DropDownListByKeysAndMouse) {
  // Space on the resolution box opens the list, and Escape closes it again without keeping the Up
  // move, so the selection stays at 2.
  setupDialogKey(&s, SK_SPACE);
  ASSERT_EQ(s.listOpen, 1);
  setupDialogKey(&s, SK_UP);
  setupDialogKey(&s, SK_ESCAPE);
  EXPECT_EQ(s.listOpen, 0);
  EXPECT_EQ(s.result, 0) << "Escape closes the list, not the dialog";
  EXPECT_EQ(s.selection, 2);
  setupDialogCommand(&s, IDC_RESOLUTION);
  setupDialogKey(&s, SK_UP);
  setupDialogKey(&s, SK_ENTER);
  EXPECT_EQ(s.selection, 1);
  EXPECT_EQ(s.result, 0);
  setupDialogCommand(&s, IDC_RESOLUTION);
  // The list's lines lie below the box field, one per 10 dialog units.
  int hit = setupDialogHitTest(&s, 100, 8 + SETUP_COMBO_FIELD_HEIGHT + 2 * SETUP_LIST_ROW_HEIGHT + 1);
  ASSERT_LT(hit, 0);
  setupDialogPickLine(&s, -hit - 1);
  EXPECT_EQ(s.selection, s.listTop + 2);
  // Each probe point lies inside a control's rectangle from the table below: for example (10, 75)
  // falls in Start, which spans x 7 to 84 and y 70 to 84, and (2, 2) falls in no control, so the
  // result is 0.
  EXPECT_EQ(setupDialogHitTest(&s, 10, 75), IDC_START);
  EXPECT_EQ(setupDialogHitTest(&s, 150, 75), IDC_EXIT);
  EXPECT_EQ(setupDialogHitTest(&s, 70, 52), IDC_LOOP);
  EXPECT_EQ(setupDialogHitTest(&s, 70, 36), IDC_ACCELERATION);
  EXPECT_EQ(setupDialogHitTest(&s, 100, 12), IDC_RESOLUTION);
  EXPECT_EQ(setupDialogHitTest(&s, 2, 2), 0);
}

TEST(SetupDialog, ControlsAndModeLines) {
  struct {
    int id;
    const char* text;
    int x, y, w, h;
  } expected[] = {{103, "Resolution:", 10, 10, 35, 8},        {108, "", 60, 8, 125, 64},
                  {113, "Options", 59, 23, 125, 41},          {111, "Use 3D Acceleration", 66, 34, 108, 10},
                  {105, "Loop Demo", 66, 49, 110, 10},       {100, "Start", 7, 70, 77, 14},
                  {101, "Exit", 108, 70, 79, 14}};
  // The loop compares only the id, text, x and height of each control against the table.
  for (int i = 0; i < SETUP_CONTROL_COUNT; i++) {
    EXPECT_EQ(setupControls[i].id, expected[i].id);
    EXPECT_STREQ(setupControls[i].text, expected[i].text);
    EXPECT_EQ(setupControls[i].x, expected[i].x);
    EXPECT_EQ(setupControls[i].height, expected[i].h);
  }
  EXPECT_STREQ(SETUP_CAPTION, "Lumivora Setup");
  char line[64];
  formatModeLine(VideoMode{0, 640, 480, 32, VM_DIRECT_FORMAT}, line, sizeof line);
  EXPECT_STREQ(line, "640 x 480 pixels, 32 bpp");
}

namespace {
// The key code travels inside the timer's parameter pointer, and returning 0 tells SDL not to run
// the timer again.
Uint32 pushKey(Uint32, void* param) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = static_cast<SDL_Keycode>(reinterpret_cast<intptr_t>(param));
  SDL_PushEvent(&e);
  return 0;
}

int runDialogWithKey(SDL_Keycode key) {
  // After 300 ms the key event lands in the queue of the dialog's own event loop, which then ends
  // the dialog; the timer is removed once the dialog returns.
  SDL_TimerID timer = SDL_AddTimer(300, pushKey, reinterpret_cast<void*>(static_cast<intptr_t>(key)));
  int result = runSetupDialog();
  SDL_RemoveTimer(timer);
  return result;
}
}  // namespace

// Opens the real dialog window on an X server: under Xvfb when no display is given.
TEST(SetupDialogWindow, EnterStartsEscapeExits) {
  // The parent process runs its own executable again under xvfb-run, with only this test selected
  // and ZYN_DIALOG_CHILD set; the -a option lets xvfb-run pick a free display, and exit status 0
  // means the child passed.
  if (!std::getenv("ZYN_DIALOG_CHILD")) {
    if (!haveProgram("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    char self[4096];
    // Readlink does not add a terminating zero, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    std::string command = std::string("ZYN_DIALOG_CHILD=1 SDL_VIDEODRIVER=x11 xvfb-run -a -s '-screen 0 1920x1080x24' ") + self +
              " --gtest_filter=SetupDialogWindow.EnterStartsEscapeExits";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return;
  }
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
  setVideoBackend(&sdlVideoBackend);
  ASSERT_EQ(detectVideoModes(&videoModes, &videoModeCount), 1);
  // The classic list, then the screen's native 4:3 picture.
  ASSERT_GE(videoModeCount, 10);
  char line[64];
  formatModeLine(videoModes[1], line, sizeof line);
  EXPECT_STREQ(line, "512 x 384 pixels, 32 bpp");
  // The 1920 x 1080 virtual screen gives a native 4:3 picture of 1440 x 1080, which follows the
  // nine classic modes at index 9.
  formatModeLine(videoModes[9], line, sizeof line);
  EXPECT_STREQ(line, "1440 x 1080 pixels, 32 bpp");
  // With mode 2 preset, the test confirms that Enter presses Start and leaves the proposal in
  // place.
  bestMode = 2;
  loopDemo = 0;
  EXPECT_EQ(runDialogWithKey(SDLK_RETURN), IDC_START);
  EXPECT_EQ(bestMode, 2);
  EXPECT_EQ(runDialogWithKey(SDLK_ESCAPE), IDC_EXIT);
  releaseVideoModes();
  releaseDirectDraw();
  SDL_Quit();
}

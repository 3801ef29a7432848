// The setup dialog "SETUPBOX": its controls, texts and ids, and its behaviour as a state
// machine that the window (setup_dialog_sdl.cpp) feeds with clicks and keys and draws.
#pragma once
#include "platform/video.h"

enum SetupControlId : int {
  IDC_START = 100,
  IDC_EXIT = 101,
  IDC_RESOLUTION_LABEL = 103,
  IDC_LOOP = 105,
  IDC_RESOLUTION = 108,
  IDC_ACCELERATION = 111,
  IDC_OPTIONS = 113
};

// One control as laid out in dialog units.
struct SetupControl {
  int id;
  const char* text;
  int x, y, width, height;
};
constexpr int SETUP_CONTROL_COUNT = 7;
extern const SetupControl setupControls[SETUP_CONTROL_COUNT];
constexpr int SETUP_DIALOG_WIDTH = 195, SETUP_DIALOG_HEIGHT = 90;
constexpr const char* SETUP_CAPTION = "Lumivora Setup";
// The drop-down list of the resolution box: rows of this height below the box.
constexpr int SETUP_COMBO_FIELD_HEIGHT = 12, SETUP_LIST_ROW_HEIGHT = 10, SETUP_LIST_ROWS = 5;

enum SetupKey : int {
  SK_TAB = 1, SK_BACKTAB, SK_UP, SK_DOWN, SK_LEFT, SK_RIGHT, SK_SPACE, SK_ENTER, SK_ESCAPE, SK_HOME, SK_END
};

struct SetupDialogState {
  int modeCount;
  int selection;     // the resolution box's selected line
  int loopChecked;   // "Loop Demo"
  int accelChecked;  // "Use 3D Acceleration" (only ever checked for the moment of a click)
  int focus;         // control id with the keyboard focus
  int listOpen;      // the drop-down list is shown
  int listHot;       // the highlighted line of the open list
  int listTop;       // first line shown in the open list
  int result;        // 0 while running, then IDC_START or IDC_EXIT
  const char* message;  // a message box to show now (title "3D Acceleration message"), or null
};

// The four texts of "Use 3D Acceleration" by click count (3 or more: the fourth).
const char* accelerationMessage(int clicks);
// The click counter of the process (starts at 0).
extern int accelerationClicks;

// "%d x %d pixels, %d bpp".
void formatModeLine(const VideoMode& mode, char* buffer, int size);

void setupDialogInit(SetupDialogState* s, int modeCount, int selected);
// A click on a control (or the command of a key): buttons end the dialog, check boxes toggle.
void setupDialogCommand(SetupDialogState* s, int id);
void setupDialogKey(SetupDialogState* s, int key);
// The close box (system menu close): Exit.
void setupDialogClose(SetupDialogState* s);
// A click on line index of the open list.
void setupDialogPickLine(SetupDialogState* s, int index);
// The control under a point in dialog units (0 for none); with the list open, the list's
// lines answer as -(line + 1).
int setupDialogHitTest(const SetupDialogState* s, int x, int y);

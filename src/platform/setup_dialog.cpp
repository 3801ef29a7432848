// The setup dialog's behaviour, without a window: the controls of "SETUPBOX", the resolution
// list, the check boxes with the "Use 3D Acceleration" messages, focus and keys.
#include "platform/setup_dialog.h"

#include <cstdio>

#include "platform/settings.h"

const SetupControl setupControls[SETUP_CONTROL_COUNT] = {
    {IDC_RESOLUTION_LABEL, "Resolution:", 10, 10, 35, 8},
    {IDC_RESOLUTION, "", 60, 8, 125, 64},
    {IDC_OPTIONS, "Options", 59, 23, 125, 41},
    {IDC_ACCELERATION, "Use 3D Acceleration", 66, 34, 108, 10},
    {IDC_LOOP, "Loop Demo", 66, 49, 110, 10},
    {IDC_START, "Start", 7, 70, 77, 14},
    {IDC_EXIT, "Exit", 108, 70, 79, 14},
};

int accelerationClicks = 0;

namespace {
const int tabOrder[] = {IDC_RESOLUTION, IDC_ACCELERATION, IDC_LOOP, IDC_START, IDC_EXIT};
constexpr int TAB_STOPS = 5;

int tabIndex(int id) {
  for (int i = 0; i < TAB_STOPS; i++)
    if (tabOrder[i] == id) return i;
  return 0;
}

void moveFocus(SetupDialogState* s, int delta) {
  s->focus = tabOrder[(tabIndex(s->focus) + delta + TAB_STOPS) % TAB_STOPS];
}

void endDialog(SetupDialogState* s, int id) {
  bestMode = s->selection;
  if (s->loopChecked) loopDemo = 1;
  s->result = id;
  s->listOpen = 0;
}

void setSelection(SetupDialogState* s, int line) {
  if (s->modeCount <= 0) return;
  if (line < 0) line = 0;
  if (line >= s->modeCount) line = s->modeCount - 1;
  s->selection = line;
}

void keepHotVisible(SetupDialogState* s) {
  if (s->listHot < s->listTop) s->listTop = s->listHot;
  if (s->listHot >= s->listTop + SETUP_LIST_ROWS) s->listTop = s->listHot - SETUP_LIST_ROWS + 1;
}

void openList(SetupDialogState* s) {
  if (s->modeCount <= 0) return;
  s->listOpen = 1;
  s->listHot = s->selection;
  s->listTop = s->selection;
  if (s->listTop > s->modeCount - SETUP_LIST_ROWS) s->listTop = s->modeCount - SETUP_LIST_ROWS;
  if (s->listTop < 0) s->listTop = 0;
}

void listKey(SetupDialogState* s, int key) {
  switch (key) {
    case SK_UP: if (s->listHot > 0) s->listHot--; break;
    case SK_DOWN: if (s->listHot < s->modeCount - 1) s->listHot++; break;
    case SK_HOME: s->listHot = 0; break;
    case SK_END: s->listHot = s->modeCount - 1; break;
    case SK_ENTER: case SK_SPACE: case SK_TAB: case SK_BACKTAB:
      setupDialogPickLine(s, s->listHot);
      if (key == SK_TAB || key == SK_BACKTAB) moveFocus(s, key == SK_TAB ? 1 : -1);
      return;
    case SK_ESCAPE: s->listOpen = 0; return;  // closes the list, not the dialog
    default: break;
  }
  keepHotVisible(s);
}
}  // namespace

const char* accelerationMessage(int clicks) {
  switch (clicks) {
    case 0: return "No, this demo really doesn't need any 3D Acceleration!";
    case 1: return "If you want to test 3D Acceleration anyway and own an NVidia 3D-card, try running the demo from clean DOS...";
    case 2: return "But now select an appropriate resolution and enjoy true software rendering.";
    default: return "As I said, 3D Acceleration really isn't necessary!";
  }
}

void formatModeLine(const VideoMode& mode, char* buffer, int size) {
  std::snprintf(buffer, static_cast<size_t>(size), "%d x %d pixels, %d bpp", mode.width, mode.height, mode.bitsPerPixel);
}

void setupDialogInit(SetupDialogState* s, int modeCount, int selected) {
  *s = SetupDialogState{};
  s->modeCount = modeCount;
  s->selection = 0;
  setSelection(s, selected);
  s->focus = IDC_RESOLUTION;
}

void setupDialogCommand(SetupDialogState* s, int id) {
  if (s->result) return;
  s->message = nullptr;
  switch (id) {
    case IDC_START:
    case IDC_EXIT: endDialog(s, id); break;
    case IDC_LOOP: s->loopChecked = !s->loopChecked; break;
    case IDC_ACCELERATION:
      // An automatic check box: the click checks it, the handler answers and unchecks it.
      s->accelChecked = 1;
      s->message = accelerationMessage(accelerationClicks);
      accelerationClicks++;
      s->accelChecked = 0;
      break;
    case IDC_RESOLUTION:
      if (s->listOpen)
        s->listOpen = 0;
      else
        openList(s);
      break;
    default: break;
  }
  if (id == IDC_RESOLUTION || id == IDC_LOOP || id == IDC_ACCELERATION || id == IDC_START || id == IDC_EXIT)
    if (!s->result) s->focus = id;
}

void setupDialogClose(SetupDialogState* s) {
  if (!s->result) endDialog(s, IDC_EXIT);
}

void setupDialogPickLine(SetupDialogState* s, int index) {
  setSelection(s, index);
  s->listOpen = 0;
}

void setupDialogKey(SetupDialogState* s, int key) {
  if (s->result) return;
  s->message = nullptr;
  if (s->listOpen) {
    listKey(s, key);
    return;
  }
  switch (key) {
    case SK_TAB: moveFocus(s, 1); break;
    case SK_BACKTAB: moveFocus(s, -1); break;
    case SK_ESCAPE: endDialog(s, IDC_EXIT); break;
    case SK_ENTER:
      // The default button, unless a push button has the focus.
      endDialog(s, s->focus == IDC_EXIT ? IDC_EXIT : IDC_START);
      break;
    case SK_SPACE:
      if (s->focus == IDC_RESOLUTION)
        openList(s);
      else
        setupDialogCommand(s, s->focus);
      break;
    case SK_UP: case SK_LEFT: case SK_DOWN: case SK_RIGHT: case SK_HOME: case SK_END:
      if (s->focus == IDC_RESOLUTION) {
        if (key == SK_HOME) setSelection(s, 0);
        else if (key == SK_END) setSelection(s, s->modeCount - 1);
        else setSelection(s, s->selection + (key == SK_UP || key == SK_LEFT ? -1 : 1));
      } else if (key != SK_HOME && key != SK_END) {
        moveFocus(s, key == SK_UP || key == SK_LEFT ? -1 : 1);
      }
      break;
    default: break;
  }
}

int setupDialogHitTest(const SetupDialogState* s, int x, int y) {
  const SetupControl& combo = setupControls[1];
  if (s->listOpen) {
    int listY = combo.y + SETUP_COMBO_FIELD_HEIGHT;
    int rows = s->modeCount < SETUP_LIST_ROWS ? s->modeCount : SETUP_LIST_ROWS;
    if (x >= combo.x && x < combo.x + combo.width && y >= listY && y < listY + rows * SETUP_LIST_ROW_HEIGHT)
      return -(s->listTop + (y - listY) / SETUP_LIST_ROW_HEIGHT + 1);
  }
  if (x >= combo.x && x < combo.x + combo.width && y >= combo.y && y < combo.y + SETUP_COMBO_FIELD_HEIGHT)
    return IDC_RESOLUTION;
  for (const SetupControl& c : setupControls) {
    if (c.id != IDC_ACCELERATION && c.id != IDC_LOOP && c.id != IDC_START && c.id != IDC_EXIT) continue;
    if (x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height) return c.id;
  }
  return 0;
}

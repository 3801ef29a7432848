// The setup dialog's window: drawn by the program with SDL (a 5 x 7 bitmap font, doubled),
// three pixels per dialog unit. Mouse: click controls, pick lines of the drop-down list, wheel
// scrolls it. Keys: Tab, Shift+Tab, arrows, Home, End, Space, Enter, Escape (= Exit).
#include <SDL.h>
#include <cstdio>

#include "platform/setup_dialog.h"
#include "platform/settings.h"
#include "platform/zyn.h"

namespace {
constexpr int kScale = 3;  // pixels per dialog unit
constexpr int kGlyph = 2;  // pixels per font pixel
constexpr int kAdvance = 6 * kGlyph;

// Columns of the printable ASCII characters 32..126, bit 0 the top row.
const unsigned char font5x7[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x09, 0x01},
    {0x3E, 0x41, 0x49, 0x49, 0x7A}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x0C, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x3F, 0x40, 0x38, 0x40, 0x3F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x07, 0x08, 0x70, 0x08, 0x07}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x0C, 0x52, 0x52, 0x52, 0x3E},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x7F, 0x10, 0x28, 0x44, 0x00}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x08, 0x04, 0x08, 0x10, 0x08}};

struct Painter {
  SDL_Renderer* r;
  void colour(Uint32 rgb) { SDL_SetRenderDrawColor(r, (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, 255); }
  void fill(int x, int y, int w, int h, Uint32 rgb) {
    colour(rgb);
    SDL_Rect rect{x, y, w, h};
    SDL_RenderFillRect(r, &rect);
  }
  void frame(int x, int y, int w, int h, Uint32 light, Uint32 dark) {
    fill(x, y, w, 1, light);
    fill(x, y, 1, h, light);
    fill(x, y + h - 1, w, 1, dark);
    fill(x + w - 1, y, 1, h, dark);
  }
  void text(int x, int y, const char* s, Uint32 rgb) {
    colour(rgb);
    for (; *s; s++, x += kAdvance) {
      unsigned c = static_cast<unsigned char>(*s);
      if (c < 32 || c > 126) continue;
      for (int col = 0; col < 5; col++)
        for (int row = 0; row < 7; row++)
          if (font5x7[c - 32][col] >> row & 1) {
            SDL_Rect px{x + col * kGlyph, y + row * kGlyph, kGlyph, kGlyph};
            SDL_RenderFillRect(r, &px);
          }
    }
  }
};

constexpr Uint32 kFace = 0xC0C0C0, kLight = 0xFFFFFF, kShadow = 0x808080, kBlack = 0x000000, kSelect = 0x000080;

void drawCheck(Painter& p, const SetupControl& c, int checked, int focused) {
  int x = c.x * kScale, y = c.y * kScale, h = c.height * kScale;
  p.fill(x, y + (h - 20) / 2, 20, 20, kLight);
  p.frame(x, y + (h - 20) / 2, 20, 20, kShadow, kLight);
  if (checked) p.text(x + 4, y + (h - 14) / 2, "x", kBlack);
  p.text(x + 28, y + (h - 14) / 2, c.text, kBlack);
  if (focused) p.frame(x + 25, y, c.width * kScale - 25, h, kShadow, kShadow);
}

void drawButton(Painter& p, const SetupControl& c, int focused, int isDefault) {
  int x = c.x * kScale, y = c.y * kScale, w = c.width * kScale, h = c.height * kScale;
  p.fill(x, y, w, h, kFace);
  if (isDefault) p.frame(x - 1, y - 1, w + 2, h + 2, kBlack, kBlack);
  p.frame(x, y, w, h, kLight, kShadow);
  int len = static_cast<int>(SDL_strlen(c.text));
  p.text(x + (w - len * kAdvance) / 2, y + (h - 14) / 2, c.text, kBlack);
  if (focused) p.frame(x + 4, y + 4, w - 8, h - 8, kShadow, kShadow);
}

void drawDialog(SDL_Renderer* r, const SetupDialogState& s) {
  Painter p{r};
  p.fill(0, 0, SETUP_DIALOG_WIDTH * kScale, SETUP_DIALOG_HEIGHT * kScale, kFace);
  const SetupControl* c = setupControls;
  p.text(c[0].x * kScale, c[0].y * kScale, c[0].text, kBlack);
  // The group box "Options".
  int gx = c[2].x * kScale, gy = c[2].y * kScale + 7, gw = c[2].width * kScale, gh = c[2].height * kScale - 7;
  p.frame(gx, gy, gw, gh, kShadow, kShadow);
  p.fill(gx + 8, gy - 7, 7 * kAdvance + 4, 14, kFace);
  p.text(gx + 10, gy - 7, c[2].text, kBlack);
  drawCheck(p, c[3], s.accelChecked, s.focus == IDC_ACCELERATION);
  drawCheck(p, c[4], s.loopChecked, s.focus == IDC_LOOP);
  drawButton(p, c[5], s.focus == IDC_START, s.focus != IDC_EXIT);
  drawButton(p, c[6], s.focus == IDC_EXIT, 0);
  // The resolution box with its selected line, and the open list over everything else.
  int cx = c[1].x * kScale, cy = c[1].y * kScale, cw = c[1].width * kScale, ch = SETUP_COMBO_FIELD_HEIGHT * kScale;
  p.fill(cx, cy, cw, ch, kLight);
  p.frame(cx, cy, cw, ch, kShadow, kLight);
  char line[64];
  if (s.modeCount > 0) {
    formatModeLine(videoModes[s.selection], line, sizeof line);
    Uint32 back = s.focus == IDC_RESOLUTION ? kSelect : kLight;
    p.fill(cx + 3, cy + 3, cw - ch - 6, ch - 6, back);
    p.text(cx + 6, cy + (ch - 14) / 2, line, back == kSelect ? kLight : kBlack);
  }
  p.fill(cx + cw - ch, cy + 2, ch - 2, ch - 4, kFace);
  p.frame(cx + cw - ch, cy + 2, ch - 2, ch - 4, kLight, kShadow);
  p.text(cx + cw - ch + 10, cy + (ch - 14) / 2, "v", kBlack);
  if (s.listOpen) {
    int rows = s.modeCount < SETUP_LIST_ROWS ? s.modeCount : SETUP_LIST_ROWS;
    int ly = cy + ch, rh = SETUP_LIST_ROW_HEIGHT * kScale;
    p.fill(cx, ly, cw, rows * rh, kLight);
    p.frame(cx, ly, cw, rows * rh, kBlack, kBlack);
    for (int i = 0; i < rows; i++) {
      int line_index = s.listTop + i;
      formatModeLine(videoModes[line_index], line, sizeof line);
      bool hot = line_index == s.listHot;
      if (hot) p.fill(cx + 1, ly + i * rh + 1, cw - 2, rh - 2, kSelect);
      p.text(cx + 6, ly + i * rh + (rh - 14) / 2, line, hot ? kLight : kBlack);
    }
  }
  SDL_RenderPresent(r);
}

int keyOf(const SDL_KeyboardEvent& k) {
  switch (k.keysym.sym) {
    case SDLK_TAB: return (k.keysym.mod & KMOD_SHIFT) ? SK_BACKTAB : SK_TAB;
    case SDLK_UP: return SK_UP;
    case SDLK_DOWN: return SK_DOWN;
    case SDLK_LEFT: return SK_LEFT;
    case SDLK_RIGHT: return SK_RIGHT;
    case SDLK_SPACE: return SK_SPACE;
    case SDLK_RETURN: case SDLK_KP_ENTER: return SK_ENTER;
    case SDLK_ESCAPE: return SK_ESCAPE;
    case SDLK_HOME: return SK_HOME;
    case SDLK_END: return SK_END;
    default: return 0;
  }
}

void handleEvent(SDL_Window* window, const SDL_Event& e, SetupDialogState& s) {
  switch (e.type) {
    case SDL_QUIT: setupDialogClose(&s); break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE && e.window.windowID == SDL_GetWindowID(window)) setupDialogClose(&s);
      break;
    case SDL_KEYDOWN:
      if (int key = keyOf(e.key)) setupDialogKey(&s, key);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) {
        int hit = setupDialogHitTest(&s, e.button.x / kScale, e.button.y / kScale);
        if (hit < 0)
          setupDialogPickLine(&s, -hit - 1);
        else if (hit)
          setupDialogCommand(&s, hit);
        else
          s.listOpen = 0;
      }
      break;
    case SDL_MOUSEWHEEL:
      if (s.listOpen) setupDialogKey(&s, e.wheel.y > 0 ? SK_UP : SK_DOWN);
      break;
    default: break;
  }
}
}  // namespace

int runSetupDialog() {
  SetupDialogState s;
  setupDialogInit(&s, videoModeCount, bestMode);
  SDL_Window* window = SDL_CreateWindow(SETUP_CAPTION, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        SETUP_DIALOG_WIDTH * kScale, SETUP_DIALOG_HEIGHT * kScale, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (!renderer && window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    // Without a window the proposed settings stand, as when Start is pressed at once.
    if (window) SDL_DestroyWindow(window);
    std::fprintf(stderr, "setup dialog: no window (%s); starting with the proposed mode\n", SDL_GetError());
    setupDialogCommand(&s, IDC_START);
    return s.result;
  }
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  SDL_RaiseWindow(window);
  drawDialog(renderer, s);
  while (!s.result) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 100)) {
      drawDialog(renderer, s);
      continue;
    }
    handleEvent(window, e, s);
    if (s.message) {
      drawDialog(renderer, s);
      showMessageBox("3D Acceleration message", s.message, 1);
      s.message = nullptr;
    }
    drawDialog(renderer, s);
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  return s.result;
}

// What the loop writes over the frame: the time mode's label and, with the stats key, the status
// overlay (scene frame, frame rate, memory, drawing threads, the clock, the renderer's counters,
// the transition, the show time and the tune).
#include <cstdio>

#include "core/alloc.h"
#include "core/thread_pool.h"
#include "demo/font.h"
#include "demo/loop_local.h"
#include "platform/video.h"
#include "render/light_effects.h"
#include "render/render_context.h"

namespace mainloop {

void drawLabels(const LoopState* s) {
  FrameBuffer fb{s->frame, s->width, s->height};
  const uint32_t white = 0xffffff;
  switch (s->timeMode) {
    case TM_PAUSE: drawText(fb, s->width - 30, 5, "PAUSE", white, &demoFont); break;
    case TM_FORWARD: drawText(fb, s->width - 30, 5, "F.FWD", white, &demoFont); break;
    case TM_REWIND: drawText(fb, s->width - 25, 5, "REW", white, &demoFont); break;
    case TM_SLOW: drawText(fb, s->width - 35, 5, "SLOWMO", white, &demoFont); break;
    default: break;
  }
  if (!s->showStats || s->height < 100) return;
  // Points considered, transformed, light evaluations; faces considered, walked, triangles filled.
  const RenderCounters& c = renderContext.counters;
  const int32_t counters[6] = {c.pointsConsidered, c.pointsTransformed, c.lightEvaluations,
                               c.facesConsidered,  c.facesWalked,       c.trianglesFilled};
  drawText(fb, 1, 1, floatText(s->lastFrame), white, &demoFont);
  drawText(fb, 46, 1, "@", white, &demoFont);
  drawText(fb, 51, 1, floatText(frameRate() * 0.01), white, &demoFont);
  drawText(fb, 1, 9, decimal(allocatedBytes.load()), white, &demoFont);
  char threads[24];
  std::snprintf(threads, sizeof threads, "%d threads", poolParticipants());
  drawText(fb, 1, 18, threads, white, &demoFont);
  drawText(fb, 1, 27, intText(scriptUnits(s->currentTime)), white, &demoFont);
  drawText(fb, 1, 36, floatText(s->currentTime * (1.0 / 65536)), white, &demoFont);
  const int columns[3] = {1, 40, 80};
  for (int k = 0; k < 6; k++) drawText(fb, columns[k % 3], k < 3 ? 54 : 63, intText(counters[k]), white, &demoFont);
  drawText(fb, 1, 72, intText(flareLimit), white, &demoFont);
  drawText(fb, 40, 72, intText(s->transitionKind), white, &demoFont);
  drawText(fb, 80, 72, intText(s->transitionValue), white, &demoFont);
  // Where the show stands: its time (as --start counts it) and the tune that plays.
  int64_t hundredths = showFrameReached() * 100 / showStartFps();
  char where[24 + sizeof tuneTable[0].name];  // "tune N " and the whole name
  std::snprintf(where, sizeof where, "show %lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                static_cast<long long>(hundredths / 100 % 60), static_cast<long long>(hundredths % 100));
  drawText(fb, 1, 81, where, white, &demoFont);
  if (currentTune > 0 && currentTune <= TUNE_SLOT_COUNT)
    std::snprintf(where, sizeof where, "tune %d %s", currentTune - 1, tuneTable[currentTune - 1].name);
  else
    std::snprintf(where, sizeof where, "no tune");
  drawText(fb, 1, 90, where, white, &demoFont);
}

}  // namespace mainloop

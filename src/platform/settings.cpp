// The process state shared by the device layer and the show, the processor line of the log and
// the display-mode scoring.
#include <cmath>
#include <cstdlib>

#include "core/log.h"
#include "platform/zyn.h"

int loopDemo = 0;
int devicesUp = 0;
int bestMode = 0;
int setupDialogAvailable = 0;
int setupSuppressed = 0;

void logProcessor(int familyModel, uint32_t features) {
  char type[4] = {static_cast<char>('0' + ((familyModel >> 4) & 15)), '.', static_cast<char>('0' + (familyModel & 15)), 0};
  logText("zynInit: CPU type ");
  logText(type);
  if (features & CPU_FEATURE_MMX) logText(" with MMX support");
  logLine(" detected.");
}

int scoreMode(const VideoMode& mode, int width, int height) {
  float target = std::sqrt(static_cast<float>(width * height));
  float size = std::sqrt(static_cast<float>(mode.width * mode.height));
  int d = static_cast<int>(target - size);
  int score = static_cast<int>(9999.9 / (std::abs(d) + 100) + mode.bitsPerPixel);
  if (mode.flags & VM_DIRECT_FORMAT) score += 20;
  if (mode.flags & VM_SLOW_FORMAT) score -= 20;
  return score;
}

int chooseBestMode(const VideoMode* modes, int count, int width, int height) {
  int best = 0, bestScore = 0;
  for (int i = 0; i < count; i++) {
    int score = scoreMode(modes[i], width, height);
    if (score > bestScore) {
      bestScore = score;
      best = i;
    }
  }
  return best;
}


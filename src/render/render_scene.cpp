#include "render/render_scene.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "render/fill_raster.h"
#include "render/transform.h"

int visibilityStep(double t, int count) {
  int step = int(std::trunc(t)) / 8;
  if (step >= count) step = count - 1;
  if (step < 0) step = 0;
  return step;
}

float drawListKey(bool inProjectorView, float largestProjectorZ, bool translucent, float largestCameraZ) {
  if (inProjectorView) return -approxRecip(largestProjectorZ);
  return translucent ? approxRecip(largestCameraZ) : -approxRecip(largestCameraZ);
}

namespace {

void quicksort(DrawEntry* e, int lo, int hi) {
  while (lo < hi) {
    float pivot = e[lo + (hi - lo) / 2].key;
    int i = lo, j = hi;
    while (i <= j) {
      while (i <= hi && e[i].key < pivot) i++;
      while (j >= lo && e[j].key > pivot) j--;
      if (i <= j) std::swap(e[i++], e[j--]);
    }
    // Recurse into the smaller part, loop on the larger: the depth stays logarithmic.
    if (j - lo < hi - i) {
      quicksort(e, lo, j);
      lo = i;
    } else {
      quicksort(e, i, hi);
      hi = j;
    }
  }
}

}  // namespace

void sortDrawList(DrawEntry* entries, int count) {
  if (count >= 2) quicksort(entries, 0, count - 1);
}

void clearTarget(uint32_t* colour, uint32_t* depth, int width, int height, int clearMode, int clearDepth) {
  size_t pixels = size_t(width) * size_t(height);
  if (clearMode == 2) {
    // Copper: each channel starts at its top value and grows by its share per row.
    float r = 36.0f, g = 35.0f, b = 50.0f;
    float dr = 37.0f / float(height), dg = 36.0f / float(height), db = 49.0f / float(height);
    for (int y = 0; y < height; y++) {
      uint32_t c = uint32_t(int32_t(r)) << 16 | uint32_t(int32_t(g)) << 8 | uint32_t(int32_t(b));
      uint32_t* row = colour + size_t(y) * width;
      for (int x = 0; x < width; x++) row[x] = c;
      r += dr;
      g += dg;
      b += db;
    }
  } else if (clearMode != 0) {
    std::memset(colour, 0, pixels * 4);
  }
  if (clearDepth) std::memset(depth, 0, pixels * 4);
}

void drawPointCloud(const Mesh* mesh, const float* toCamera) {
  RenderContext& rc = renderContext;
  if (mesh->pointCount < 2) return;
  int count = mesh->pointCount < kMaxMeshPoints ? mesh->pointCount : kMaxMeshPoints;
  std::memset(rc.pointVisible, 1, size_t(count));
  transformClassify(mesh, toCamera);
  const float maxX = float(rc.width - 1), maxY = float(rc.height - 1);
  for (int i = 0; i < count; i++) {
    const TransformedVertex& v = rc.vertexTable[i];
    if (v.clipCode != 0 || !(v.screenY <= maxY) || !(v.screenX <= maxX)) continue;
    int32_t x = fill::roundUp(v.screenX), y = fill::roundUp(v.screenY);
    rc.colourTarget[size_t(y) * rc.width + x] = 0x707070u;
  }
}

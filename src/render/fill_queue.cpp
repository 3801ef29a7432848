#include "render/fill_queue.h"

#include <atomic>
#include <cstring>

#include "core/alloc.h"
#include "core/thread_pool.h"
#include "scene/texture.h"

constinit thread_local FillThread fillThread = {nullptr, nullptr};

// The queued triangles, the chunks of the target they are drawn in and each chunk's bin: the
// indices of the triangles that may touch its rows, in queue order.
struct FillQueue {
  QueuedTriangle* items;
  int32_t count, capacity;
  uint16_t* bins;  // kMaxFillChunks bins of capacity indices
  int32_t binCount[kMaxFillChunks];
  FillChunks chunks;
  std::atomic<int> nextChunk;
  // A queued surface reads its texture from the target being drawn (a tv or mirror scene
  // that shows its own map): its texels are the pixels of earlier triangles in drawing order,
  // which only one thread drawing every row in turn reproduces.
  bool readsTarget;
};

namespace {

// About 2.6 MB of triangles and 2 MB of bins: a frame of the show fits many times; a fuller
// list is drawn and emptied.
constexpr int kQueueCapacity = 8192;
static_assert(kQueueCapacity <= 65536, "bin entries are 16-bit indices");

FillQueue queue;
int chunkRows = 0;

// Participant jobs take chunks in turn until none is left.
void drawChunks(void* arg, int, int) {
  FillQueue& q = *static_cast<FillQueue*>(arg);
  for (;;) {
    const int c = q.nextChunk.fetch_add(1, std::memory_order_relaxed);
    if (c >= q.chunks.count) break;
    const int n = q.binCount[c];
    if (n == 0) continue;
    fillThread.rows = &q.chunks.bands[c];
    const uint16_t* bin = q.bins + size_t(c) * size_t(q.capacity);
    for (int k = 0; k < n; k++) {
      QueuedTriangle& t = q.items[bin[k]];
      fillThread.inputs = &t.inputs;
      t.filler(t.surface, &t.corners[0], &t.corners[1], &t.corners[2]);
    }
  }
  fillThread.rows = nullptr;
  fillThread.inputs = nullptr;
}

// Draws the whole list on the calling thread, every row, as without the queue.
void drawInOrder(FillQueue& q) {
  for (int i = 0; i < q.count; i++) {
    QueuedTriangle& t = q.items[i];
    fillThread.inputs = &t.inputs;
    t.filler(t.surface, &t.corners[0], &t.corners[1], &t.corners[2]);
  }
  fillThread.inputs = nullptr;
}

// Whether the surface's texture lies in the colour target (a 256 x 256 map of 32-bit words
// at most).
bool readsTarget(const Surface* surface) {
  const Texture* t = surface ? surface->colourTexture : nullptr;
  if (!t || !t->pixels) return false;
  const RenderContext& rc = renderContext;
  const uintptr_t texels = reinterpret_cast<uintptr_t>(t->pixels);
  const uintptr_t first = reinterpret_cast<uintptr_t>(rc.colourTarget);
  const uintptr_t end = first + size_t(rc.width > 0 ? rc.width : 0) * size_t(rc.height > 0 ? rc.height : 0) * 4;
  return texels < end && texels + 256 * 256 * 4 > first;
}

}  // namespace

void setFillChunkRows(int rows) { chunkRows = rows < 0 ? 0 : rows; }
int fillChunkRows() { return chunkRows; }

FillChunks fillChunksFor(int height, int participants) {
  FillChunks c{};
  c.height = height < 0 ? 0 : height;
  c.participants = participants < 1 ? 1 : participants;
  // Automatic: four chunks a participant, so that a thread that starts late or meets heavier
  // rows leaves the rest to the others; but a chunk is made up to 128 rows tall as long as
  // that leaves two chunks a participant, since every triangle crossing a chunk's edge is set
  // up once more.
  // (Measured with bench-workload at 640x480 and 1920x1080 on two threads against chunks of
  // 30 to 540 rows.)
  int rows = chunkRows;
  if (rows <= 0) {
    const int64_t n = c.participants;
    const int64_t four = (c.height + 4 * n - 1) / (4 * n), two = (c.height + 2 * n - 1) / (2 * n);
    const int64_t tall = two < 128 ? two : 128;
    rows = int(four > tall ? four : tall);
  }
  const int fewest = (c.height + kMaxFillChunks - 1) / kMaxFillChunks;
  if (rows < fewest) rows = fewest;
  if (rows < 1) rows = 1;
  c.rows = rows;
  c.count = (c.height + rows - 1) / rows;
  for (int i = 0; i < c.count; i++) {
    c.bands[i].first = i * rows;
    c.bands[i].last = i == c.count - 1 ? c.height : (i + 1) * rows;
  }
  return c;
}

void fillQueueStart() {
  queue.items = static_cast<QueuedTriangle*>(zynMalloc(sizeof(QueuedTriangle) * kQueueCapacity));
  queue.bins = static_cast<uint16_t*>(zynMalloc(sizeof(uint16_t) * size_t(kMaxFillChunks) * kQueueCapacity));
  queue.capacity = kQueueCapacity;
  queue.count = 0;
  std::memset(queue.binCount, 0, sizeof queue.binCount);
  renderContext.fillQueue = nullptr;
}

void fillQueueStop() {
  renderContext.fillQueue = nullptr;
  if (queue.items) zynFree(queue.items);
  if (queue.bins) zynFree(queue.bins);
  queue.items = nullptr;
  queue.bins = nullptr;
  queue.count = queue.capacity = 0;
}

void beginDeferredFills() {
  if (poolParticipants() <= 1 || !queue.items || !queue.bins || renderContext.idFiller) return;
  queue.chunks = fillChunksFor(renderContext.height, poolParticipants());
  queue.count = 0;
  queue.readsTarget = false;
  std::memset(queue.binCount, 0, sizeof queue.binCount);
  renderContext.fillQueue = &queue;
}

void flushFills() {
  FillQueue* q = renderContext.fillQueue;
  if (!q || q->count == 0) return;
  if (q->readsTarget) {
    drawInOrder(*q);
  } else {
    q->nextChunk.store(0, std::memory_order_relaxed);
    poolRun(drawChunks, q);
  }
  q->count = 0;
  q->readsTarget = false;
  std::memset(q->binCount, 0, sizeof(int32_t) * size_t(q->chunks.count));
}

void endDeferredFills() {
  flushFills();
  renderContext.fillQueue = nullptr;
}

void queueTriangle(Filler filler, Surface* surface, const TransformedVertex* a, const TransformedVertex* b,
                   const TransformedVertex* c) {
  FillQueue& q = *renderContext.fillQueue;
  const FillChunks& chunks = q.chunks;
  // The rows a filler draws lie between the corners' lowest and highest screen y (rounded
  // up at both ends); the chunks are taken wide, from the rows holding those values. A
  // triangle with a value that is not a number goes to every chunk: its filler decides.
  const float ya = a->screenY, yb = b->screenY, yc = c->screenY;
  int first = 0, last = chunks.count - 1;
  if (ya == ya && yb == yb && yc == yc) {
    const float lo = ya < yb ? (ya < yc ? ya : yc) : (yb < yc ? yb : yc);
    const float hi = ya > yb ? (ya > yc ? ya : yc) : (yb > yc ? yb : yc);
    if (hi < 0.0f || lo >= float(chunks.height)) return;  // no row of the target
    if (lo > 0.0f) first = int(lo) / chunks.rows;
    if (hi < float(chunks.height)) last = int(hi) / chunks.rows;
    if (last > chunks.count - 1) last = chunks.count - 1;
  }
  if (q.count == q.capacity) flushFills();
  const int index = q.count++;
  QueuedTriangle& t = q.items[index];
  const RenderContext& rc = renderContext;
  t.filler = filler;
  t.surface = surface;
  if (!q.readsTarget && readsTarget(surface)) q.readsTarget = true;
  t.inputs = {rc.objectDissolve, rc.receiversMap, rc.highlightMap};
  std::memcpy(&t.corners[0], a, sizeof(TransformedVertex));
  std::memcpy(&t.corners[1], b, sizeof(TransformedVertex));
  std::memcpy(&t.corners[2], c, sizeof(TransformedVertex));
  for (int k = first; k <= last; k++) q.bins[size_t(k) * size_t(q.capacity) + size_t(q.binCount[k]++)] = uint16_t(index);
}

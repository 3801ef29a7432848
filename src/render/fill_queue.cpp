#include "render/fill_queue.h"

#include <cstring>

#include "core/alloc.h"
#include "core/thread_pool.h"

constinit thread_local FillThread fillThread = {nullptr, nullptr};

namespace {

// About 2.6 MB: a frame of the show fits many times; a fuller list is drawn and emptied.
constexpr int kQueueCapacity = 8192;

struct RowTables {
  int32_t* words;  // per participant: nextOwned[height + 1], runEnd[height]
  size_t capacity;
  int32_t height, participants, group;
  FillRows rows[kMaxRenderThreads];
};

FillQueue queue;
RowTables tables;
int rowGroup = 16;

void drawQueued(void* arg, int participant, int) {
  const FillQueue& q = *static_cast<const FillQueue*>(arg);
  fillThread.rows = fillRowsOf(participant);
  for (int i = 0; i < q.count; i++) {
    QueuedTriangle& t = q.items[i];
    fillThread.inputs = &t.inputs;
    t.filler(t.surface, &t.corners[0], &t.corners[1], &t.corners[2]);
  }
  fillThread.rows = nullptr;
  fillThread.inputs = nullptr;
}

}  // namespace

void setFillRowGroup(int rows) {
  rowGroup = rows < 0 ? 0 : rows;
  tables.height = -1;
}
int fillRowGroup() { return rowGroup; }

void prepareFillRows(int height, int participants) {
  const int n = participants < 1 ? 1 : participants > kMaxRenderThreads ? kMaxRenderThreads : participants;
  if (height < 0) height = 0;
  if (tables.height == height && tables.participants == n && tables.group == rowGroup) return;
  size_t need = size_t(n) * (2 * size_t(height) + 1);
  if (need > tables.capacity) {
    if (tables.words) zynFree(tables.words);
    tables.words = static_cast<int32_t*>(zynMalloc(need * sizeof(int32_t)));
    tables.capacity = need;
  }
  const int group = rowGroup > 0 ? rowGroup : (height + n - 1) / n > 0 ? (height + n - 1) / n : 1;
  auto owner = [&](int y) { return (y / group) % n; };
  for (int p = 0; p < n; p++) {
    int32_t* next = tables.words + size_t(p) * (2 * size_t(height) + 1);
    int32_t* runEnd = next + height + 1;
    next[height] = height;
    for (int y = height - 1; y >= 0; y--) next[y] = owner(y) == p ? y : next[y + 1];
    int32_t end = height;
    for (int y = height - 1; y >= 0; y--) {
      if (owner(y) != p) end = y;
      runEnd[y] = end;
    }
    tables.rows[p] = {next, runEnd, height};
  }
  tables.height = height;
  tables.participants = n;
  tables.group = rowGroup;
}

const FillRows* fillRowsOf(int participant) { return &tables.rows[participant]; }

void fillQueueStart() {
  queue.items = static_cast<QueuedTriangle*>(zynMalloc(sizeof(QueuedTriangle) * kQueueCapacity));
  queue.capacity = kQueueCapacity;
  queue.count = 0;
  tables.height = -1;
  renderContext.fillQueue = nullptr;
}

void fillQueueStop() {
  renderContext.fillQueue = nullptr;
  if (queue.items) zynFree(queue.items);
  if (tables.words) zynFree(tables.words);
  queue = FillQueue{};
  tables.words = nullptr;
  tables.capacity = 0;
  tables.height = -1;
}

void beginDeferredFills() {
  if (poolParticipants() <= 1 || !queue.items || renderContext.idFiller) return;
  prepareFillRows(renderContext.height, poolParticipants());
  queue.count = 0;
  renderContext.fillQueue = &queue;
}

void flushFills() {
  FillQueue* q = renderContext.fillQueue;
  if (!q || q->count == 0) return;
  poolRun(drawQueued, q);
  q->count = 0;
}

void endDeferredFills() {
  flushFills();
  renderContext.fillQueue = nullptr;
}

void queueTriangle(Filler filler, Surface* surface, const TransformedVertex* a, const TransformedVertex* b,
                   const TransformedVertex* c) {
  FillQueue& q = *renderContext.fillQueue;
  if (q.count == q.capacity) flushFills();
  QueuedTriangle& t = q.items[q.count++];
  const RenderContext& rc = renderContext;
  t.filler = filler;
  t.surface = surface;
  t.inputs = {rc.objectDissolve, rc.receiversMap, rc.highlightMap};
  std::memcpy(&t.corners[0], a, sizeof(TransformedVertex));
  std::memcpy(&t.corners[1], b, sizeof(TransformedVertex));
  std::memcpy(&t.corners[2], c, sizeof(TransformedVertex));
}

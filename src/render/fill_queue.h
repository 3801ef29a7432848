// A frame's triangles shared between the drawing threads. While a render defers its fills,
// the walkers hand each triangle to queueTriangle, which copies its corners and the render
// context's per-object inputs, and notes it in the bin of every chunk of screen rows it may
// touch. flushFills then has the participants of the pool take chunks in turn until none is
// left, each drawing its chunk's triangles in their original order on the chunk's rows only.
// Every row thus sees the same triangles in the same order as on one thread, so the depth
// outcomes, the perspective blocks and the skip rule give the same pixels, whichever thread
// draws it; a thread that starts late or meets heavier rows simply takes fewer chunks.
#pragma once
#include <cstdint>

#include "render/fill_rows.h"
#include "render/render_context.h"

struct QueuedTriangle {
  Filler filler;
  Surface* surface;
  FillInputs inputs;
  TransformedVertex corners[3];
};

// Chunks of a target are bands of chunkRows rows (the last one shorter); at most this many.
constexpr int kMaxFillChunks = 128;

struct FillChunks {
  int32_t height, participants, rows, count;
  FillRows bands[kMaxFillChunks];
};

// Rows per chunk: 0 (the default) chooses from the height and the participant count; a
// request that would make more than kMaxFillChunks chunks is raised to fit.
void setFillChunkRows(int rows);
int fillChunkRows();
// The chunks of a target height rows tall drawn by the given participant count.
FillChunks fillChunksFor(int height, int participants);

// Called at renderer start and stop.
void fillQueueStart();
void fillQueueStop();

// Starts deferring the fills of the current target when the pool has more than one
// participant; the target must stay the same until endDeferredFills.
void beginDeferredFills();
// Draws what is queued (every participant), and keeps deferring.
void flushFills();
// Draws what is queued and stops deferring.
void endDeferredFills();

void queueTriangle(Filler filler, Surface* surface, const TransformedVertex* a, const TransformedVertex* b,
                   const TransformedVertex* c);

// The walkers' way to a filler.
inline void drawTriangle(Filler filler, Surface* surface, TransformedVertex* a, TransformedVertex* b,
                         TransformedVertex* c) {
  if (renderContext.fillQueue) queueTriangle(filler, surface, a, b, c);
  else filler(surface, a, b, c);
}

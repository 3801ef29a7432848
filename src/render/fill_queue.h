// A frame's triangles shared between the drawing threads. While a render defers its fills,
// the walkers hand each triangle to queueTriangle, which copies its corners and the render
// context's per-object inputs; flushFills then has every participant of the pool draw the whole
// list in its original order, each only on the screen rows it owns. Every row thus sees the
// same triangles in the same order as on one thread, so the depth outcomes, the perspective
// blocks and the skip rule give the same pixels.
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

struct FillQueue {
  QueuedTriangle* items;
  int32_t count, capacity;
};

// Rows of participant p when the target is height rows tall and the pool has n participants:
// groups of rowGroup rows dealt round (0: one band of about height / n rows each).
void setFillRowGroup(int rows);
int fillRowGroup();
// Builds the owner tables for a target height and a participant count (kept until either or
// the row group changes).
void prepareFillRows(int height, int participants);
const FillRows* fillRowsOf(int participant);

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

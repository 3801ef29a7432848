// What one drawing thread sees of a frame whose triangles are shared between threads: the
// screen rows it owns, and the per-triangle inputs that one thread reads from the render
// context. The main thread drawing alone leaves both null.
#pragma once
#include <cstdint>

// Rows owned by one thread of a target height rows tall.
struct FillRows {
  const int32_t* nextOwned;  // [y], y in 0..height: first owned row >= y (height when none)
  const int32_t* runEnd;     // [y] for an owned row: the first row after y not owned (or height)
  int32_t height;
};

// The render context's per-object fields as they were when a triangle was handed out.
struct FillInputs {
  float objectDissolve;
  const uint32_t* receiversMap;
  const uint32_t* highlightMap;
};

struct FillThread {
  const FillRows* rows;      // null: every row
  const FillInputs* inputs;  // null: read the render context
};
extern constinit thread_local FillThread fillThread;

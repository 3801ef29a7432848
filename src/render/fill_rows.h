// What one drawing thread sees of a frame whose triangles are shared between threads: the
// screen rows it draws, and the per-triangle inputs that one thread reads from the render
// context. The main thread drawing alone leaves both null.
#pragma once
#include <cstdint>

// The rows one drawing thread draws of a shared triangle: the band [first, last) of the target.
struct FillRows {
  int32_t first, last;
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

// libFuzzer target for a whole small show: the input's options and archive (see show_fuzz.h)
// are loaded as the player loads a meta-scene and drawn for a few frames at a small size.
#include <cstdint>

#include "fuzz_scene_util.h"
#include "show_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzscene::setUp();
  showfuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  showfuzz::runInput(data, size);
  return 0;
}

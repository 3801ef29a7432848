// The sound tests run SDL's audio on its dummy output unless the environment chooses another
// driver (the tests that need the disk output set it themselves).
#include <cstdlib>

namespace {
struct DummyAudioByDefault {
  DummyAudioByDefault() { setenv("SDL_AUDIODRIVER", "dummy", 0); }
} dummyAudioByDefault;
}  // namespace

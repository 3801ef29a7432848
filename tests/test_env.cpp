// Linked into every test program: SDL's null drivers unless the caller chose others, so that
// tests never open a real window or sound device by accident, whether run by ctest or by hand.
#include <cstdlib>

namespace {
struct TestEnvironment {
  TestEnvironment() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
  }
} testEnvironment;
}  // namespace

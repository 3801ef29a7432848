// Linked into every test program: SDL's null drivers unless the caller chose others, so that
// tests never open a real window or sound device by accident, whether run by ctest or by hand.
#include <cstdlib>

namespace {
struct NullDrivers {
  NullDrivers() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
  }
} nullDrivers;
}  // namespace

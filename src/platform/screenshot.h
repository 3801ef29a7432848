// The screenshot of the show's key P: the frame as a 24-bit BMP file.
#pragma once
#include <cstdint>

// A 24-bit bottom-up BMP of the 32-bit pixels (the show writes "scrnshot.bmp"). 1 written, 0 not
// created or not written whole (a full disk; the part written is removed). A failure is logged
// each time and said once a run on standard error, with the file and the reason.
int writeScreenshot(const char* name, const uint32_t* pixels, int width, int height);

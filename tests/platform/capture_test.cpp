// The capture's pieces that need no run: the filter that places the picture in a video's
// frame, and the progress line's time left.
#include "platform/capture.h"
#include "test_util.h"

TEST(Capture, FrameFilterPlacesThePictureBetweenBars) {
  struct Case {
    int pictureWidth, pictureHeight, frameWidth, frameHeight;
    const char* filter;
  } cases[] = {
      {1440, 1080, 1920, 1080, "pad=1920:1080:240:0:black"},  // the HD video: as it is
      {512, 384, 1920, 1080, "scale=1440:1080:flags=bicubic,pad=1920:1080:240:0:black"},
      {2880, 2160, 1920, 1080, "scale=1440:1080:flags=bicubic,pad=1920:1080:240:0:black"},
      {512, 384, 1280, 720, "scale=960:720:flags=bicubic,pad=1280:720:160:0:black"},
      // Odd sides and places become even, as yuv420p needs.
      {1366, 768, 1024, 768, "scale=1024:576:flags=bicubic,pad=1024:768:0:96:black"},
      {300, 300, 1000, 602, "scale=602:602:flags=bicubic,pad=1000:602:198:0:black"},
      {512, 384, 512, 384, ""},  // the frame is the picture
      {512, 384, 0, 0, ""},      // no frame size given
  };
  for (const Case& c : cases)
    EXPECT_EQ(captureFrameFilter(c.pictureWidth, c.pictureHeight, c.frameWidth, c.frameHeight), c.filter)
        << c.pictureWidth << "x" << c.pictureHeight << " in " << c.frameWidth << "x" << c.frameHeight;
}

TEST(Capture, TimeLeftReadsAsMinutesAndSeconds) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"},       {0.4, "0:00"},        {59.5, "1:00"},   {61, "1:01"},   {299.6, "5:00"},
               {3599.4, "59:59"}, {3600, "1:00:00"},    {7384, "2:03:04"}, {-5, "0:00"},  {1e300, "99:59:59"}};
  for (const Case& c : cases) EXPECT_EQ(formatTimeLeft(c.seconds), c.text) << c.seconds;
}

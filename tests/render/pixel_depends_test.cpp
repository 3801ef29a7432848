// The catch-up's account of what the pixel buffers depend on: a whole write depends on its own
// pass and what it reads, a partial one keeps what the buffer held, work done in every pass
// adds no pass of its own, and a buffer that still holds earlier passes' pixels is carried.
#include <gtest/gtest.h>

#include "render/pixel_depends.h"

namespace {
int frame, depth, map, spot;
}

TEST(PixelDepends, WritesTakeTheEarliestPassOfWhatTheyKeepAndRead) {
  dependsStart(1);
  EXPECT_EQ(dependsOf(&frame), kNoPass) << "never written: as at the start";
  dependsSetPass(3);
  dependsWrite(&depth, false, nullptr, 0);  // a scene that keeps its depth buffer
  const void* reads[1] = {&depth};
  dependsWrite(&frame, true, reads, 1);  // clears the frame, draws with that depth
  EXPECT_EQ(dependsOf(&depth), 3);
  EXPECT_EQ(dependsOf(&frame), 3);
  dependsSetPass(10);
  dependsWrite(&depth, true, nullptr, 0);  // cleared
  dependsWrite(&frame, false, reads, 1);   // drawn over what it held
  EXPECT_EQ(dependsOf(&depth), 10);
  EXPECT_EQ(dependsOf(&frame), 3);
  EXPECT_TRUE(dependsCarried(&frame));
  EXPECT_FALSE(dependsCarried(&depth)) << "written whole";
  EXPECT_EQ(dependsOfCarried(), 3);
  dependsSetPass(11);
  dependsWrite(&frame, true, nullptr, 0);
  EXPECT_EQ(dependsOf(&frame), 11);
  EXPECT_FALSE(dependsCarried(&frame));
  EXPECT_EQ(dependsOfCarried(), kNoPass);
}

TEST(PixelDepends, WorkOfEveryPassAddsNoPassOfItsOwn) {
  dependsStart(1);
  dependsSetPass(7);
  const void* fromMap[1] = {&map};
  dependsWrite(&spot, true, fromMap, 1, false);  // a copy of a map never drawn
  EXPECT_EQ(dependsOf(&spot), kNoPass);
  dependsWrite(&map, true, nullptr, 0);  // the map drawn in pass 7
  dependsSetPass(9);
  dependsWrite(&spot, true, fromMap, 1, false);
  EXPECT_EQ(dependsOf(&spot), 7) << "the copy depends on the map's pass";
}

TEST(PixelDepends, AnAccountThatIsOffOrFullSaysSo) {
  dependsStart(0);
  dependsSetPass(5);
  dependsWrite(&frame, true, nullptr, 0);
  EXPECT_EQ(dependsOf(&frame), kNoPass);
  dependsStart(1);
  static char buffers[100];
  for (char& b : buffers) dependsWrite(&b, true, nullptr, 0);
  EXPECT_TRUE(dependsOverflowed());
  dependsStart(1);
  EXPECT_FALSE(dependsOverflowed());
}

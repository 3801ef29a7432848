// The screenshot writer: the BMP header's fields, the first pixel's place and byte order, and a
// file that cannot be created.
#include <string>
#include <vector>

#include "platform/screenshot.h"
#include "test_util.h"

TEST(Screenshot, Of512x384) {
  TempDir dir;
  std::vector<uint32_t> pixels(512 * 384);
  for (int i = 0; i < 512 * 384; i++) pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00FFFFFF;
  std::string path = dir.file("scrnshot.bmp");
  ASSERT_EQ(writeScreenshot(path.c_str(), pixels.data(), 512, 384), 1);
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(readWholeFile(path, bytes));
  ASSERT_EQ(bytes.size(), 589878u);
  auto u32 = [&](int at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24; };
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(u32(2), 589878u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 512u);
  EXPECT_EQ(u32(22), 384u);
  EXPECT_EQ(bytes[26], 1);
  EXPECT_EQ(bytes[28], 24);
  EXPECT_EQ(u32(34), 512u * 384 * 3);
  // The first stored pixel is the bottom row's first, blue first.
  uint32_t p = pixels[383 * 512];
  EXPECT_EQ(bytes[54], p & 255);
  EXPECT_EQ(bytes[55], (p >> 8) & 255);
  EXPECT_EQ(bytes[56], (p >> 16) & 255);
  LogCapture log;
  EXPECT_EQ(writeScreenshot((dir.path() + "/no/such/folder/x.bmp").c_str(), pixels.data(), 512, 384), 0);
  EXPECT_NE(log.text().find("file creation failed!\r\n"), std::string::npos);
}

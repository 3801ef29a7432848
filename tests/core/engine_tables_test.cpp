/*
 * Checks the lookup tables that initEngineTables builds and releaseEngineTables frees: sine and
 * cosine, reciprocals, two 512 by 512 maps, a falloff curve and three 256 by 256 highlight maps.
 * The fixture builds the tables once for the suite and frees them afterwards, so every TEST_F
 * reads the same shared globals. Most checks pin exact values or whole-map sums, so any change to
 * a generating formula or its rounding shows up here. The last test builds and releases the tables
 * itself to check that the pointers are cleared.
 */
#include "core/engine_tables.h"

#include <cmath>
#include <cstdint>

#include "core/alloc.h"
#include "test_util.h"

namespace {
class EngineTablesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { initEngineTables(); }
  static void TearDownTestSuite() { releaseEngineTables(); }
};

// Sums in 64 bits, giving a checksum over every cell that catches changes the sampled cells miss.
uint64_t mapSum(const uint8_t* map, int count) {
  uint64_t sum = 0;
  for (int i = 0; i < count; ++i) sum += map[i];
  return sum;
}
}  // namespace

TEST_F(EngineTablesTest, SineAndCosine) {
  // The period is 32768 entries, so index 8192 is a quarter turn, where the sine is 1.
  EXPECT_EQ(sineTable[8192], 1.0f);
  EXPECT_EQ(cosineTable[0], 1.0f);
  // Cosine is a view a quarter period into the sine table, so the sine table runs past 32768
  // entries: cosineTable[32895] is sineTable[41087].
  EXPECT_EQ(cosineTable, sineTable + 8192);
  EXPECT_EQ(sineTable[0], 0.0f);
  EXPECT_EQ(sineTable[24576], -1.0f);
  for (int i : {1, 100, 4096, 12345, 16384, 30000, 32767, 32768, 41087}) {
    SCOPED_TRACE(i);
    // Exact equality: each entry must be the double-precision sine rounded once to float.
    EXPECT_EQ(sineTable[i], static_cast<float>(std::sin(i * 2 * M_PI / 32768)));
  }
  for (int i : {0, 1, 5000, 16384, 32767, 32895}) EXPECT_NEAR(cosineTable[i], std::cos(i * 2 * M_PI / 32768), 1e-7);
}

TEST_F(EngineTablesTest, Reciprocals) {
  // Each entry holds r = 16384 / (i + 1), so i = 2 gives 5461, and a pair with r in both 16-bit
  // halves.
  EXPECT_EQ(reciprocalTable[0].pair, 16384u * 65536u + 16384u);
  EXPECT_EQ(reciprocalTable[0].value, 16384u);
  EXPECT_EQ(reciprocalTable[4095].pair, 4u * 65536u + 4u);
  EXPECT_EQ(reciprocalTable[4095].value, 4u);
  EXPECT_EQ(reciprocalTable[2].value, 5461u);
  // Read as four 16-bit words: r, r, r, 0.
  const uint16_t* words = reinterpret_cast<const uint16_t*>(&reciprocalTable[99]);
  EXPECT_EQ(words[0], 163);
  EXPECT_EQ(words[1], 163);
  EXPECT_EQ(words[2], 163);
  EXPECT_EQ(words[3], 0);
}

TEST_F(EngineTablesTest, RadialMap) {
  // Indices are y * 512 + x; the four centre cells lie about 0.7 from the centre point (255.5,
  // 255.5) and map to 0.
  for (int i : {255 * 512 + 255, 255 * 512 + 256, 256 * 512 + 255, 256 * 512 + 256}) EXPECT_EQ(radialMap[i], 0);
  // The corners lie about 361 from the centre and are clamped to 255.
  for (int i : {0, 511, 511 * 512, 511 * 512 + 511}) EXPECT_EQ(radialMap[i], 255);
  EXPECT_EQ(radialMap[255 * 512 + 0], 255);   // 255.5 from the centre
  EXPECT_EQ(radialMap[255 * 512 + 10], 245);  // 245.5
  EXPECT_EQ(radialMap[300 * 512 + 400], 151);  // sqrt(144.5^2 + 44.5^2) = 151.2
  EXPECT_EQ(mapSum(radialMap, 512 * 512), 49377928u);
}

TEST_F(EngineTablesTest, RayMapFollowsItsFormula) {
  // Values from an independent evaluation of the formula (double precision).
  struct Sample {
    int x, y, value;
  } samples[] = {{0, 0, 255},     {255, 255, 0},   {256, 256, 0},   {100, 300, 188}, {511, 0, 255},
                 {400, 123, 232}, {256, 10, 255},  {300, 260, 51},  {270, 250, 0},   {200, 200, 92},
                 {128, 384, 216}, {450, 450, 255}, {255, 100, 185}, {30, 255, 254},  {500, 250, 255},
                 {260, 300, 34}};
  for (const Sample& s : samples) {
    SCOPED_TRACE(testing::Message() << s.x << "," << s.y);
    EXPECT_EQ(rayMap[s.y * 512 + s.x], s.value);
  }
  EXPECT_EQ(mapSum(rayMap, 512 * 512), 53411852u);
  // Counting the cells at 0 and at 255 pins the size of both clamped regions.
  int zeros = 0, full = 0;
  for (int i = 0; i < 512 * 512; ++i) {
    zeros += rayMap[i] == 0;
    full += rayMap[i] == 255;
  }
  EXPECT_EQ(zeros, 2020);
  EXPECT_EQ(full, 113484);
}

TEST_F(EngineTablesTest, Falloff) {
  // The curve falls from 255 at index 0 to 0 by index 254.
  EXPECT_EQ(falloffTable[0], 255);
  EXPECT_EQ(falloffTable[1], 254);
  EXPECT_EQ(falloffTable[128], 106);
  EXPECT_EQ(falloffTable[200], 14);
  EXPECT_EQ(falloffTable[254], 0);
  EXPECT_EQ(falloffTable[255], 0);
  EXPECT_EQ(mapSum(falloffTable, 256), 29732u);
}

TEST_F(EngineTablesTest, HighlightMaps) {
  struct Expect {
    int max;
    uint64_t sum;
  } expected[] = {{254, 800352}, {253, 80672}, {231, 5080}};
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    const uint8_t* map = highlightMaps[m];
    // Each of these rows must be zero across all 256 columns.
    for (int y : {0, 63, 192, 255})
      for (int x = 0; x < 256; ++x) ASSERT_EQ(map[y * 256 + x], 0);
    int best = 0;
    // Keeps the first index holding the largest value; the peak is then checked on all four centre
    // cells.
    for (int i = 0; i < 256 * 256; ++i) best = map[i] > map[best] ? i : best;
    EXPECT_EQ(map[best], expected[m].max);
    for (int i : {127 * 256 + 127, 127 * 256 + 128, 128 * 256 + 127, 128 * 256 + 128}) EXPECT_EQ(map[i], expected[m].max);
    EXPECT_EQ(mapSum(map, 256 * 256), expected[m].sum);
  }
  EXPECT_EQ(highlightMaps[0][140 * 256 + 100], 134);
}

TEST(EngineTables, ReleaseFreesEverything) {
  // Records the byte count first, so that when allocation is interposed the release can be shown
  // to return all that init took.
  int32_t before = allocatedBytes.load();
  initEngineTables();
  EXPECT_NE(objectScratch, nullptr);
  releaseEngineTables();
  // Release must null every pointer, including the cosine view and the last highlight map.
  EXPECT_EQ(sineTable, nullptr);
  EXPECT_EQ(cosineTable, nullptr);
  EXPECT_EQ(objectScratch, nullptr);
  EXPECT_EQ(highlightMaps[2], nullptr);
  if (allocInterposed()) {
    EXPECT_EQ(allocatedBytes.load(), before);
  }
}

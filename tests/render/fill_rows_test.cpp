// Triangles shared between drawing threads by screen rows: the chunk layouts, every member
// drawn chunk by chunk (in any order) giving the one-thread picture, no member touching a pixel
// of a row outside its chunk, and the queue's bins handing every chunk the triangles it needs.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/thread_pool.h"
#include "render/fill_iface.h"
#include "render/fill_local.h"
#include "render/fill_queue.h"
#include "render/fill_span.h"
#include "scene/texture.h"
#include "render_test_util.h"

namespace {

// Restores the default chunk rows and the one-thread state when a test ends.
struct RowsScope {
  int rows = fillChunkRows();
  ~RowsScope() {
    setFillChunkRows(rows);
    fillThread = {nullptr, nullptr};
  }
};

TEST(FillChunks, EveryRowIsInOneChunk) {
  RowsScope scope;
  for (int rows : {0, 1, 5, 16, 5000})
    for (int n : {1, 2, 3, 7})
      for (int height : {0, 1, 7, 61, 1080, 2160}) {
        setFillChunkRows(rows);
        const FillChunks c = fillChunksFor(height, n);
        SCOPED_TRACE(testing::Message() << "rows " << rows << ", " << n << " threads, height " << height);
        ASSERT_LE(c.count, kMaxFillChunks);
        ASSERT_GE(c.rows, 1);
        // Bands of c.rows rows, in order, from row 0 to the last row, none empty.
        int next = 0;
        for (int i = 0; i < c.count; i++) {
          EXPECT_EQ(c.bands[i].first, next);
          EXPECT_EQ(c.bands[i].first, i * c.rows);
          EXPECT_GT(c.bands[i].last, c.bands[i].first);
          EXPECT_LE(c.bands[i].last - c.bands[i].first, c.rows);
          next = c.bands[i].last;
        }
        EXPECT_EQ(next, height);
        if (rows > 0 && height <= rows * kMaxFillChunks) {
          EXPECT_EQ(c.rows, rows);
        }
        // Automatic: a chunk for every thread at least, and four for every thread on tall
        // targets, so that a thread can leave work to the others.
        if (rows == 0 && height >= n) {
          EXPECT_GE(c.count, n);
        }
        if (rows == 0 && height >= 512 * n) {
          EXPECT_GE(c.count, 4 * n);
        }
      }
}

// Textures and maps of seeded noise for every member.
struct Material {
  std::vector<uint8_t> texels = std::vector<uint8_t>(65536), mipTexels = std::vector<uint8_t>(65536 * 4);
  std::vector<uint16_t> palette = std::vector<uint16_t>(1024);
  std::vector<uint32_t> map = std::vector<uint32_t>(65536), bump = std::vector<uint32_t>(65536),
                        highlight = std::vector<uint32_t>(65536), projector = std::vector<uint32_t>(kProjectorMapWords);
  explicit Material(uint32_t seed) {
    TestRng rng(seed);
    for (auto& t : texels) t = uint8_t(rng.next());
    for (auto& t : mipTexels) t = uint8_t(rng.next());
    for (int i = 0; i < 1024; i++) palette[size_t(i)] = (i & 3) == 3 ? 0 : uint16_t(2 * (rng.next() & 255));
    for (auto& m : map) m = rng.next();
    for (auto& b : bump) b = rng.next() & 0xFFFF;
    for (auto& h : highlight) h = rng.next() & 0xFFFFFF;
    for (auto& p : projector) p = rng.next() & 0xFFFFFF;
  }
  FillSurface surface(int id) const {
    FillSurface s{};
    s.texels = id >= FILL_MIP_TEXTURE ? mipTexels.data() : texels.data();
    s.palette = palette.data();
    s.map = map.data();
    s.bumpTable = bump.data();
    s.colour[0] = 0.9f;
    s.colour[1] = 0.6f;
    s.colour[2] = 0.3f;
    s.opacity = 200.0f;
    return s;
  }
};

// One triangle with the render state it is drawn with.
struct Drawn {
  TransformedVertex v[3];
  int parity;
  float dissolve;
};

// Triangles of every size inside W x H, many of them reaching the right edge (their spans end
// at a row's last pixels, where a four-pixel group reaches into the next row) and many crossing
// the owners' row boundaries.
std::vector<Drawn> randomTriangles(TestRng& rng, int w, int h, int count) {
  std::vector<Drawn> out(static_cast<size_t>(count));
  for (Drawn& d : out) {
    float size = rng.chance(30) ? 4.0f : rng.chance(50) ? 24.0f : float(h);
    float cx = rng.chance(40) ? w - 0.25f - rng.grid(0, 6) : rng.grid(0, w - 0.25f);
    float cy = rng.grid(0, h - 0.25f);
    for (int i = 0; i < 3; i++) {
      float x = std::clamp(cx + rng.grid(-size, size / 2), 0.0f, w - 0.25f);
      float y = std::clamp(cy + rng.grid(-size / 2, size / 2), 0.0f, h - 0.25f);
      if (rng.chance(30)) x = w - 0.25f;
      d.v[i] = screenVertex(x, y, rng.grid(1, 21), rng.grid(-100, 500), rng.grid(-100, 500), rng.grid(0, 253),
                            rng.grid(0, 255), rng.grid(60, 160));
      d.v[i].shadeColour[1] = rng.grid(0, 253);
      d.v[i].projX = rng.grid(-2, 2);
      d.v[i].projY = rng.grid(-2, 2);
      d.v[i].projZ = rng.grid(1, 4);
    }
    d.parity = int(rng.next() & 1);
    d.dissolve = rng.chance(50) ? 0.0f : float(rng.below(256)) / 255.0f;
  }
  return out;
}

void drawAll(TestTarget& t, const FillerEntry& member, const FillSurface& surface, const std::vector<Drawn>& list) {
  for (const Drawn& d : list) {
    t.bind(d.parity);
    renderContext.objectDissolve = d.dissolve;
    member.simd(surface, &d.v[0], &d.v[1], &d.v[2]);
  }
}

// Chunk after chunk, in reverse order, each drawing the whole list on its own rows only:
// together they must leave exactly the one-thread colour and depth buffers (the rows above a
// chunk are stepped through, so each row starts from the same edge values; no row depends on
// another row's pixels, so the order of the chunks does not matter).
TEST(FillChunks, ChunksInAnyOrderDrawTheOneThreadPicture) {
  RowsScope scope;
  const int w = 97, h = 61;
  Material material(11);
  renderContext.highlightMap = material.highlight.data();
  renderContext.receiversMap = material.projector.data();
  for (int id = 0; id < FILLER_COUNT; id++) {
    TestRng rng(300 + id);
    const std::vector<Drawn> list = randomTriangles(rng, w, h, 150);
    FillSurface surface = material.surface(id);
    TestTarget one(w, h, 0);
    for (size_t i = 0; i < one.colour.size(); i++) {
      one.colour[i] = rng.next();
      one.depth[i] = rng.next() & 0x803FFFFF;
    }
    const std::vector<uint32_t> colour0 = one.colour, depth0 = one.depth;
    drawAll(one, fillerTable[id], surface, list);
    ASSERT_NE(one.colour, colour0) << fillerTable[id].name;
    for (int rows : {16, 1, 5, 0, 61}) {
      setFillChunkRows(rows);
      const FillChunks chunks = fillChunksFor(h, 3);
      TestTarget shared(w, h, 0);
      shared.colour = colour0;
      shared.depth = depth0;
      for (int c = chunks.count - 1; c >= 0; c--) {
        fillThread.rows = &chunks.bands[c];
        drawAll(shared, fillerTable[id], surface, list);
      }
      fillThread.rows = nullptr;
      ASSERT_EQ(shared.colour, one.colour) << fillerTable[id].name << ", chunks of " << chunks.rows << " rows";
      ASSERT_EQ(shared.depth, one.depth) << fillerTable[id].name << ", chunks of " << chunks.rows << " rows";
    }
  }
  renderContext.objectDissolve = 0.0f;
}

// Buffers one page per row: the rows a participant does not own are made inaccessible, so a
// member that reads or writes any pixel of them (a four-pixel group stored back across the end
// of a row included) faults.
struct RowPages {
  int width = int(sysconf(_SC_PAGESIZE) / 4), height;
  size_t bytes;
  uint8_t* colourMap;
  uint8_t* depthMap;
  explicit RowPages(int h) : height(h), bytes(size_t(width) * 4 * size_t(h)), colourMap(map()), depthMap(map()) {}
  uint8_t* map() const {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  void protect(const FillRows& rows) {
    for (int y = 0; y < height; y++) {
      int access = y >= rows.first && y < rows.last ? PROT_READ | PROT_WRITE : PROT_NONE;
      mprotect(colourMap + size_t(y) * width * 4, size_t(width) * 4, access);
      mprotect(depthMap + size_t(y) * width * 4, size_t(width) * 4, access);
    }
  }
  ~RowPages() {
    munmap(colourMap, bytes);
    munmap(depthMap, bytes);
  }
};

TEST(FillChunks, NoMemberTouchesARowOutsideItsChunk) {
  RowsScope scope;
  Material material(5);
  renderContext.highlightMap = material.highlight.data();
  renderContext.receiversMap = material.projector.data();
  const int h = 12;
  RowPages pages(h);
  ASSERT_TRUE(pages.colourMap && pages.depthMap);
  renderRoundingOn();
  for (int rows : {1, 2, 5}) {
    setFillChunkRows(rows);
    const FillChunks chunks = fillChunksFor(h, 2);
    for (int p = 0; p < chunks.count; p++) {
      pages.protect(chunks.bands[p]);
      fillThread.rows = &chunks.bands[p];
      for (int id = 0; id < FILLER_COUNT; id++) {
        TestRng rng(900 + id);
        FillSurface surface = material.surface(id);
        for (const Drawn& d : randomTriangles(rng, pages.width, h, 60)) {
          setRenderTarget(reinterpret_cast<uint32_t*>(pages.colourMap), reinterpret_cast<uint32_t*>(pages.depthMap),
                          pages.width, h, d.parity);
          renderContext.objectDissolve = d.dissolve;
          fillerTable[id].simd(surface, &d.v[0], &d.v[1], &d.v[2]);
        }
      }
      fillThread.rows = nullptr;
      for (int y = 0; y < h; y++) {
        mprotect(pages.colourMap + size_t(y) * pages.width * 4, size_t(pages.width) * 4, PROT_READ | PROT_WRITE);
        mprotect(pages.depthMap + size_t(y) * pages.width * 4, size_t(pages.width) * 4, PROT_READ | PROT_WRITE);
      }
    }
    // Something was drawn on the chunks' rows.
    int drawn = 0;
    for (size_t i = 0; i < size_t(pages.width) * h; i++) drawn += reinterpret_cast<uint32_t*>(pages.depthMap)[i] != 0;
    EXPECT_GT(drawn, pages.width * h / 4);
  }
  renderRoundingOff();
  renderContext.objectDissolve = 0.0f;
}

// The queue's fillers take a surface record: these draw member ID with the test's surface.
FillSurface queuedSurface;
template <int ID>
void queuedMember(Surface*, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillerTable[ID].simd(queuedSurface, a, b, c);
}
template <size_t... I>
constexpr std::array<Filler, sizeof...(I)> queuedMembers(std::index_sequence<I...>) {
  return {queuedMember<int(I)>...};
}
constexpr std::array<Filler, FILLER_COUNT> kQueuedMembers = queuedMembers(std::make_index_sequence<FILLER_COUNT>());

// Triangles whose corners sit on chunk boundaries (exactly, just above, just below) or on the
// first and last rows, queued by three threads with the object dissolve changing between
// them: the picture must be the one-thread picture. A triangle left out of a chunk's bin, or
// drawn with another triangle's inputs, changes it.
TEST(FillChunks, QueuedTrianglesReachEveryChunkTheyTouch) {
  RowsScope scope;
  const int w = 83, h = 67;
  Material material(21);
  renderContext.highlightMap = material.highlight.data();
  renderContext.receiversMap = material.projector.data();
  for (int rows : {7, 1, 0}) {
    setFillChunkRows(rows);
    const int step = fillChunksFor(h, 3).rows;
    for (int id = 0; id < FILLER_COUNT; id++) {
      queuedSurface = material.surface(id);
      TestRng rng(4000 + uint32_t(rows) * 100 + uint32_t(id));
      std::vector<Drawn> list = randomTriangles(rng, w, h, 120);
      for (Drawn& d : list)
        for (TransformedVertex& v : d.v) {
          const float boundary = float(int(rng.below(uint32_t(h / step + 1))) * step);
          const float offsets[] = {0.0f, 0.001f, -0.001f, 0.5f};
          if (rng.chance(60)) v.screenY = std::clamp(boundary + offsets[rng.below(4)], 0.0f, h - 0.25f);
          if (rng.chance(5)) v.screenY = rng.chance(50) ? 0.0f : h - 0.25f;
        }
      SCOPED_TRACE(testing::Message() << fillerTable[id].name << ", chunks of " << step << " rows");
      poolStart(1);
      TestTarget one(w, h, 0);
      for (const Drawn& d : list) {
        renderContext.objectDissolve = d.dissolve;
        TransformedVertex v[3] = {d.v[0], d.v[1], d.v[2]};
        kQueuedMembers[size_t(id)](nullptr, &v[0], &v[1], &v[2]);
      }
      poolStart(3);
      fillQueueStart();
      TestTarget shared(w, h, 0);
      beginDeferredFills();
      ASSERT_NE(renderContext.fillQueue, nullptr);
      for (const Drawn& d : list) {
        renderContext.objectDissolve = d.dissolve;
        queueTriangle(kQueuedMembers[size_t(id)], nullptr, &d.v[0], &d.v[1], &d.v[2]);
      }
      renderContext.objectDissolve = 0.5f;  // what the fills read is what was queued
      endDeferredFills();
      fillQueueStop();
      poolStop();
      ASSERT_EQ(shared.colour, one.colour);
      ASSERT_EQ(shared.depth, one.depth);
    }
  }
  renderContext.objectDissolve = 0.0f;
}

// A tv or mirror surface whose texture is the map being drawn (two scenes showing each
// other): its texels are what earlier triangles drew, so drawing chunk by chunk would read
// them in another order. The queue draws such a list as one thread does.
TEST(FillChunks, ASurfaceShowingItsOwnTargetDrawsAsOneThread) {
  const int side = 256;
  TestRng rng(77);
  std::vector<Drawn> list = randomTriangles(rng, side, side, 200);
  auto draw = [&](int threads) {
    poolStart(threads);
    fillQueueStart();
    TestTarget target(side, side, 0);
    for (size_t i = 0; i < target.colour.size(); i++) target.colour[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    Texture map{side, side, reinterpret_cast<uint8_t*>(target.colour.data()), nullptr, nullptr};
    Surface surface{};
    surface.colourTexture = &map;
    surface.red = surface.green = surface.blue = 1.0f;
    surface.opacity = 256.0f;
    beginDeferredFills();
    for (Drawn& d : list) drawTriangle(fillMapAdd, &surface, &d.v[0], &d.v[1], &d.v[2]);
    endDeferredFills();
    fillQueueStop();
    poolStop();
    return target.colour;
  };
  const std::vector<uint32_t> one = draw(1);
  EXPECT_EQ(draw(3), one);
}

}  // namespace

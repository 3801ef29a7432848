// Triangles shared between drawing threads by screen rows: the owner tables, every member
// drawn row set by row set giving the one-thread picture, and no member touching a pixel of a
// row it does not own.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "render/fill_iface.h"
#include "render/fill_local.h"
#include "render/fill_queue.h"
#include "render/fill_span.h"
#include "render_test_util.h"

namespace {

// Restores the default row grouping and the one-thread state when a test ends.
struct RowsScope {
  int group = fillRowGroup();
  ~RowsScope() {
    setFillRowGroup(group);
    fillThread = {nullptr, nullptr};
  }
};

TEST(FillRows, EveryRowHasOneOwnerAndTheTablesAgree) {
  RowsScope scope;
  for (int group : {0, 1, 5, 16})
    for (int n : {1, 2, 3, 7})
      for (int height : {0, 1, 7, 61, 1080}) {
        setFillRowGroup(group);
        prepareFillRows(height, n);
        std::vector<int> owners(size_t(height), 0);
        for (int p = 0; p < n; p++) {
          const FillRows& r = *fillRowsOf(p);
          ASSERT_EQ(r.height, height);
          EXPECT_EQ(r.nextOwned[height], height);
          for (int y = height - 1; y >= 0; y--) {
            bool own = r.nextOwned[y] == y;
            owners[size_t(y)] += own;
            // The next owned row is this one or the next row's next owned row.
            EXPECT_EQ(r.nextOwned[y], own ? y : r.nextOwned[y + 1]);
            if (!own) continue;
            // The run of owned rows ends at the first row not owned.
            int end = y + 1;
            while (end < height && r.nextOwned[end] == end) end++;
            EXPECT_EQ(r.runEnd[y], end) << "group " << group << " n " << n << " height " << height << " row " << y;
          }
        }
        for (int y = 0; y < height; y++) ASSERT_EQ(owners[size_t(y)], 1) << "row " << y;
        // Bands: one run per participant, as even as the height allows.
        if (group == 0 && height >= n) {
          for (int p = 0; p < n; p++) {
            const FillRows& r = *fillRowsOf(p);
            EXPECT_LE(r.runEnd[r.nextOwned[0]] - r.nextOwned[0], (height + n - 1) / n);
          }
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

// Each participant in turn draws the whole list on its own rows only: together they must leave
// exactly the one-thread colour and depth buffers (the rows they skip are stepped through, so
// each row starts from the same edge values).
TEST(FillRows, ParticipantsInTurnDrawTheOneThreadPicture) {
  RowsScope scope;
  const int w = 97, h = 61;
  Material material(11);
  renderContext.highlightMap = material.highlight.data();
  renderContext.receiversMap = material.projector.data();
  struct Split {
    int n, group;
  };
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
    for (Split split : {Split{2, 16}, Split{3, 1}, Split{7, 0}, Split{4, 5}, Split{2, 0}}) {
      setFillRowGroup(split.group);
      prepareFillRows(h, split.n);
      TestTarget shared(w, h, 0);
      shared.colour = colour0;
      shared.depth = depth0;
      for (int p = 0; p < split.n; p++) {
        fillThread.rows = fillRowsOf(p);
        drawAll(shared, fillerTable[id], surface, list);
      }
      fillThread.rows = nullptr;
      ASSERT_EQ(shared.colour, one.colour) << fillerTable[id].name << " " << split.n << " threads, group " << split.group;
      ASSERT_EQ(shared.depth, one.depth) << fillerTable[id].name << " " << split.n << " threads, group " << split.group;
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
      int access = rows.nextOwned[y] == y ? PROT_READ | PROT_WRITE : PROT_NONE;
      mprotect(colourMap + size_t(y) * width * 4, size_t(width) * 4, access);
      mprotect(depthMap + size_t(y) * width * 4, size_t(width) * 4, access);
    }
  }
  ~RowPages() {
    munmap(colourMap, bytes);
    munmap(depthMap, bytes);
  }
};

TEST(FillRows, NoMemberTouchesARowOfAnotherThread) {
  RowsScope scope;
  Material material(5);
  renderContext.highlightMap = material.highlight.data();
  renderContext.receiversMap = material.projector.data();
  const int h = 12;
  RowPages pages(h);
  ASSERT_TRUE(pages.colourMap && pages.depthMap);
  renderRoundingOn();
  for (int group : {1, 2})
    for (int n : {2, 3}) {
      setFillRowGroup(group);
      prepareFillRows(h, n);
      for (int p = 0; p < n; p++) {
        pages.protect(*fillRowsOf(p));
        fillThread.rows = fillRowsOf(p);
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
      // Something was drawn on the owned rows.
      int drawn = 0;
      for (size_t i = 0; i < size_t(pages.width) * h; i++) drawn += reinterpret_cast<uint32_t*>(pages.depthMap)[i] != 0;
      EXPECT_GT(drawn, pages.width * h / 4);
    }
  renderRoundingOff();
  renderContext.objectDissolve = 0.0f;
}

}  // namespace

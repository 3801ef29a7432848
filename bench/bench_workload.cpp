// The peer workload (bench/workload.h, the same triangles the peer rasterizer draws) drawn through our fillers: the texture member
// for the tex variants, the Gouraud member for the gou variants. A frame is a colour clear
// plus the draw; the depth buffer is never cleared, the parity toggles every frame.
//
// build/bin/bench-workload --res WxH[,WxH] --sets big,small --variants tex_b2f,tex_f2b,gou_b2f,gou_f2b
//                          [--min-time S] [--min-frames N] [--tag T] [--threads N] [--chunk-rows R]
//                          [--pixel-costs]
// prints a CSV header and one row per workload. With more than one thread a frame is drawn as
// the renderer draws a scene's: the triangles queued, then drawn chunk of rows by chunk. With --pixel-costs it prints instead, per
// resolution, set and filler, the cost of a visible and of a hidden pixel apart from the
// triangles' set-up and row walk (runPixelCosts).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "render/fill_iface.h"
#include "render/fill_local.h"
#include "render/fill_queue.h"
#include "render/fill_raster.h"
#include "core/thread_pool.h"
#include "render/fill_span.h"
#include "render/render_context.h"
#include "render/render_scene.h"
#include "workload.h"

namespace {

struct Options {
  std::vector<std::pair<int, int>> resolutions;
  std::vector<std::string> sets, variants;
  double minTime = 1.0;
  int minFrames = 10;
  std::string tag;
  bool pixelCosts = false;
  int threads = 0;    // 0: the machine's core count
  int chunkRows = -1;  // rows per chunk the threads take in turn (0: automatic); -1: the renderer's default
};

std::vector<std::string> splitList(const char* text) {
  std::vector<std::string> out;
  std::string item;
  for (const char* p = text;; p++) {
    if (*p == ',' || *p == 0) {
      if (!item.empty()) out.push_back(item);
      item.clear();
      if (*p == 0) break;
    } else {
      item += *p;
    }
  }
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench-workload --res WxH[,WxH] --sets big,small --variants tex_b2f,tex_f2b,gou_b2f,gou_f2b "
               "[--min-time S] [--min-frames N] [--tag T] [--threads N] [--chunk-rows R] [--pixel-costs]\n");
  return 2;
}

bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--pixel-costs") {
      o.pixelCosts = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--res") {
      for (const std::string& r : splitList(v)) {
        int w, h;
        if (std::sscanf(r.c_str(), "%dx%d", &w, &h) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192) return false;
        o.resolutions.push_back({w, h});
      }
    } else if (a == "--sets") {
      o.sets = splitList(v);
    } else if (a == "--variants") {
      o.variants = splitList(v);
    } else if (a == "--min-time") {
      o.minTime = std::atof(v);
    } else if (a == "--min-frames") {
      o.minFrames = std::atoi(v);
    } else if (a == "--tag") {
      o.tag = v;
    } else if (a == "--threads") {
      o.threads = std::atoi(v);
      if (o.threads < 1 || o.threads > kMaxRenderThreads) return false;
    } else if (a == "--chunk-rows") {
      o.chunkRows = std::atoi(v);
      if (o.chunkRows < 0) return false;
    } else {
      return false;
    }
  }
  if (o.resolutions.empty()) o.resolutions = {{640, 480}, {1920, 1080}};
  if (o.sets.empty()) o.sets = {"big", "small"};
  if (o.variants.empty()) o.variants = {"tex_b2f", "tex_f2b", "gou_b2f", "gou_f2b"};
  return true;
}

double now(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The workload's triangles as screen corners: NDC through our projection (x = halfWidth +
// halfWidth * nx, y grows downwards), 1/z from the view depth.
std::vector<TransformedVertex> screenCorners(const wl_tri* tris, int count, bool textured) {
  const RenderContext& rc = renderContext;
  std::vector<TransformedVertex> out(size_t(count) * 3);
  for (int t = 0; t < count; t++)
    for (int j = 0; j < 3; j++) {
      const wl_vertex& w = tris[t].v[j];
      TransformedVertex& v = out[size_t(t) * 3 + j];
      std::memset(&v, 0, sizeof v);
      float aspect = float(rc.width) / float(rc.height);
      float camX = w.x * WL_FOCAL / aspect, camY = -w.y * WL_FOCAL, camZ = -w.z;
      v.camX = camX;
      v.camY = camY;
      v.camZ = camZ;
      v.invZ = 1.0f / camZ;
      v.screenX = rc.halfWidth + (camX * v.invZ) * rc.halfWidth;
      v.screenY = rc.halfHeight + (camY * v.invZ) * rc.halfHeight;
      v.texU = w.u * v.invZ;
      v.texV = w.v * v.invZ;
      if (textured) {
        v.shadeColour[0] = v.shadeColour[1] = v.shadeColour[2] = float(w.shade);
      } else {
        v.shadeColour[0] = float(w.r);
        v.shadeColour[1] = float(w.g);
        v.shadeColour[2] = float(w.b);
      }
    }
  return out;
}

// Fragments rasterised and fragments passing the depth test in one frame drawn from a cleared
// depth buffer (what every frame sees, since the previous frame's stamps always lose).
void countFragments(const std::vector<TransformedVertex>& corners, std::vector<uint32_t>& depth, long long& frags,
                    long long& passed, long long& uncovered) {
  std::fill(depth.begin(), depth.end(), 0u);
  frags = passed = 0;
  for (size_t t = 0; t < corners.size(); t += 3) {
    fill::Corner c[3];
    for (int j = 0; j < 3; j++) {
      c[j].x = corners[t + j].screenX;
      c[j].y = corners[t + j].screenY;
      c[j].a[0] = c[j].a[1] = c[j].a[2] = 0.0f;
      c[j].a[3] = corners[t + j].invZ;
    }
    fill::Gradients g;
    fill::rasterTriangle<0, false>(&c[0], &c[1], &c[2], g, [&](const fill::Span& s) {
      uint32_t z = s.z;
      uint32_t* d = depth.data() + s.offset;
      frags += s.n;
      for (int i = 0; i < s.n; i++, z += g.dz)
        if (fill::depthPasses(z, d[i], g.bias)) {
          d[i] = z;
          passed++;
        }
    });
  }
  uncovered = std::count(depth.begin(), depth.end(), 0u);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct WorkloadTexture {
  std::vector<uint8_t> texels = std::vector<uint8_t>(65536);
  std::vector<uint16_t> palette = std::vector<uint16_t>(1024);
  WorkloadTexture() {
    uint8_t pal[256][4];
    wl_texture(texels.data(), pal);
    for (int i = 0; i < 256; i++) {
      for (int w = 0; w < 3; w++) palette[i * 4 + w] = uint16_t(2 * pal[i][w]);
      palette[i * 4 + 3] = 0;
    }
  }
};

// One workload prepared for drawing: the target, the screen corners in the variant's order and
// the fragment counts.
struct Prepared {
  int width, height, count = 0;
  bool textured;
  std::vector<uint32_t> colour, depth;
  std::vector<TransformedVertex> corners;
  long long frags = 0, passed = 0, uncovered = 0;

  Prepared(int w, int h, const wl_set& set, const std::string& variant)
      : width(w), height(h), textured(variant.compare(0, 3, "tex") == 0), colour(size_t(w) * h), depth(size_t(w) * h) {
    int order = variant.size() >= 3 && variant.compare(variant.size() - 3, 3, "b2f") == 0   ? 1
                : variant.size() >= 3 && variant.compare(variant.size() - 3, 3, "f2b") == 0 ? 2
                                                                                            : 0;
    setRenderTarget(colour.data(), depth.data(), width, height, 0);
    wl_tri* tris = wl_generate(&set, float(width) / float(height), &count);
    wl_sort(tris, count, order);
    corners = screenCorners(tris, count, textured);
    std::free(tris);
    countFragments(corners, depth, frags, passed, uncovered);
  }
};

struct Timing {
  std::vector<double> wall, cpu;
};

// Frames of a colour clear plus draw(), the parity toggling every frame, until both the
// minimum time and the minimum frame count are reached.
template <class Draw>
Timing timeFrames(const Options& o, Prepared& p, Draw&& draw, bool drawClears = false) {
  // With drawing threads the CPU time of the whole process counts.
  const clockid_t cpuClock = poolParticipants() > 1 ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID;
  Timing t;
  int parity = 0;
  double started = now(CLOCK_MONOTONIC);
  for (int frame = 0;; frame++) {
    double w0 = now(CLOCK_MONOTONIC), c0 = now(cpuClock);
    parity ^= 1;
    setRenderTarget(p.colour.data(), p.depth.data(), p.width, p.height, parity);
    if (!drawClears) std::memset(p.colour.data(), 0, p.colour.size() * 4);
    draw();
    volatile uint32_t probe = p.colour[size_t(p.height / 2) * p.width + p.width / 2];
    (void)probe;
    double w1 = now(CLOCK_MONOTONIC), c1 = now(cpuClock);
    if (frame > 0) {  // the first frame warms the caches
      t.wall.push_back(w1 - w0);
      t.cpu.push_back(c1 - c0);
    }
    if (int(t.wall.size()) >= o.minFrames && (w1 - started) * 1e-3 >= o.minTime) break;
  }
  return t;
}

// Draws every triangle of the workload through its filler.
void drawAll(Prepared& p, const WorkloadTexture& texture) {
  FillSurface surface{};
  surface.texels = texture.texels.data();
  surface.palette = texture.palette.data();
  surface.colour[0] = surface.colour[1] = surface.colour[2] = 1.0f;
  surface.opacity = 256.0f;
  PlainFiller filler = p.textured ? fillTextureSimd : fillGouraudSimd;
  const std::vector<TransformedVertex>& c = p.corners;
  for (size_t t = 0; t < c.size(); t += 3) filler(surface, &c[t], &c[t + 1], &c[t + 2]);
}

// The surface the queued triangles of a frame shared by the drawing threads are drawn with.
FillSurface sharedSurface;
void sharedTexture(Surface*, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillTextureSimd(sharedSurface, a, b, c);
}
void sharedGouraud(Surface*, TransformedVertex* a, TransformedVertex* b, TransformedVertex* c) {
  fillGouraudSimd(sharedSurface, a, b, c);
}

// One frame shared by the drawing threads as the renderer shares a scene's: the colour clear
// split into bands, then every triangle queued and the queue drawn by all threads, chunk by
// chunk of rows.
void drawShared(Prepared& p, const WorkloadTexture& texture) {
  sharedSurface = FillSurface{};
  sharedSurface.texels = texture.texels.data();
  sharedSurface.palette = texture.palette.data();
  sharedSurface.colour[0] = sharedSurface.colour[1] = sharedSurface.colour[2] = 1.0f;
  sharedSurface.opacity = 256.0f;
  clearTarget(p.colour.data(), p.depth.data(), p.width, p.height, 1, 0);
  const Filler filler = p.textured ? sharedTexture : sharedGouraud;
  beginDeferredFills();
  const std::vector<TransformedVertex>& c = p.corners;
  for (size_t t = 0; t < c.size(); t += 3) queueTriangle(filler, nullptr, &c[t], &c[t + 1], &c[t + 2]);
  endDeferredFills();
}

// The set-up and row walk the filler runs for every triangle, with the spans discarded: what
// the triangles cost before their pixels (the texture member's walk includes the division for
// each row's first block).
long long walkAll(const Prepared& p) {
  long long pixels = 0;
  const std::vector<TransformedVertex>& cv = p.corners;
  for (size_t t = 0; t < cv.size(); t += 3) {
    const TransformedVertex* v[3] = {&cv[t], &cv[t + 1], &cv[t + 2]};
    fill::Corner c[3];
    fill::Gradients g;
    if (p.textured) {
      fill::texturedCorners<fill::Combine::Plain>(v, nullptr, 1.0f, c);
      fill::rasterTriangle<3, false>(&c[0], &c[1], &c[2], g, [&](const fill::Span& s) { pixels += s.n + s.ends[0]; });
    } else {
      for (int i = 0; i < 3; i++) {
        c[i].x = v[i]->screenX;
        c[i].y = v[i]->screenY;
        for (int w = 0; w < 3; w++) c[i].a[w] = v[i]->shadeColour[2 - w];
        c[i].a[3] = v[i]->invZ;
      }
      fill::rasterTriangle<0, false>(&c[0], &c[1], &c[2], g, [&](const fill::Span& s) { pixels += s.n + s.c[0]; });
    }
  }
  return pixels;
}

void runWorkload(const Options& o, int width, int height, const wl_set& set, const std::string& variant,
                 const WorkloadTexture& texture) {
  Prepared p(width, height, set, variant);
  const int threads = poolParticipants();
  Timing t;
  if (threads > 1) {
    const FillChunks chunks = fillChunksFor(height, threads);
    std::fprintf(stderr, "%dx%d %s %s: %d chunks of %d rows\n", width, height, set.name, variant.c_str(), chunks.count,
                 chunks.rows);
    t = timeFrames(o, p, [&] { drawShared(p, texture); }, true);
  } else {
    t = timeFrames(o, p, [&] { drawAll(p, texture); });
  }
  const std::vector<double>& wall = t.wall;
  double med = median(wall), lo = *std::min_element(wall.begin(), wall.end()),
         hi = *std::max_element(wall.begin(), wall.end());
  long long frags = p.frags, passed = p.passed;
  std::printf("zyn,fillers-sse2,,%d,32,%dx%d,%s,%s,%d,%lld,%lld,%.3f,%lld,%zu,%.3f,%.3f,%.3f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.3f,%s\n",
              threads, width, height, set.name, variant.c_str(), p.count, frags, passed, double(frags) / (double(width) * height),
              p.uncovered, wall.size(), med, lo, hi, 1e3 / med, 1e3 / hi, 1e3 / lo, frags / (med * 1e3),
              frags / (hi * 1e3), frags / (lo * 1e3), passed / (med * 1e3), median(t.cpu), o.tag.c_str());
  std::fflush(stdout);
}

// What a visible and a hidden pixel cost, apart from the triangles' set-up and row walk: the
// same triangles drawn back to front (nearly every pixel visible) and front to back (most of
// them hidden), each less the walk alone, give two equations in the two per-pixel costs.
void runPixelCosts(const Options& o, int width, int height, const wl_set& set, const std::string& kind,
                   const WorkloadTexture& texture) {
  Prepared b2f(width, height, set, kind + "_b2f"), f2b(width, height, set, kind + "_f2b");
  volatile long long sink = 0;
  double walk = median(timeFrames(o, b2f, [&] { sink = sink + walkAll(b2f); }).cpu);
  double tb = median(timeFrames(o, b2f, [&] { drawAll(b2f, texture); }).cpu);
  double tf = median(timeFrames(o, f2b, [&] { drawAll(f2b, texture); }).cpu);
  // tb - walk = a P1 + h H1, tf - walk = a P2 + h H2 (ms; a, h per pixel).
  double p1 = double(b2f.passed), h1 = double(b2f.frags - b2f.passed);
  double p2 = double(f2b.passed), h2 = double(f2b.frags - f2b.passed);
  double det = p1 * h2 - p2 * h1;
  double a = ((tb - walk) * h2 - (tf - walk) * h1) / det, h = (p1 * (tf - walk) - p2 * (tb - walk)) / det;
  std::printf("%dx%d,%s,%s,%.3f,%.3f,%.3f,%.3f,%.3f,%.2f,%s\n", width, height, set.name, kind.c_str(), walk, tb, tf,
              a * 1e6, h * 1e6, h / a, o.tag.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseOptions(argc, argv, o)) return usage();
  for (const std::string& v : o.variants)
    if (v != "tex_b2f" && v != "tex_f2b" && v != "tex_gen" && v != "gou_b2f" && v != "gou_f2b" && v != "gou_gen")
      return usage();
  for (const std::string& s : o.sets)
    if (s != "big" && s != "small") return usage();
  WorkloadTexture texture;
  setRenderThreads(o.threads);
  poolStart(o.pixelCosts ? 1 : requestedRenderThreads());  // pixel costs are one thread's
  if (o.chunkRows >= 0) setFillChunkRows(o.chunkRows);
  fillQueueStart();
  renderRoundingOn();
  if (o.pixelCosts) {
    std::printf("res,set,filler,walk_ms,b2f_ms,f2b_ms,visible_ns,hidden_ns,hidden_per_visible,tag\n");
    for (auto [w, h] : o.resolutions)
      for (const std::string& s : o.sets)
        for (const char* kind : {"tex", "gou"})
          for (const wl_set& set : WL_SETS)
            if (s == set.name) runPixelCosts(o, w, h, set, kind, texture);
    renderRoundingOff();
    fillQueueStop();
    poolStop();
    return 0;
  }
  std::printf("backend,renderer,gallium_driver,lp_num_threads,depth_bits,res,set,variant,ntris,frags,passed,overdraw,"
              "uncovered,frames,ms_med,ms_min,ms_max,fps_med,fps_min,fps_max,mfrag_s_med,mfrag_s_min,mfrag_s_max,"
              "mpixw_s_med,cpu_ms_med,tag\n");
  for (auto [w, h] : o.resolutions)
    for (const std::string& s : o.sets)
      for (const std::string& v : o.variants)
        for (const wl_set& set : WL_SETS)
          if (s == set.name) runWorkload(o, w, h, set, v, texture);
  renderRoundingOff();
  fillQueueStop();
  poolStop();
  return 0;
}

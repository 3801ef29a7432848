#include "render/walk_faces.h"

#include "render/clip.h"
#include "render/fill_queue.h"
#include "render/render_context.h"

namespace {

enum class Slot { Main, Dissolve, Projected };

// The corners of one face in the vertex table, with their shade colours set.
struct Face {
  const Polygon* polygon;
  Surface* surface;
  TransformedVertex* corners[MAX_POLYGON_VERTICES];
  int count;
  int index;  // of the face in its mesh
  bool textured;
};

// Corner set-up shared by all walkers. Returns false for a face that cannot be drawn (fewer
// than three corners, or a point index outside the mesh).
bool setUpFace(const Mesh* mesh, const Polygon& polygon, Face& face) {
  RenderContext& rc = renderContext;
  Surface* s = polygon.surface;
  int n = polygon.vertexCount;
  if (!s || n < 3 || n > MAX_POLYGON_VERTICES) return false;
  int points = mesh->pointCount < kMaxMeshPoints ? mesh->pointCount : kMaxMeshPoints;
  face.polygon = &polygon;
  face.surface = s;
  face.count = n;
  face.index = int(&polygon - mesh->polygons);
  face.textured = (s->flags & (SF_TEXTURED | SF_MAP)) != 0;
  for (int i = 0; i < n; i++) {
    const PolygonVertex& pv = polygon.vertices[i];
    if (pv.pointIndex < 0 || pv.pointIndex >= points) return false;
    TransformedVertex* v = &rc.vertexTable[pv.pointIndex];
    for (int c = 0; c < 3; c++) v->shadeColour[c] = cornerShade(v->litColour[c], s->luminosityTerm, pv.shade[c]);
    face.corners[i] = v;
  }
  return true;
}

// Texture position of corner i, scrolled by the frame time when the surface says so.
inline void rawTexture(const Face& face, int i, float time, float& u, float& v) {
  const PolygonVertex& pv = face.polygon->vertices[i];
  u = pv.u;
  v = pv.v;
  if (face.surface->flags & SF_SCROLL) {
    u += time;
    v += time;
  }
}

Filler fillerOf(const Face& face, Slot slot) {
  RenderContext& rc = renderContext;
  // The polygon-id render draws every face with its own filler, told which face it is.
  if (rc.idFiller) {
    rc.drawnFace = face.index;
    return rc.idFiller;
  }
  const Surface* s = face.surface;
  return slot == Slot::Main ? s->fillMain : slot == Slot::Dissolve ? s->fillDissolve : s->fillProjected;
}

// Whole face inside the view: texture positions times 1/z at once, then the fan.
void drawFace(const Face& face, float time, Slot slot) {
  RenderContext& rc = renderContext;
  if (face.textured)
    for (int i = 0; i < face.count; i++) {
      float u, v;
      rawTexture(face, i, time, u, v);
      face.corners[i]->texU = u * face.corners[i]->invZ;
      face.corners[i]->texV = v * face.corners[i]->invZ;
    }
  Filler fill = fillerOf(face, slot);
  for (int k = 2; k < face.count; k++) drawTriangle(fill, face.surface, face.corners[0], face.corners[k - 1], face.corners[k]);
  rc.counters.trianglesFilled += face.count - 2;
}

inline bool acrossSeam(const TransformedVertex* a, const TransformedVertex* b, const TransformedVertex* c) {
  auto far = [](float x, float y) { return x - y > 127.5f || y - x > 127.5f; };
  return far(a->envV, b->envV) || far(a->envV, c->envV) || far(b->envV, c->envV);
}

// Face crossing the view volume: every fan triangle is clipped on its own; texture positions
// are multiplied by 1/z on the corners of the clipped polygon.
void drawFaceClipped(const Face& face, float time, Slot slot, bool seamSwitch) {
  RenderContext& rc = renderContext;
  Surface* s = face.surface;
  const ClipTable* table = slot == Slot::Projected ? s->clipProjected : s->clipMain;
  Filler fill = fillerOf(face, slot);
  // (fill is the main filler whenever seamSwitch is set, except in the polygon-id render.)
  bool seam = seamSwitch && (s->flags & SF_HIGHLIGHT) && fill == s->fillMain;
  for (int k = 2; k < face.count; k++) {
    int ids[3] = {0, k - 1, k};
    TransformedVertex* tri[3] = {face.corners[0], face.corners[k - 1], face.corners[k]};
    float raw[3][2] = {};
    if (face.textured)
      for (int j = 0; j < 3; j++) {
        rawTexture(face, ids[j], time, raw[j][0], raw[j][1]);
        tri[j]->texU = raw[j][0];
        tri[j]->texV = raw[j][1];
      }
    Filler f = seam && acrossSeam(tri[0], tri[1], tri[2]) ? s->fillSeam : fill;
    int count = 3;
    TransformedVertex** poly = tri;
    if ((tri[0]->clipCode | tri[1]->clipCode | tri[2]->clipCode) & CLIP_CAMERA) {
      poly = clipPolygon(*table, tri, count);
      if (count < 3) continue;
    }
    if (face.textured)
      for (int m = 0; m < count; m++) {
        TransformedVertex* v = poly[m];
        int original = v == tri[0] ? 0 : v == tri[1] ? 1 : v == tri[2] ? 2 : -1;
        // Corners of the face are set from their raw position (a corner listed twice in a
        // degenerate face is then not multiplied twice); new vertices carry raw positions.
        float u = original >= 0 ? raw[original][0] : v->texU;
        float w = original >= 0 ? raw[original][1] : v->texV;
        v->texU = u * v->invZ;
        v->texV = w * v->invZ;
      }
    for (int m = 2; m < count; m++) drawTriangle(f, s, poly[0], poly[m - 1], poly[m]);
    rc.counters.trianglesFilled += count - 2;
  }
}

int faceCount(const Mesh* mesh) { return mesh->polygonCount < kMaxMeshFaces ? mesh->polygonCount : kMaxMeshFaces; }

void walk(const Mesh* mesh, float time, Slot slot, bool clipped) {
  RenderContext& rc = renderContext;
  int n = faceCount(mesh);
  for (int i = 0; i < n; i++) {
    if (!rc.faceVisible[i]) continue;
    rc.counters.facesWalked++;
    Face face;
    if (!setUpFace(mesh, mesh->polygons[i], face)) continue;
    if (clipped) drawFaceClipped(face, time, slot, slot == Slot::Main);
    else drawFace(face, time, slot);
  }
}

// Back-to-front visit of the face tree. The depth is bounded by the face count so that a tree
// with a cycle cannot recurse without end.
void visitBsp(const Mesh* mesh, float time, int k, bool clipped, int depth) {
  RenderContext& rc = renderContext;
  int n = faceCount(mesh);
  if (k < 0 || k >= n || depth > n) return;
  rc.counters.facesWalked++;
  const Polygon& p = mesh->polygons[k];
  bool front = rc.faceVisible[k] != 0;
  visitBsp(mesh, time, front ? p.backChild : p.frontChild, clipped, depth + 1);
  Face face;
  if (setUpFace(mesh, p, face)) {
    if (clipped) drawFaceClipped(face, time, Slot::Main, true);
    else drawFace(face, time, Slot::Main);
  }
  visitBsp(mesh, time, front ? p.frontChild : p.backChild, clipped, depth + 1);
}

void walkReceiving(const Mesh* mesh, float time, bool clipped) {
  RenderContext& rc = renderContext;
  int n = faceCount(mesh);
  for (int i = 0; i < n; i++) {
    if (!rc.faceVisible[i]) continue;
    rc.counters.facesWalked++;
    Face face;
    if (!setUpFace(mesh, mesh->polygons[i], face)) continue;
    int all = CLIP_PROJECTOR;
    for (int c = 0; c < face.count; c++) all &= face.corners[c]->clipCode;
    Slot slot = all == 0 ? Slot::Projected : Slot::Main;
    if (clipped) drawFaceClipped(face, time, slot, slot == Slot::Main);
    else drawFace(face, time, slot);
  }
}

}  // namespace

float cornerShade(float lit, float luminosityTerm, float factor) {
  float shade = (lit + luminosityTerm) * factor;
  return shade > 253.0f ? 253.0f : shade;
}

void walkFaces(const Mesh* mesh, float time) { walk(mesh, time, Slot::Main, false); }
void walkFacesClipped(const Mesh* mesh, float time) { walk(mesh, time, Slot::Main, true); }
void walkDissolve(const Mesh* mesh, float time) { walk(mesh, time, Slot::Dissolve, false); }
void walkDissolveClipped(const Mesh* mesh, float time) { walk(mesh, time, Slot::Dissolve, true); }
void walkBsp(const Mesh* mesh, float time, int root) { visitBsp(mesh, time, root, false, 0); }
void walkBspClipped(const Mesh* mesh, float time, int root) { visitBsp(mesh, time, root, true, 0); }
void walkReceiver(const Mesh* mesh, float time) { walkReceiving(mesh, time, false); }
void walkReceiverClipped(const Mesh* mesh, float time) { walkReceiving(mesh, time, true); }

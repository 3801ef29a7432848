// Splitting polygons of more than MAX_POLYGON_VERTICES corners into convex pieces: ear
// clipping in the polygon's plane, then joining neighbouring triangles while the joint piece
// stays convex and small enough.
#include "scene/polygon_split.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/log.h"
#include "scene/load_notes.h"
#include "scene/object.h"
#include "scene/resources.h"

SplitStatistics splitStatistics;

namespace {

// The polygon's corners projected onto a plane of its normal: the axis of the normal's
// largest component is dropped, and the sign makes the polygon's own winding positive.
struct PlaneOutline {
  std::vector<double> x, y;
  double normal[3];  // Newell normal, not normalised
  double tolerance;  // twice-areas below this count as zero
};

PlaneOutline projectOutline(const Mesh* mesh, const Polygon& polygon) {
  PlaneOutline o{};
  int n = polygon.vertexCount;
  double low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (int i = 0; i < n; i++) {
    const float* p = mesh->points[polygon.vertices[i].pointIndex].position;
    const float* q = mesh->points[polygon.vertices[(i + 1) % n].pointIndex].position;
    for (int a = 0; a < 3; a++) {
      int b = (a + 1) % 3, c = (a + 2) % 3;
      o.normal[a] += (double(p[b]) - q[b]) * (double(p[c]) + q[c]);
      low[a] = std::fmin(low[a], p[a]);
      high[a] = std::fmax(high[a], p[a]);
    }
  }
  double extent = std::fmax(high[0] - low[0], std::fmax(high[1] - low[1], high[2] - low[2]));
  o.tolerance = 1e-10 * extent * extent;
  int drop = 0;
  for (int a = 1; a < 3; a++)
    if (std::fabs(o.normal[a]) > std::fabs(o.normal[drop])) drop = a;
  double sign = o.normal[drop] < 0 ? -1.0 : 1.0;
  o.x.resize(size_t(n));
  o.y.resize(size_t(n));
  for (int i = 0; i < n; i++) {
    const float* p = mesh->points[polygon.vertices[i].pointIndex].position;
    o.x[size_t(i)] = p[(drop + 1) % 3];
    o.y[size_t(i)] = sign * p[(drop + 2) % 3];
  }
  return o;
}

// Twice the signed area of the triangle a, b, c (positive: the polygon's winding).
double turn(const PlaneOutline& o, int a, int b, int c) {
  return (o.x[size_t(b)] - o.x[size_t(a)]) * (o.y[size_t(c)] - o.y[size_t(b)]) -
         (o.y[size_t(b)] - o.y[size_t(a)]) * (o.x[size_t(c)] - o.x[size_t(b)]);
}

bool samePlace(const PlaneOutline& o, int a, int b) {
  return o.x[size_t(a)] == o.x[size_t(b)] && o.y[size_t(a)] == o.y[size_t(b)];
}

// Ear clipping over a ring of corners. Ear flags are kept per corner and renewed only for the
// two neighbours of a clipped ear, so the whole run is O(n^2). A corner on the straight line
// between its neighbours is taken out of the ring but kept with the ring edge it lies on, and
// goes into the triangle that edge ends up in: its point and texture coordinates stay, and a
// neighbouring face that shares the point meets the piece there.
class EarClipper {
 public:
  explicit EarClipper(const PlaneOutline& o) : o_(o), n_(int(o.x.size())) {
    next_.resize(size_t(n_));
    prev_.resize(size_t(n_));
    ear_.assign(size_t(n_), 0);
    onEdge_.resize(size_t(n_));
    for (int i = 0; i < n_; i++) {
      next_[size_t(i)] = (i + 1) % n_;
      prev_[size_t(i)] = (i + n_ - 1) % n_;
    }
    // Straight corners leave the ring first, so that the triangles take them on their sides.
    left_ = n_;
    for (int i = 0; i < n_ && left_ > 2; i++)
      if (std::fabs(turn(o_, prev_[size_t(i)], i, next_[size_t(i)])) <= o_.tolerance) {
        keepStraight(i);
        unlink(i);
      }
    for (int i = 0; i < n_; i++) ear_[size_t(i)] = isEar(i);
  }

  // Triangles as corner lists (with the straight corners on their edges), each in the
  // polygon's winding.
  std::vector<std::vector<int32_t>> run() {
    std::vector<std::vector<int32_t>> triangles;
    int left = left_, at = 0, scanned = 0;
    while (at + 1 < n_ && next_[size_t(at)] == at) at++;  // a corner still in the ring
    while (left > 2) {
      double t = turn(o_, prev_[size_t(at)], at, next_[size_t(at)]);
      if (std::fabs(t) <= o_.tolerance) {
        // A corner on the line through its neighbours (or a spike back along it): no area.
        keepStraight(at);
        at = remove(at, &left);
        scanned = 0;
      } else if (ear_[size_t(at)]) {
        clip(at, triangles);
        at = remove(at, &left);
        scanned = 0;
      } else if (++scanned > left) {
        // No ear left: the outline crosses itself. The sharpest convex corner goes next.
        int best = -1;
        double bestTurn = o_.tolerance;
        int k = at;
        for (int i = 0; i < left; i++, k = next_[size_t(k)]) {
          double kt = turn(o_, prev_[size_t(k)], k, next_[size_t(k)]);
          if (kt > bestTurn) bestTurn = kt, best = k;
        }
        if (best < 0) break;  // what is left has no area on the polygon's side
        clip(best, triangles);
        at = remove(best, &left);
        scanned = 0;
      } else {
        at = next_[size_t(at)];
      }
    }
    return triangles;
  }

 private:
  // Whether corner b with its neighbours makes a convex triangle that no other non-convex
  // corner of the ring touches (corners at the same place as a triangle corner, as at the two
  // ends of a bridge to a hole, do not count).
  bool isEar(int b) const {
    int a = prev_[size_t(b)], c = next_[size_t(b)];
    if (turn(o_, a, b, c) <= o_.tolerance) return false;
    for (int k = next_[size_t(c)]; k != a; k = next_[size_t(k)]) {
      if (turn(o_, prev_[size_t(k)], k, next_[size_t(k)]) > o_.tolerance) continue;
      if (samePlace(o_, k, a) || samePlace(o_, k, b) || samePlace(o_, k, c)) continue;
      if (turn(o_, a, b, k) >= -o_.tolerance && turn(o_, b, c, k) >= -o_.tolerance &&
          turn(o_, c, a, k) >= -o_.tolerance)
        return false;
    }
    return true;
  }

  // Corner b, flat, leaves the ring: on the way from a to c it joins the new edge a -> c with
  // the corners of its two edges; a spike (c back towards a) adds no edge corners.
  void keepStraight(int b) {
    int a = prev_[size_t(b)], c = next_[size_t(b)];
    double along = (o_.x[size_t(b)] - o_.x[size_t(a)]) * (o_.x[size_t(c)] - o_.x[size_t(b)]) +
                   (o_.y[size_t(b)] - o_.y[size_t(a)]) * (o_.y[size_t(c)] - o_.y[size_t(b)]);
    std::vector<int32_t>& edge = onEdge_[size_t(a)];
    if (along > 0) {
      edge.push_back(b);
      edge.insert(edge.end(), onEdge_[size_t(b)].begin(), onEdge_[size_t(b)].end());
    } else {
      edge.clear();
    }
    onEdge_[size_t(b)].clear();
  }

  // Emits the triangle at corner b; its new edge from the previous corner is a diagonal. A
  // triangle that would hold more than MAX_POLYGON_VERTICES corners leaves the straight ones out.
  void clip(int b, std::vector<std::vector<int32_t>>& triangles) {
    int a = prev_[size_t(b)], c = next_[size_t(b)];
    std::vector<int32_t> t = {a};
    t.insert(t.end(), onEdge_[size_t(a)].begin(), onEdge_[size_t(a)].end());
    t.push_back(b);
    t.insert(t.end(), onEdge_[size_t(b)].begin(), onEdge_[size_t(b)].end());
    t.push_back(c);
    if (t.size() > size_t(MAX_POLYGON_VERTICES)) t = {a, b, c};
    triangles.push_back(t);
    onEdge_[size_t(a)].clear();
    onEdge_[size_t(b)].clear();
  }

  void unlink(int b) {
    int a = prev_[size_t(b)], c = next_[size_t(b)];
    next_[size_t(a)] = c;
    prev_[size_t(c)] = a;
    next_[size_t(b)] = prev_[size_t(b)] = b;
    left_--;
  }

  // Takes corner b out of the ring, renews its neighbours' flags; returns the previous one.
  int remove(int b, int* left) {
    int a = prev_[size_t(b)], c = next_[size_t(b)];
    unlink(b);
    if (--*left > 2) {
      ear_[size_t(a)] = isEar(a);
      ear_[size_t(c)] = isEar(c);
    }
    return a;
  }

  const PlaneOutline& o_;
  int n_, left_;
  std::vector<int> next_, prev_;
  std::vector<char> ear_;
  std::vector<std::vector<int32_t>> onEdge_;  // straight corners between a corner and the next
};

// Pieces joined from triangles across their shared edges (Hertel-Mehlhorn): an edge goes
// when neither of its ends becomes reflex and the piece keeps to MAX_POLYGON_VERTICES.
class PieceJoiner {
 public:
  PieceJoiner(const PlaneOutline& o, const std::vector<std::vector<int32_t>>& triangles)
      : o_(o), pieces_(triangles) {
    size_t count = triangles.size();
    parent_.resize(count);
    for (size_t t = 0; t < count; t++) parent_[t] = int(t);
    std::unordered_map<uint64_t, int> owner;
    auto corner = [&](size_t t, size_t e) { return triangles[t][e % triangles[t].size()]; };
    for (size_t t = 0; t < count; t++)
      for (size_t e = 0; e < triangles[t].size(); e++) owner[key(corner(t, e), corner(t, e + 1))] = int(t);
    // Shared edges in the order the triangles were clipped (the pieces change as they join).
    for (size_t t = 0; t < count; t++)
      for (size_t e = 0; e < triangles[t].size(); e++) {
        int32_t from = corner(t, e), to = corner(t, e + 1);
        auto other = owner.find(key(to, from));
        if (other != owner.end() && size_t(other->second) > t) join(int(t), other->second, from, to);
      }
  }

  std::vector<std::vector<int32_t>> result() {
    std::vector<std::vector<int32_t>> out;
    for (size_t t = 0; t < pieces_.size(); t++)
      if (parent_[t] == int(t)) out.push_back(startAtSharpest(pieces_[t]));
    return out;
  }

 private:
  static uint64_t key(int32_t from, int32_t to) { return uint64_t(uint32_t(from)) << 32 | uint32_t(to); }

  int root(int t) {
    while (parent_[size_t(t)] != t) t = parent_[size_t(t)] = parent_[size_t(parent_[size_t(t)])];
    return t;
  }

  static size_t find(const std::vector<int32_t>& piece, int32_t from, int32_t to) {
    for (size_t i = 0; i < piece.size(); i++)
      if (piece[i] == from && piece[(i + 1) % piece.size()] == to) return i;
    return piece.size();
  }

  // Joins the pieces holding the edge from -> to (in a) and to -> from (in b) when allowed.
  void join(int ta, int tb, int32_t from, int32_t to) {
    int ra = root(ta), rb = root(tb);
    if (ra == rb) return;
    std::vector<int32_t>& a = pieces_[size_t(ra)];
    std::vector<int32_t>& b = pieces_[size_t(rb)];
    if (a.size() + b.size() - 2 > size_t(MAX_POLYGON_VERTICES)) return;
    size_t i = find(a, from, to), j = find(b, to, from);
    if (i == a.size() || j == b.size()) return;
    size_t na = a.size(), nb = b.size();
    // At from: a's corner before it, then b's corner after it; at to: b's before, a's after.
    if (turn(o_, a[(i + na - 1) % na], from, b[(j + 2) % nb]) < -o_.tolerance) return;
    if (turn(o_, b[(j + nb - 1) % nb], to, a[(i + 2) % na]) < -o_.tolerance) return;
    std::vector<int32_t> joined;
    for (size_t k = 0; k < na; k++) joined.push_back(a[(i + 1 + k) % na]);  // to ... from
    for (size_t k = 2; k < nb; k++) joined.push_back(b[(j + k) % nb]);      // after from ... before to
    a.swap(joined);
    b.clear();
    parent_[size_t(rb)] = ra;
  }

  std::vector<int32_t> startAtSharpest(const std::vector<int32_t>& piece) const {
    size_t n = piece.size(), best = 0;
    double bestTurn = -INFINITY;
    for (size_t k = 0; k < n; k++) {
      double t = turn(o_, piece[(k + n - 1) % n], piece[k], piece[(k + 1) % n]);
      if (t > bestTurn) bestTurn = t, best = k;
    }
    std::vector<int32_t> out;
    for (size_t k = 0; k < n; k++) out.push_back(piece[(best + n - 1 + k) % n]);
    return out;
  }

  const PlaneOutline& o_;
  std::vector<std::vector<int32_t>> pieces_;
  std::vector<int> parent_;
};

bool hasArea(const PlaneOutline& o) {
  double twiceArea = std::sqrt(o.normal[0] * o.normal[0] + o.normal[1] * o.normal[1] + o.normal[2] * o.normal[2]);
  return std::isfinite(twiceArea) && twiceArea > 10.0 * o.tolerance;
}

void noteDropped(const char* objectName, int corners) {
  char text[200];
  std::snprintf(text, sizeof text,
                "loadLWO: Note - object \"%s\": a polygon of %d points has no area and is left out", objectName,
                corners);
  addLoadNote(text);
}

}  // namespace

std::vector<std::vector<int32_t>> splitPolygonCorners(const Mesh* mesh, const Polygon& polygon) {
  PlaneOutline o = projectOutline(mesh, polygon);
  if (!hasArea(o)) return {};
  std::vector<std::vector<int32_t>> triangles = EarClipper(o).run();
  return PieceJoiner(o, triangles).result();
}

int32_t splitLargePolygons(Mesh* mesh, const char* objectName, SplitGroups* groups) {
  int32_t large = 0;
  for (int i = 0; i < mesh->polygonCount; i++) large += mesh->polygons[i].vertexCount > MAX_POLYGON_VERTICES;
  if (!large) return 0;
  std::vector<Polygon> out;
  int32_t pieceTotal = 0;
  for (int i = 0; i < mesh->polygonCount; i++) {
    Polygon& p = mesh->polygons[i];
    if (p.vertexCount <= MAX_POLYGON_VERTICES) {
      out.push_back(p);
      continue;
    }
    std::vector<std::vector<int32_t>> pieces = splitPolygonCorners(mesh, p);
    if (pieces.empty()) {
      noteDropped(objectName, p.vertexCount);
      splitStatistics.dropped++;
    } else {
      PlaneOutline o = projectOutline(mesh, p);
      double length = std::sqrt(o.normal[0] * o.normal[0] + o.normal[1] * o.normal[1] + o.normal[2] * o.normal[2]);
      groups->firstPiece.push_back(int32_t(out.size()));
      groups->pieceCount.push_back(int32_t(pieces.size()));
      for (int a = 0; a < 3; a++) groups->normals.push_back(float(o.normal[a] / length));
      splitStatistics.splitPolygons++;
      splitStatistics.pieces += int32_t(pieces.size());
      pieceTotal += int32_t(pieces.size());
    }
    for (const std::vector<int32_t>& corners : pieces) {
      Polygon piece = p;
      piece.vertexCount = int32_t(corners.size());
      piece.vertices = sceneAllocArray<PolygonVertex>(corners.size());
      for (size_t k = 0; k < corners.size(); k++) piece.vertices[k] = p.vertices[corners[k]];
      out.push_back(piece);
    }
    sceneFree(p.vertices);
  }
  sceneFree(mesh->polygons);
  mesh->polygons = sceneAllocArray<Polygon>(out.size());
  if (!out.empty()) std::memcpy(mesh->polygons, out.data(), out.size() * sizeof(Polygon));
  int32_t before = mesh->polygonCount;
  mesh->polygonCount = int32_t(out.size());
  // The readers counted each split polygon once; the statistics count what is drawn.
  loadStatistics.totalPolygons += mesh->polygonCount - before;
  if (mesh->polygonCount > loadStatistics.largestPolygonCount) loadStatistics.largestPolygonCount = mesh->polygonCount;
  char text[200];
  int split = int(groups->firstPiece.size());
  std::snprintf(text, sizeof text, "loadLWO: Note - object \"%s\": %d polygon%s of more than %d points split into %d pieces",
                objectName, split, split == 1 ? "" : "s", MAX_POLYGON_VERTICES, int(pieceTotal));
  if (!groups->firstPiece.empty()) logLine(text);
  return large;
}

void smoothSplitMesh(Mesh* mesh, const SplitGroups& groups) {
  if (groups.firstPiece.empty() || mesh->polygonCount == 0) return;
  std::vector<int32_t> groupOf(size_t(mesh->polygonCount), -1);
  for (size_t g = 0; g < groups.firstPiece.size(); g++)
    for (int32_t k = 0; k < groups.pieceCount[g]; k++) groupOf[size_t(groups.firstPiece[g] + k)] = int32_t(g);
  // Sums in single precision in the order of the mesh, as the finished mesh's own normals.
  std::vector<float> sum(size_t(mesh->pointCount) * 3, 0.0f);
  std::vector<int32_t> lastGroup(size_t(mesh->pointCount), -1);
  for (int i = 0; i < mesh->polygonCount; i++) {
    const Polygon& p = mesh->polygons[i];
    int32_t g = groupOf[size_t(i)];
    const float* n = g < 0 ? p.normal : &groups.normals[size_t(g) * 3];
    for (int k = 0; k < p.vertexCount; k++) {
      int32_t point = p.vertices[k].pointIndex;
      if (g >= 0 && lastGroup[size_t(point)] == g) continue;  // once per split polygon
      if (g >= 0) lastGroup[size_t(point)] = g;
      for (int c = 0; c < 3; c++) sum[size_t(point) * 3 + size_t(c)] += n[c];
    }
  }
  for (int i = 0; i < mesh->lineCount; i++) {
    const Line& line = mesh->lines[i];
    const float* p0 = mesh->points[line.vertices[0].pointIndex].position;
    const float* p1 = mesh->points[line.vertices[1].pointIndex].position;
    float d[3] = {p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]};
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length == 0.0f) continue;
    for (int c = 0; c < 3; c++) {
      sum[size_t(line.vertices[0].pointIndex) * 3 + size_t(c)] += d[c] / length;
      sum[size_t(line.vertices[1].pointIndex) * 3 + size_t(c)] -= d[c] / length;
    }
  }
  // A zero sum was warned about when the mesh was finished, or is left at zero here.
  for (int i = 0; i < mesh->pointCount; i++) {
    const float* s = &sum[size_t(i) * 3];
    float length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (int c = 0; c < 3; c++) mesh->points[i].normal[c] = length == 0.0f ? 0.0f : s[c] / length;
  }
}

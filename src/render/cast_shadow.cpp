// The shadow pass of one object: its faces turned towards the projector, in projector-map
// positions, fanned into the silhouette rasteriser the render chose.
#include <cstdint>

#include "render/clip.h"
#include "render/render_context.h"
#include "render/shadow_maps.h"
#include "scene/scene.h"

// The rasteriser that receives every silhouette triangle; it is fillSilhouette unless it is
// reassigned.
SilhouetteFiller silhouetteFiller = fillSilhouette;

void castShadow(const Mesh* mesh, const Light* light) {
  RenderContext& rc = renderContext;
  // Only the first kMaxMeshFaces faces are looked at; the rest never cast a shadow.
  const int faces = mesh->polygonCount < kMaxMeshFaces ? mesh->polygonCount : kMaxMeshFaces;
  for (int f = 0; f < faces; f++) {
    if (!rc.projectorFaceVisible[f]) continue;
    const Polygon& face = mesh->polygons[f];
    int n = face.vertexCount;
    if (n < 3 || n > MAX_POLYGON_VERTICES) continue;
    TransformedVertex* corners[MAX_POLYGON_VERTICES];
    int32_t all = 0, any = 0;
    bool valid = true;
    for (int k = 0; k < n; k++) {
      int index = face.vertices[k].pointIndex;
      if (index < 0 || index >= kMaxMeshPoints) {
        valid = false;
        break;
      }
      TransformedVertex* v = &rc.vertexTable[index];
      corners[k] = v;
      int32_t bits = v->clipCode & CLIP_PROJECTOR;
      // all ends as the AND of the corners' projector bits and any as the OR: a bit in all puts
      // every corner outside the same plane, so the face is skipped, while a bit in any only calls
      // for clipping.
      all = k == 0 ? bits : (all & bits);
      any |= bits;
    }
    if (!valid || all != 0) continue;
    for (int k = 0; k < n; k++) {
      TransformedVertex* v = corners[k];
      if (v->clipCode & CLIP_PROJECTOR) continue;
      // Map position 127.875 * (1 + x/z): x/z from -1 to 1 gives 0 to 255.75. Corners outside are
      // skipped; the clipper places new corners on the planes.
      v->texU = 127.875f * (1.0f + v->projX / v->projZ);
      v->texV = 127.875f * (1.0f + v->projY / v->projZ);
    }
    TransformedVertex** out = corners;
    if (any) {
      out = clipPolygon(clipTableProjectorView, corners, n);
      // clipPolygon updates n; fewer than 3 corners leave nothing to fill.
      if (n < 3) continue;
    }
    for (int k = 2; k < n; k++) silhouetteFiller(light, out[0], out[k - 1], out[k]);
  }
}

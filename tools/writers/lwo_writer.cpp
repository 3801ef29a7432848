/*
 * Builds LightWave object files as IFF-style byte streams: each piece is a four-character
 * identifier, a big-endian length and data padded to an even size, with chunks carrying 32-bit
 * lengths and subchunks 16-bit ones, all wrapped in one FORM whose length counts its type tag and
 * body. writeLwob emits SRFS, PNTS, POLS and SURF chunks. writeLwo2 emits TAGS, then LAYR, PNTS,
 * VMAP, POLS and PTAG for each layer, then CLIP and SURF chunks. writeXxo writes a separate
 * little-endian companion file.
 */
#include "writers/lwo_writer.h"

#include <cstring>

#include "writers/file_util.h"

void lwoSubchunk(Bytes& out, const char* id, const Bytes& data) {
  putBytes(out, id, 4);
  // The stored length is the unpadded size; the pad byte is added after the data and is not
  // counted.
  putU16BE(out, static_cast<unsigned>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1) out.push_back(0);
}

Bytes lwoU16(unsigned v) {
  Bytes b;
  putU16BE(b, v);
  return b;
}

Bytes lwoFloats(std::initializer_list<float> values) {
  Bytes b;
  for (float f : values) putF32BE(b, f);
  return b;
}

Bytes lwoText(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  // The terminator counts toward the even length: "ab" becomes 3 bytes plus a pad, 4 in all, while
  // "abc" is already 4 with its zero.
  if (b.size() & 1) b.push_back(0);
  return b;
}

Bytes lwoConcat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

namespace {
void chunk(Bytes& out, const char* id, const Bytes& data) {
  putBytes(out, id, 4);
  putU32BE(out, static_cast<unsigned>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  // Odd-length data gets a pad byte that the stored 32-bit length does not include.
  if (data.size() & 1) out.push_back(0);
}

Bytes form(const std::string& type, const Bytes& body) {
  Bytes out;
  putBytes(out, "FORM", 4);
  // The FORM length covers the 4-byte type plus the body, not the 8 bytes of "FORM" and the length
  // itself.
  putU32BE(out, static_cast<unsigned>(body.size() + 4));
  // Exactly four bytes of the type are copied, so the type string must hold at least four
  // characters.
  putBytes(out, type.data(), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes pointsData(const std::vector<Point3>& points) {
  Bytes b;
  for (const Point3& p : points)
    for (float f : p) putF32BE(b, f);
  return b;
}
}  // namespace

Bytes writeLwob(const LwobObject& object) {
  Bytes body;
  Bytes names;
  for (const std::string& n : object.surfaceNames) {
    Bytes t = lwoText(n);
    names.insert(names.end(), t.begin(), t.end());
  }
  chunk(body, "SRFS", names);
  chunk(body, "PNTS", pointsData(object.points));
  Bytes pols;
  for (const LwobPolygon& p : object.polygons) {
    // Each polygon is written as its vertex count, its point indices and its surface number, each
    // as a big-endian u16.
    putU16BE(pols, static_cast<unsigned>(p.indices.size()));
    for (unsigned i : p.indices) putU16BE(pols, i);
    putU16BE(pols, p.surface);
  }
  chunk(body, "POLS", pols);
  for (const LwobSurface& s : object.surfaces) chunk(body, "SURF", lwoConcat({lwoText(s.name), s.subchunks}));
  return form("LWOB", body);
}

Bytes lwo2Block(const char* channel, const Bytes& subchunks) {
  // The header is an ordinal string followed by a CHAN subchunk naming the channel; the whole
  // header is then wrapped in IMAP, and the caller's subchunks follow it.
  Bytes header = lwoText("\x80");
  Bytes chan;
  putBytes(chan, channel, 4);
  lwoSubchunk(header, "CHAN", chan);
  Bytes block;
  lwoSubchunk(block, "IMAP", header);
  block.insert(block.end(), subchunks.begin(), subchunks.end());
  return block;
}

Bytes writeLwo2(const Lwo2Object& object) {
  Bytes body, tags;
  for (const std::string& t : object.tags) {
    Bytes b = lwoText(t);
    tags.insert(tags.end(), b.begin(), b.end());
  }
  chunk(body, "TAGS", tags);
  // Layers are numbered from 0 in the order given; each LAYR holds that number, zero flags, a zero
  // pivot and an empty name (a zero plus its pad byte).
  unsigned layerNumber = 0;
  for (const Lwo2Layer& layer : object.layers) {
    Bytes layr;
    putU16BE(layr, layerNumber++);
    putU16BE(layr, 0);
    for (int i = 0; i < 3; i++) putF32BE(layr, 0.0f);
    layr.push_back(0);
    layr.push_back(0);
    chunk(body, "LAYR", layr);
    chunk(body, "PNTS", pointsData(layer.points));
    for (const Lwo2VertexMap& m : layer.vertexMaps) {
      Bytes v;
      putBytes(v, m.type.data(), 4);
      // Each VMAP holds type, dimension and name, then for each entry a u16 point index followed
      // by as many floats as that entry's vector holds.
      putU16BE(v, static_cast<unsigned>(m.dimension));
      Bytes name = lwoText(m.name);
      v.insert(v.end(), name.begin(), name.end());
      for (const auto& e : m.entries) {
        putU16BE(v, e.first);
        for (float f : e.second) putF32BE(v, f);
      }
      chunk(body, "VMAP", v);
    }
    for (const Lwo2Polygons& pc : layer.polygonChunks) {
      Bytes pols;
      putBytes(pols, pc.type.data(), 4);
      for (const auto& p : pc.polygons) {
        putU16BE(pols, static_cast<unsigned>(p.size()));
        for (unsigned i : p) putU16BE(pols, i);
      }
      chunk(body, "POLS", pols);
      // A polygon chunk without surface tags gets no PTAG chunk after it.
      if (pc.surfaceTags.empty()) continue;
      Bytes ptag;
      putBytes(ptag, "SURF", 4);
      for (const auto& t : pc.surfaceTags) {
        putU16BE(ptag, t.first);
        putU16BE(ptag, t.second);
      }
      chunk(body, "PTAG", ptag);
    }
  }
  // CLIP indices start at 1 and are written as big-endian u32; each clip holds one STIL subchunk
  // with the image name.
  unsigned clipIndex = 1;
  for (const std::string& c : object.clips) {
    Bytes clip;
    putU32BE(clip, clipIndex++);
    lwoSubchunk(clip, "STIL", lwoText(c));
    chunk(body, "CLIP", clip);
  }
  for (const Lwo2Surface& s : object.surfaces)
    chunk(body, "SURF", lwoConcat({lwoText(s.name), lwoText(s.source), s.subchunks}));
  return form(object.formType, body);
}

Bytes writeXxo(const XxoFile& file) {
  Bytes out;
  // Unlike the LightWave forms, the companion file is little-endian throughout: a marker word,
  // then the count of shade records.
  putU16LE(out, 0xBEBA);
  putU16LE(out, static_cast<unsigned>(file.shades.size()));
  for (const XxoShade& s : file.shades) {
    putU16LE(out, s.polygon);
    putU16LE(out, static_cast<unsigned>(s.shades.size()));
    for (const Point3& c : s.shades)
      for (float f : c) putF32LE(out, f);
  }
  // Without withUv the file ends after the shade records; with it, a UV record count and
  // per-polygon UV pairs follow.
  if (!file.withUv) return out;
  putU16LE(out, static_cast<unsigned>(file.uvs.size()));
  for (const XxoUv& u : file.uvs) {
    putU16LE(out, u.polygon);
    putU16LE(out, static_cast<unsigned>(u.uv.size()));
    for (const auto& c : u.uv) {
      putF32LE(out, c[0]);
      putF32LE(out, c[1]);
    }
  }
  return out;
}

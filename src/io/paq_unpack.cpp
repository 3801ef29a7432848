// The packed-member decoder: Huffman-coded 16-bit codes (literals, runs, matches from the
// position the context hash predicts), bounded by the stored bytes, the tree and the output.
#include <cstdlib>
#include <cstring>

#include "io/log.h"
#include "io/paq.h"

namespace {
// The decoding tree of the member being decoded, shared by every archive.
PaqNode treeTable[65536];

inline uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
inline uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The running decode: output position, prediction state in locals.
struct Decoder {
  unsigned char* out;
  uint32_t length;
  uint32_t at;
  uint32_t* table;
  unsigned p1, p2;
  uint32_t predicted;
  uint16_t hash;

  // Stores b at the output position and moves the prediction on.
  inline void put(unsigned b) {
    hash = paqHash(p2, p1, b);
    predicted = table[hash];
    table[hash] = at + 1;
    out[at++] = static_cast<unsigned char>(b);
    p2 = p1;
    p1 = b;
  }
};

// Walks from the root to a leaf, one bit per inner node. Returns the leaf's code, or -1 when
// the walk leaves the tree or needs a bit at or beyond endBit.
inline int32_t walkTree(const unsigned char* stored, uint64_t& bit, uint64_t endBit, uint32_t nodeCount) {
  uint32_t node = 0;
  for (;;) {
    if (node >= nodeCount) return -1;
    PaqNode n = treeTable[node];
    if (n.first == 0) return n.second;
    if (bit >= endBit) return -1;
    unsigned b = (stored[bit >> 3] >> (bit & 7)) & 1;
    bit++;
    node = (node + (b ? n.second : n.first)) & 0xFFFF;
  }
}

// Acts on one code. Returns false when it would pass the output's end or a match has no
// predicted position.
inline bool applyCode(Decoder& d, uint32_t code) {
  unsigned value = code & 0xFF;
  uint32_t count = ((code >> 8) & 63) + PAQ_MIN_REPEAT;
  switch (code >> 14) {
    case PAQ_LITERAL:
      d.put(value);
      return true;
    case PAQ_NOTHING:
      return true;
    case PAQ_RUN:
      if (count > d.length - d.at) return false;
      for (uint32_t i = 0; i < count; i++) d.put(value);
      return true;
    default: {
      if (d.predicted == 0) {
        logLine("paq: FATAL: hashlookup failed");
        return false;
      }
      if (count > d.length - d.at) return false;
      // The source starts just after the predicted byte and moves on one byte per byte
      // copied; it always lies before the output position, so an overlap repeats bytes.
      uint32_t from = d.predicted;
      for (uint32_t i = 0; i < count; i++) d.put(d.out[from + i]);
      return true;
    }
  }
}
}  // namespace

int paqUnpack(const unsigned char* stored, uint32_t storedSize, unsigned char* out, uint32_t outLength,
              PaqPredictor& state) {
  std::memset(state.table, 0, sizeof state.table);
  state.lastHash = 0;
  state.previousByte = 0;
  state.byteBefore = 0;
  state.predicted = 0;
  if (storedSize < PAQ_PACKED_HEADER_SIZE) return 0;
  uint32_t codeCount = le32(stored);
  uint32_t nodeCount = le16(stored + 4);
  uint64_t treeEnd = PAQ_PACKED_HEADER_SIZE + static_cast<uint64_t>(PAQ_NODE_SIZE) * nodeCount;
  if (treeEnd > storedSize) return 0;
  for (uint32_t i = 0; i < nodeCount; i++) {
    const unsigned char* p = stored + PAQ_PACKED_HEADER_SIZE + PAQ_NODE_SIZE * i;
    treeTable[i].first = static_cast<uint16_t>(le16(p));
    treeTable[i].second = static_cast<uint16_t>(le16(p + 2));
  }

  Decoder d{out, outLength, 0, state.table, 0, 0, 0, 0};
  uint64_t bit = treeEnd * 8;
  const uint64_t endBit = static_cast<uint64_t>(storedSize) * 8;
  uint32_t codes = 0;
  bool ok = true;
  while (bit < endBit && d.at < outLength && codes < codeCount) {
    int32_t code = walkTree(stored, bit, endBit, nodeCount);
    if (code < 0) {
      ok = false;
      break;
    }
    codes++;
    if (!applyCode(d, static_cast<uint32_t>(code))) {
      ok = false;
      break;
    }
  }
  state.lastHash = d.hash;
  state.previousByte = static_cast<uint8_t>(d.p1);
  state.byteBefore = static_cast<uint8_t>(d.p2);
  state.predicted = d.predicted;
  return ok && d.at == outLength && codes == codeCount ? 1 : 0;
}

int paqUnpack(const unsigned char* stored, uint32_t storedSize, unsigned char* out, uint32_t outLength) {
  PaqPredictor* state = static_cast<PaqPredictor*>(std::malloc(sizeof(PaqPredictor)));
  if (!state) return 0;
  int result = paqUnpack(stored, storedSize, out, outLength, *state);
  std::free(state);
  return result;
}

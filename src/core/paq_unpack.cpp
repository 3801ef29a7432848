// The packed-member decoder: Huffman-coded 16-bit codes (literals, runs, matches from the
// position the context hash predicts), bounded by the stored bytes, the tree and the output.
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/paq.h"

namespace {
// The decoding tree of the member being decoded, shared by every archive.
PaqNode treeTable[65536];

// The first kLookupBits steps of every walk from the root, resolved once per member: a leaf
// reached within them (code and steps taken), the inner node reached after all of them, or
// a walk that leaves the tree (taken again bit by bit so that it fails the same way).
constexpr int kLookupBits = 10;
enum : uint32_t { LOOKUP_LEAF = 0, LOOKUP_INNER = 1, LOOKUP_SLOW = 2 };
uint32_t lookupTable[1u << kLookupBits];  // kind | steps << 2 | code or node << 8
// Members whose bit stream is shorter than this are walked bit by bit only.
constexpr uint32_t kLookupMinStreamBytes = 256;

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

inline uint64_t le64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian host (x86-64)
}

// Walks from node to a leaf, one bit per inner node. Returns the leaf's code, or -1 when the
// walk leaves the tree or needs a bit at or beyond endBit.
inline int32_t walkTree(const unsigned char* stored, uint64_t& bit, uint64_t endBit, uint32_t nodeCount,
                        uint32_t node = 0) {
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

void buildLookup(uint32_t nodeCount) {
  for (uint32_t pattern = 0; pattern < (1u << kLookupBits); pattern++) {
    uint32_t node = 0;
    uint32_t steps = 0;
    uint32_t entry;
    for (;;) {
      if (node >= nodeCount) {
        entry = LOOKUP_SLOW;
        break;
      }
      PaqNode n = treeTable[node];
      if (n.first == 0) {
        entry = LOOKUP_LEAF | steps << 2 | static_cast<uint32_t>(n.second) << 8;
        break;
      }
      if (steps == kLookupBits) {
        entry = LOOKUP_INNER | steps << 2 | node << 8;
        break;
      }
      unsigned b = (pattern >> steps) & 1;
      steps++;
      node = (node + (b ? n.second : n.first)) & 0xFFFF;
    }
    lookupTable[pattern] = entry;
  }
}

// The next code: through the lookup table while at least 8 stored bytes remain from the
// current one (so the 64-bit load stays inside the stored bytes and holds at least 57 bits),
// bit by bit otherwise. Both give the same code, the same bit position and the same failures.
inline int32_t nextCode(const unsigned char* stored, uint32_t storedSize, uint64_t& bit, uint64_t endBit,
                        uint32_t nodeCount, bool lookup) {
  if (!lookup || (bit >> 3) + 8 > storedSize) return walkTree(stored, bit, endBit, nodeCount);
  uint64_t window = le64(stored + (bit >> 3)) >> (bit & 7);
  uint32_t entry = lookupTable[window & ((1u << kLookupBits) - 1)];
  switch (entry & 3) {
    case LOOKUP_LEAF:
      bit += (entry >> 2) & 63;
      return static_cast<int32_t>(entry >> 8);
    case LOOKUP_INNER:
      bit += kLookupBits;
      return walkTree(stored, bit, endBit, nodeCount, entry >> 8);
    default:
      return walkTree(stored, bit, endBit, nodeCount);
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
  // A root that is a leaf holding a code of kind 1 makes every code that code, taking no bit
  // and giving no byte: the loop would only count to the code count and then fail for want of
  // bytes (or not run at all for an empty member). Its outcome is settled here instead of
  // after up to 2^32 empty rounds.
  if (nodeCount > 0 && treeTable[0].first == 0 && (treeTable[0].second >> 14) == PAQ_NOTHING)
    return outLength == 0 && codeCount == 0 ? 1 : 0;
  uint32_t codes = 0;
  bool ok = true;
  bool lookup = storedSize - treeEnd >= kLookupMinStreamBytes;
  if (lookup) buildLookup(nodeCount);
  while (bit < endBit && d.at < outLength && codes < codeCount) {
    int32_t code = nextCode(stored, storedSize, bit, endBit, nodeCount, lookup);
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

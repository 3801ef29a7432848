#include "writers/paq_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <queue>

#include "core/paq.h"
#include "writers/file_util.h"

namespace {
// Splits data into codes, running the decoder's prediction so that a match starts exactly
// where the decoder will copy from. Greedy: the longest of run and match, else a literal.
std::vector<uint16_t> tokenize(const unsigned char* data, size_t len) {
  std::vector<uint16_t> codes;
  codes.reserve(len / 2 + 16);
  std::vector<uint32_t> table(65536, 0);
  unsigned p1 = 0, p2 = 0;
  uint32_t predicted = 0;
  size_t i = 0;
  while (i < len) {
    size_t limit = std::min<size_t>(PAQ_MAX_REPEAT, len - i);
    size_t runLength = 1;
    while (runLength < limit && data[i + runLength] == data[i]) runLength++;
    size_t matchLength = 0;
    if (predicted != 0) {
      // The decoder copies from just after the predicted byte, one byte at a time, from the
      // bytes it has produced: those are the input bytes before the current one.
      const unsigned char* from = data + predicted;
      while (matchLength < limit && from[matchLength] == data[i + matchLength]) matchLength++;
    }
    size_t take = 1;
    if (matchLength >= PAQ_MIN_REPEAT && matchLength >= runLength) {
      take = matchLength;
      codes.push_back(static_cast<uint16_t>((PAQ_MATCH << 14) | ((take - PAQ_MIN_REPEAT) << 8)));
    } else if (runLength >= PAQ_MIN_REPEAT) {
      take = runLength;
      codes.push_back(static_cast<uint16_t>((PAQ_RUN << 14) | ((take - PAQ_MIN_REPEAT) << 8) | data[i]));
    } else {
      codes.push_back(data[i]);
    }
    for (size_t end = i + take; i < end; i++) {
      unsigned b = data[i];
      uint16_t h = paqHash(p2, p1, b);
      predicted = table[h];
      table[h] = static_cast<uint32_t>(i + 1);
      p2 = p1;
      p1 = b;
    }
  }
  return codes;
}

// A Huffman tree over the codes used, laid out in pre-order so that every child lies after
// its parent (the decoder's offsets are forward). Each code gets its bit path.
struct CodeTree {
  std::vector<PaqNode> nodes;
  std::vector<uint64_t> pathBits;     // indexed by code: bit k is the k-th step (1 = second)
  std::vector<uint8_t> pathLength;    // indexed by code
};

struct BuildNode {
  uint64_t weight;
  int left, right;  // -1 for a leaf
  uint16_t code;
};

void layOut(const std::vector<BuildNode>& build, int root, CodeTree& tree) {
  struct Step {
    int node;
    size_t parent;  // index in tree.nodes, SIZE_MAX for the root
    int side;
    uint64_t bits;
    int depth;
  };
  std::vector<Step> stack{{root, SIZE_MAX, 0, 0, 0}};
  while (!stack.empty()) {
    Step s = stack.back();
    stack.pop_back();
    size_t at = tree.nodes.size();
    const BuildNode& b = build[s.node];
    tree.nodes.push_back({0, b.code});
    if (s.parent != SIZE_MAX) {
      uint16_t offset = static_cast<uint16_t>(at - s.parent);
      if (s.side == 0)
        tree.nodes[s.parent].first = offset;
      else
        tree.nodes[s.parent].second = offset;
    }
    if (b.left < 0) {
      tree.pathBits[b.code] = s.bits;
      tree.pathLength[b.code] = static_cast<uint8_t>(s.depth);
      continue;
    }
    // Right pushed first so the left subtree follows its parent directly.
    stack.push_back({b.right, at, 1, s.bits | (uint64_t{1} << s.depth), s.depth + 1});
    stack.push_back({b.left, at, 0, s.bits, s.depth + 1});
  }
}

CodeTree buildTree(const std::vector<uint16_t>& codes) {
  std::vector<uint64_t> counts(65536, 0);
  for (uint16_t c : codes) counts[c]++;
  std::vector<BuildNode> build;
  for (uint32_t c = 0; c < 65536; c++)
    if (counts[c]) build.push_back({counts[c], -1, -1, static_cast<uint16_t>(c)});
  // The decoder walks at least one bit from an inner root; a lone code gets an unused
  // partner (a code that outputs nothing and never appears in the stream).
  while (build.size() < 2) {
    uint16_t spare = (build.empty() || build[0].code != 0x4000) ? 0x4000 : 0x4001;
    build.push_back({0, -1, -1, spare});
  }
  using Item = std::pair<uint64_t, int>;  // weight, build index: ties go to the older node
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (int i = 0; i < static_cast<int>(build.size()); i++) queue.push({build[i].weight, i});
  while (queue.size() > 1) {
    Item a = queue.top();
    queue.pop();
    Item b = queue.top();
    queue.pop();
    build.push_back({a.first + b.first, a.second, b.second, 0});
    queue.push({a.first + b.first, static_cast<int>(build.size()) - 1});
  }
  CodeTree tree;
  tree.pathBits.assign(65536, 0);
  tree.pathLength.assign(65536, 0);
  layOut(build, queue.top().second, tree);
  return tree;
}

void putEntry(std::vector<unsigned char>& out, const std::string& name, bool packed, uint32_t offset,
              uint32_t storedSize, uint32_t length) {
  unsigned char stored[PAQ_NAME_SIZE] = {};
  std::memcpy(stored, name.data(), name.size());
  putBytes(out, stored, sizeof stored);
  out.push_back(packed ? PAQ_FLAG_PACKED : 0);
  putU32LE(out, offset);
  putU32LE(out, storedSize);
  putU32LE(out, length);
}
}  // namespace

std::vector<unsigned char> paqPackMember(const unsigned char* data, size_t len) {
  std::vector<uint16_t> codes = tokenize(data, len);
  std::vector<unsigned char> out;
  putU32LE(out, static_cast<unsigned>(codes.size()));
  if (codes.empty()) {
    putU16LE(out, 0);
    putU16LE(out, 0);
    return out;
  }
  CodeTree tree = buildTree(codes);
  putU16LE(out, static_cast<unsigned>(tree.nodes.size()));
  putU16LE(out, 0);
  for (const PaqNode& n : tree.nodes) {
    putU16LE(out, n.first);
    putU16LE(out, n.second);
  }
  // Bit stream, each byte filled from its least significant bit; a Huffman path is at most
  // 47 steps for fewer than 2^32 codes, so one 64-bit accumulator flush per code suffices.
  uint64_t acc = 0;
  int filled = 0;
  for (uint16_t c : codes) {
    acc |= tree.pathBits[c] << filled;
    filled += tree.pathLength[c];
    while (filled >= 8) {
      out.push_back(static_cast<unsigned char>(acc));
      acc >>= 8;
      filled -= 8;
    }
  }
  if (filled > 0) out.push_back(static_cast<unsigned char>(acc));
  return out;
}

std::string paqEntryName(const std::string& name) {
  if (name.empty() || name.size() > PAQ_NAME_SIZE - 1) return "";
  std::string out = name;
  for (char& c : out) {
    if (c == '/' || c == '\\' || c == ':' || c == 0) return "";
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool buildPaqArchive(const std::vector<PaqMemberSource>& members, bool storeOnly, std::vector<unsigned char>& out,
                     std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  std::vector<std::string> names;
  std::vector<std::vector<unsigned char>> packedBytes(members.size());
  uint64_t total = PAQ_HEADER_SIZE + static_cast<uint64_t>(PAQ_ENTRY_SIZE) * members.size();
  for (size_t i = 0; i < members.size(); i++) {
    const PaqMemberSource& m = members[i];
    std::string name = paqEntryName(m.name);
    if (name.empty()) return fail("member name \"" + m.name + "\" is not 1 to 12 characters without a directory part");
    names.push_back(name);
    if (!storeOnly && !m.data.empty()) {
      packedBytes[i] = paqPackMember(m.data.data(), m.data.size());
      if (packedBytes[i].size() >= m.data.size()) packedBytes[i].clear();
    }
    total += packedBytes[i].empty() ? m.data.size() : packedBytes[i].size();
  }
  // The archive stream's positions and lengths are signed 32-bit.
  if (total > static_cast<uint64_t>(INT_MAX)) return fail("archive would exceed 2 GiB");
  out.clear();
  out.reserve(static_cast<size_t>(total));
  putBytes(out, "KPAQ", 4);
  putU32LE(out, static_cast<unsigned>(members.size()));
  uint32_t offset = static_cast<uint32_t>(PAQ_HEADER_SIZE + PAQ_ENTRY_SIZE * members.size());
  for (size_t i = 0; i < members.size(); i++) {
    bool packed = !packedBytes[i].empty();
    uint32_t size = static_cast<uint32_t>(packed ? packedBytes[i].size() : members[i].data.size());
    putEntry(out, names[i], packed, offset, size, static_cast<uint32_t>(members[i].data.size()));
    offset += size;
  }
  for (size_t i = 0; i < members.size(); i++) {
    const std::vector<unsigned char>& bytes = packedBytes[i].empty() ? members[i].data : packedBytes[i];
    putBytes(out, bytes.data(), bytes.size());
  }
  return true;
}

bool writePaqArchive(const std::string& path, const std::vector<PaqMemberSource>& members, bool storeOnly,
                     std::string* error) {
  std::vector<unsigned char> bytes;
  if (!buildPaqArchive(members, storeOnly, bytes, error)) return false;
  if (!writeWholeFile(path, bytes)) {
    if (error) *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

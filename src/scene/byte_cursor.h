// A bounded read cursor over a block of bytes already in memory. A read past the end sets
// the failed flag and returns zeros, so readers check the flag once per record instead of
// before every field.
#pragma once
#include <cstdint>
#include <cstring>

struct ByteCursor {
  const uint8_t* base = nullptr;
  int32_t length = 0;
  int32_t position = 0;
  bool failed = false;

  ByteCursor() = default;
  ByteCursor(const void* data, int32_t size) : base(static_cast<const uint8_t*>(data)), length(size) {}

  int32_t left() const { return length - position; }
  bool atEnd() const { return position >= length; }
  // Takes count bytes, or fails (and takes none) when fewer are left.
  const uint8_t* take(int32_t count) {
    if (failed || count < 0 || count > length - position) {
      failed = true;
      return nullptr;
    }
    const uint8_t* p = base + position;
    position += count;
    return p;
  }
  bool skip(int32_t count) { return take(count) != nullptr; }
  bool bytes(void* out, int32_t count) {
    const uint8_t* p = take(count);
    if (p) std::memcpy(out, p, count);
    else std::memset(out, 0, count);
    return p != nullptr;
  }
  uint8_t u8() {
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
  }
  uint16_t u16le() {
    const uint8_t* p = take(2);
    return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
  }
  uint32_t u32le() {
    const uint8_t* p = take(4);
    return p ? static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24) : 0;
  }
  float f32le() {
    uint32_t bits = u32le();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  uint16_t u16be() {
    const uint8_t* p = take(2);
    return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
  }
  uint32_t u32be() {
    const uint8_t* p = take(4);
    return p ? static_cast<uint32_t>(static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]) : 0;
  }
  float f32be() {
    uint32_t bits = u32be();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // Four identifier characters, compared with id.
  bool is(const uint8_t* four, const char* id) const { return std::memcmp(four, id, 4) == 0; }
};

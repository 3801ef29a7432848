/*
 * Whole-file read and write through C stdio, and appenders that add 16-bit, 32-bit and float
 * values to a byte vector. The 32-bit appenders are built from two 16-bit halves, placed in
 * little- or big-endian order, and the float appenders write the float's raw bits through them.
 */
#include "writers/file_util.h"

#include <cstdio>
#include <cstring>

bool readWholeFile(const std::string& path, std::vector<unsigned char>& out) {
  out.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // Reads in 64 KiB chunks; on a read error out keeps whatever was read before it.
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool writeWholeFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // A zero size skips fwrite, so data may then be null.
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // The close result counts, because buffered data can fail to reach the file at close.
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

void putU16LE(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void putU32LE(std::vector<unsigned char>& out, unsigned v) {
  // Low half first: 0x11223344 becomes 44 33 22 11.
  putU16LE(out, v & 0xFFFF);
  putU16LE(out, v >> 16);
}
void putU16BE(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}
void putU32BE(std::vector<unsigned char>& out, unsigned v) {
  // High half first: 0x11223344 becomes 11 22 33 44.
  putU16BE(out, v >> 16);
  putU16BE(out, v & 0xFFFF);
}
void putF32LE(std::vector<unsigned char>& out, float v) {
  unsigned bits;
  // The float's bit pattern is copied unchanged, so -0.0 and NaN payloads are kept.
  std::memcpy(&bits, &v, 4);
  putU32LE(out, bits);
}
void putF32BE(std::vector<unsigned char>& out, float v) {
  unsigned bits;
  std::memcpy(&bits, &v, 4);
  putU32BE(out, bits);
}
void putBytes(std::vector<unsigned char>& out, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  out.insert(out.end(), p, p + size);
}

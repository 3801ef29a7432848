// Small file helpers shared by the tools and the tests.
#pragma once
#include <string>
#include <vector>

// Whole-file read and write; false with errno set when the system refuses.
bool readWholeFile(const std::string& path, std::vector<unsigned char>& out);
bool writeWholeFile(const std::string& path, const void* data, size_t size);
inline bool writeWholeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  return writeWholeFile(path, bytes.data(), bytes.size());
}

// Little- and big-endian appenders for building files in memory.
void putU16LE(std::vector<unsigned char>& out, unsigned v);
void putU32LE(std::vector<unsigned char>& out, unsigned v);
void putU16BE(std::vector<unsigned char>& out, unsigned v);
void putU32BE(std::vector<unsigned char>& out, unsigned v);
void putF32LE(std::vector<unsigned char>& out, float v);
void putF32BE(std::vector<unsigned char>& out, float v);
void putBytes(std::vector<unsigned char>& out, const void* data, size_t size);

// Deterministic sample content for round trips and benchmarks of the archive packer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// size bytes of blocks of the kinds a show archive holds: script-like text, tables of
// little-endian numbers that change slowly (meshes, keys), runs of one byte (image borders)
// and a little noise. The same seed gives the same bytes.
std::vector<unsigned char> mixedSampleContent(size_t size, uint32_t seed);

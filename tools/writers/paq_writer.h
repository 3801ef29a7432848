// Writer of KPAQ archives and of packed members in the form the archive stream decodes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// One member to store: its entry name (at most 12 characters, no directory part; letters are
// stored upper case) and its bytes.
struct PaqMemberSource {
  std::string name;
  std::vector<unsigned char> data;
};

// The stored bytes of a packed member holding data: Huffman-coded literals, runs of 3..66
// equal bytes and matches of 3..66 bytes from the position the decoder's context hash
// predicts (the encoder runs the same prediction, so every match copies what the decoder
// will copy).
std::vector<unsigned char> paqPackMember(const unsigned char* data, size_t len);

// The whole archive in memory: header, directory, stored bytes. Each member is packed when
// that makes it smaller, unless storeOnly. False with a message in *error for a bad name or
// an archive too large for the format.
bool buildPaqArchive(const std::vector<PaqMemberSource>& members, bool storeOnly, std::vector<unsigned char>& out,
                     std::string* error);
bool writePaqArchive(const std::string& path, const std::vector<PaqMemberSource>& members, bool storeOnly,
                     std::string* error);

// The entry name a member name is stored under ("" when it cannot be one: empty, longer than
// 12 characters, or holding '/', '\', ':' or a zero byte). Letters a-z become A-Z.
std::string paqEntryName(const std::string& name);

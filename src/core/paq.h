// KPAQ archives: a directory of 26-byte entries and members stored plain or packed. A
// paqbinfile is bound to an archive's file stream and opens one member at a time, loaded
// whole into memory; a plain file of the member's name in the data folder takes precedence.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "core/binfile.h"

constexpr int PAQ_HEADER_SIZE = 8;
constexpr int PAQ_ENTRY_SIZE = 26;
constexpr int PAQ_NAME_SIZE = 13;
constexpr int PAQ_FLAG_PACKED = 1;
// Bytes of a packed member before its decoding tree: code count (4), node count (2), reserved (2).
constexpr int PAQ_PACKED_HEADER_SIZE = 8;
constexpr int PAQ_NODE_SIZE = 4;
// Spare bytes behind the stored-bytes and member buffers.
constexpr int PAQ_SPARE = 16;

// One directory entry, parsed from its 26 stored bytes (little-endian on disk). The name is
// the stored 13 bytes up to the first zero, always terminated here.
struct PaqEntry {
  char name[PAQ_NAME_SIZE + 1];
  uint8_t flags;
  uint32_t offset;
  uint32_t storedSize;
  uint32_t unpackedLength;
};

// Code kinds of a packed member: bits 15-14 of a 16-bit code; bits 13-8 are the count field
// (the run or match is count field + 3 bytes long), bits 7-0 the byte value.
enum PaqCodeKind : int { PAQ_LITERAL = 0, PAQ_NOTHING = 1, PAQ_RUN = 2, PAQ_MATCH = 3 };
constexpr int PAQ_MIN_REPEAT = 3;
constexpr int PAQ_MAX_REPEAT = 66;

// One node of a decoding tree: first == 0 marks a leaf whose code is second; otherwise a 0 bit
// moves to index + first, a 1 bit to index + second (modulo 65536).
struct PaqNode {
  uint16_t first;
  uint16_t second;
};

// The context hash of a packed member: the byte b stored after p1, which came after p2.
inline uint16_t paqHash(unsigned p2, unsigned p1, unsigned b) {
  return static_cast<uint16_t>(p2 * 15625u + p1 * 27861u + b * 41679u);
}

// The decoder's prediction state. table[h] is 1 + the member position of the last byte that
// ended the hashed three-byte context h, 0 when h was never seen; predicted likewise.
struct PaqPredictor {
  uint32_t table[65536];
  uint16_t lastHash;
  uint8_t previousByte;
  uint8_t byteBefore;
  uint32_t predicted;
};

// The folder where plain files replace archive members ("." unless the player or a tool sets
// another). Names are reduced to their base name before they are looked up there.
void setPlainFileFolder(const char* folder);
const char* plainFileFolder();

// The names the show asked for: once recording is on, every base name that openMember or
// memberExists looks up (found or not, in any archive) is remembered, upper case, so that a
// change of a plain file of that name can be told to matter. Off by default.
void paqRecordLookups(int on);
// 1 when the base name of name (compared without case) was looked up while recording.
int paqWasLookedUp(const char* name);
// While recording, the base names looked up go into the set given here as well (null: none),
// so that a part of the show that can be read again on its own (a meta-scene, the lyric list)
// knows the files it read. The set must outlive the collection.
void paqCollectLookups(std::set<std::string>* into);
// 1 when the base name of name was looked up while recording and no set was collecting: a
// file the show as a whole depends on (its script, a tune).
int paqWasLookedUpUncollected(const char* name);

// The base name the directory is searched for: after the last ':', '\' and '/', upper case.
// Writes at most size-1 characters.
void paqBaseName(const char* name, char* out, int size);

class paqbinfile : public binfile {
 public:
  paqbinfile();
  ~paqbinfile() override;

  // Binds the archive read through archiveStream (not owned). Returns 1 or 0 with a log line.
  int setArchive(binfile* archiveStream);
  void closeArchive();
  // Returns 0 when the member is open, -1 when it could not be read or decoded. A name that
  // is neither a plain file nor an entry is fatal (code -6).
  int openMember(const char* name);
  int memberExists(const char* name);

  // The directory as read (for the paq tool and the fuzz target): count and entries, the
  // index of the entry a name resolves to (-1 for none; the last equal entry wins), and the
  // open of one entry by index (no plain-file lookup).
  uint32_t entryCount() const { return bound ? headerCount : 0; }
  PaqEntry entry(uint32_t index) const;
  int findMember(const char* name) const;
  int openEntry(uint32_t index);

 protected:
  int primClose() override;
  int primRead(void* buffer, int count) override;
  int primPeek(void* buffer, int count) override;
  int primSeek(int position) override;

 private:
  int openPlainFile(const char* name);
  int loadEntry(uint32_t index);
  int finishOpen();
  void releaseMember();

  unsigned char header[PAQ_HEADER_SIZE] = {};
  uint32_t headerCount = 0;
  unsigned char* directory = nullptr;
  int bound = 0;
  unsigned char* storedBytes = nullptr;
  unsigned char* memberBuffer = nullptr;
  int32_t memberPosition = 0;
  int32_t memberLength = 0;
  binfile* archive = nullptr;
  sbinfile plainFile;
  PaqPredictor predictor;
};

// Decodes the stored bytes of a packed member into exactly outLength bytes, resetting the
// prediction state first. Returns 1, or 0 on damaged data (never reading or writing outside
// the two buffers). The decoding tree goes to the one shared node table (main thread only).
int paqUnpack(const unsigned char* stored, uint32_t storedSize, unsigned char* out, uint32_t outLength,
              PaqPredictor& state);
// The same with a prediction state of its own (for the tools).
int paqUnpack(const unsigned char* stored, uint32_t storedSize, unsigned char* out, uint32_t outLength);

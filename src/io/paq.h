// KPAQ archives: a directory of 26-byte entries and members stored plain or packed. A
// paqbinfile is bound to an archive's file stream and opens one member at a time, loaded
// whole into memory; a plain file of the member's name in the data folder takes precedence.
#pragma once
#include <cstdint>

#include "io/binfile.h"

constexpr int PAQ_HEADER_SIZE = 8;
constexpr int PAQ_ENTRY_SIZE = 26;
constexpr int PAQ_NAME_SIZE = 13;
constexpr int PAQ_FLAG_PACKED = 1;

// One directory entry as stored (little-endian on disk).
struct PaqEntry {
  char name[PAQ_NAME_SIZE];
  uint8_t flags;
  uint32_t offset;
  uint32_t storedSize;
  uint32_t unpackedLength;
};

// Code kinds of a packed member: bits 15-14 of a 16-bit code.
enum PaqCodeKind : int { PAQ_LITERAL = 0, PAQ_NOTHING = 1, PAQ_RUN = 2, PAQ_MATCH = 3 };

// The folder where plain files replace archive members ("." unless the player or a tool sets
// another). Names are reduced to their base name before they are looked up there.
void setPlainFileFolder(const char* folder);
const char* plainFileFolder();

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

  // The directory as read (for the paq tool): count and entries.
  uint32_t entryCount() const { return bound ? headerCount : 0; }
  PaqEntry entry(uint32_t index) const;

 protected:
  int primClose() override;
  int primRead(void* buffer, int count) override;
  int primPeek(void* buffer, int count) override;
  int primSeek(int position) override;

 private:
  int decodeMember(const unsigned char* stored, uint32_t storedSize, unsigned char* out, uint32_t outLength);
  int openPlainFile(const char* name);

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
  // Position in the member buffer of the last byte that ended each hashed three-byte context.
  unsigned char* prediction[65536];
  uint16_t lastHash = 0;
  unsigned char previousByte = 0;
  unsigned char byteBefore = 0;
  unsigned char* predicted = nullptr;
};

// Decodes the stored bytes of a packed member into exactly outLength bytes with a fresh
// prediction state. Returns 1, or 0 on damaged data (never reading or writing outside the
// two buffers). Shared by paqbinfile and the tools.
int paqUnpack(const unsigned char* stored, uint32_t storedSize, unsigned char* out, uint32_t outLength);

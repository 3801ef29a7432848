// The byte-stream family: every byte the system reads or writes passes through a binfile.
// The public operations are not virtual; they check the mode bits, keep position, length and
// error flags, and call the primitives that the concrete classes supply.
#pragma once
#include <cstdint>

enum StreamMode : int {
  SM_OPEN = 1,
  SM_READ = 2,
  SM_WRITE = 4,
  SM_SEEK = 8,    // one random-access position shared by reads and writes
  SM_RESIZE = 16  // a write past the end extends the length
};

enum ControlRequest : int {
  CR_READ_POS = 0,
  CR_WRITE_POS = 1,
  CR_READ_AT_END = 2,
  CR_WRITE_AT_END = 3,
  CR_LENGTH = 4,
  CR_READ_ERROR = 9,
  CR_TAKE_READ_ERROR = 10,
  CR_WRITE_ERROR = 11,
  CR_TAKE_WRITE_ERROR = 12,
  CR_READ_LEFT = 13,
  CR_WRITE_LEFT = 14,
  CR_SET_CUT_AT_CLOSE = 28,
  CR_CUT_AT_CLOSE = 29,
  CR_SEQ_AT_END = 41,
  CR_SEQ_WRITE_AT_END = 42
};

class binfile {
 public:
  binfile() = default;
  binfile(const binfile&) = delete;
  binfile& operator=(const binfile&) = delete;
  virtual ~binfile();

  int close();
  int read(void* buffer, int count);
  int peek(void* buffer, int count);
  int write(const void* buffer, int count);
  int seek(int target);
  int seekBy(int delta);
  int seekFromEnd(int delta);
  int mode();
  int getByte();
  int putByte(int value);
  // Forwards all data operations to target (and on along its own redirect). -1 leaves the
  // target's position, written count or length as they are.
  void setRedirect(binfile* target, int owns, int clearMask, int targetPosition, int targetWrittenCount,
                   int targetLength);
  virtual int control(int request, void* pointer, int value);

  // Convenience for readers: the stream's length (request 4).
  int size() { return control(CR_LENGTH, nullptr, 0); }

 protected:
  void openState(int mode, int position, int length);
  binfile* last();

  virtual int primClose();
  virtual int primRead(void* buffer, int count);
  virtual int primPeek(void* buffer, int count);
  virtual int primWrite(const void* buffer, int count);
  virtual int primSeek(int position);

  int readError = 0;
  int writeError = 0;
  int32_t position = 0;      // seekable: the shared position; sequential: bytes read so far
  int32_t writtenCount = 0;  // sequential: bytes written so far
  int32_t length = 0;
  binfile* redirect = nullptr;
  int ownsRedirect = 0;
  int streamMode = 0;
};

// How sbinfile::openFile opens a file: one access (bits 0-1) or'ed with one creation rule
// (bits 2-3), for example FO_WRITE_SEQUENTIAL | FO_CREATE_OR_CUT for a log written anew.
enum FileOpenMode : int {
  FO_READ_SEQUENTIAL = 0,   // read from the start on
  FO_WRITE_SEQUENTIAL = 1,  // write, appending at the end
  FO_READ_SEEKABLE = 2,     // read anywhere (a regular file only)
  FO_READ_WRITE = 3,        // read and write anywhere, growing with writes past the end
  FO_EXISTING = 0 << 2,      // the file must exist (the default)
  FO_CREATE = 1 << 2,        // created when missing
  FO_CREATE_OR_CUT = 2 << 2, // created when missing, emptied when there
  FO_CREATE_NEW = 3 << 2     // created; fails when the file exists
};

// A stream over an operating-system file.
class sbinfile : public binfile {
 public:
  ~sbinfile() override;
  // openMode: a FileOpenMode access or'ed with a creation rule. Returns 0, or -1 when the file
  // cannot be opened.
  int openFile(const char* name, int openMode);
  int control(int request, void* pointer, int value) override;

 protected:
  int primClose() override;
  int primRead(void* buffer, int count) override;
  int primPeek(void* buffer, int count) override;
  int primWrite(const void* buffer, int count) override;
  int primSeek(int position) override;

  int handle = -1;
  int cutAtClose = 0;
};

// A stream over a block of memory: a caller's block, or a growable buffer the caller owns
// through two variables that the stream keeps up to date.
class mbinfile : public binfile {
 public:
  ~mbinfile() override;
  // flags bit 0: writable; bit 1: release the block at close. Returns 0.
  int openBlock(void* block, int blockLength, int flags);
  // Read, write, seek, resize over *bufferVariable of *lengthVariable bytes; growth
  // reallocates with slack extra bytes. Returns 0.
  int openGrowable(void** bufferVariable, int* lengthVariable, int slack);
  int control(int request, void* pointer, int value) override;

 protected:
  int primClose() override;
  int primRead(void* buffer, int count) override;
  int primPeek(void* buffer, int count) override;
  int primWrite(const void* buffer, int count) override;
  int primSeek(int position) override;
  int resizeBlock(int newLength);

  unsigned char* data = nullptr;
  int* ownerLength = nullptr;
  void** ownerBuffer = nullptr;
  int blockLength = 0;
  int blockPosition = 0;
  int capacity = 0;
  int slack = 0;
  int releaseAtClose = 0;
  int cutAtClose = 0;
};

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

// A stream over an operating-system file.
class sbinfile : public binfile {
 public:
  ~sbinfile() override;
  // Bits 0-1: 0 read sequential, 1 write sequential (appends), 2 read seekable, 3 read/write
  // seekable resizable. Bits 2-3: 0 existing only, 1 create when missing, 2 create or cut,
  // 3 create and fail when it exists. Returns 0, or -1 when the file cannot be opened.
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

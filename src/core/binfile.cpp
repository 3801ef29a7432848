/*
 * Implements the non-virtual stream operations on top of the primitives. Read, peek, write, seek,
 * seekBy, seekFromEnd and mode first follow the redirect chain to its last stream and work on that
 * stream's mode bits, position, length and error flags. Close and control follow the chain by
 * recursion instead. openState prepares a stream, and close clears that state only when the
 * primitive reports success. The base primitives do nothing and return 0, so a bare binfile moves
 * no bytes.
 */
#include "core/binfile.h"

#include <algorithm>
#include <cstdint>

binfile::~binfile() { close(); }

// A stream with no redirect is its own last stream.
binfile* binfile::last() {
  binfile* s = this;
  while (s->redirect) s = s->redirect;
  return s;
}

// Or'ing in SM_OPEN keeps an open stream's mode nonzero, which close relies on to spot a closed
// stream; any earlier redirect is forgotten here, not closed.
void binfile::openState(int mode, int pos, int len) {
  readError = 0;
  writeError = 0;
  writtenCount = 0;
  redirect = nullptr;
  ownsRedirect = 0;
  position = pos;
  length = len;
  streamMode = mode | SM_OPEN;
}

int binfile::close() {
  // A redirected stream closes only its target; if that close fails the redirect stays in place,
  // and an owned target is deleted only after a successful close.
  if (redirect) {
    int result = redirect->close();
    if (result < 0) return result;
    if (ownsRedirect) delete redirect;
    redirect = nullptr;
    ownsRedirect = 0;
    return 0;
  }
  // Mode 0 means already closed, so a second close returns 0 without calling the primitive.
  if (streamMode == 0) return 0;
  int result = primClose();
  // After a failed primitive close, position, length and mode stay as they were, so the stream
  // still counts as open.
  if (result >= 0) {
    position = 0;
    length = 0;
    streamMode = 0;
  }
  return result;
}

int binfile::read(void* buffer, int count) {
  binfile* s = last();
  if (!(s->streamMode & SM_READ) || count <= 0) return 0;
  if (buffer) {
    int n = s->primRead(buffer, count);
    // A negative primitive result counts as 0 bytes, and position advances only by bytes actually
    // read.
    if (n < 0) n = 0;
    s->position += n;
    return n;
  }
  // Skipping: read into scratch space in chunks, stop at the first short one.
  unsigned char scratch[256];
  int total = 0;
  while (total < count) {
    int chunk = count - total < 256 ? count - total : 256;
    int n = s->primRead(scratch, chunk);
    if (n < 0) n = 0;
    s->position += n;
    total += n;
    // Example: skipping 600 bytes reads 256, 256, then 88. An earlier short chunk means the end
    // was reached, and the skip returns less than count.
    if (n < 256) break;
  }
  return total;
}

int binfile::peek(void* buffer, int count) {
  binfile* s = last();
  if (!(s->streamMode & SM_READ) || count <= 0 || !buffer) return 0;
  // On a seekable stream a peek is a read followed by a step back, leaving the position unchanged.
  // A sequential stream uses primPeek and flags a short peek as a read error.
  if (s->streamMode & SM_SEEK) {
    int n = s->primRead(buffer, count);
    if (n < 0) n = 0;
    s->position += n;
    s->seekBy(-n);
    return n;
  }
  int n = s->primPeek(buffer, count);
  if (n < 0) n = 0;
  if (n < count) s->readError = 1;
  return n;
}

int binfile::write(const void* buffer, int count) {
  binfile* s = last();
  if (!(s->streamMode & SM_WRITE) || count <= 0) return 0;
  bool seekable = (s->streamMode & SM_SEEK) != 0;
  // Example: length 100, position 90, count 20 writes only 10 bytes and sets the write error.
  if (seekable && !(s->streamMode & SM_RESIZE) && count > s->length - s->position) {
    count = s->length - s->position;
    s->writeError = 1;
    if (count <= 0) return 0;
  }
  int n = s->primWrite(buffer, count);
  if (n < 0) n = 0;
  if (n != count) s->writeError = 1;
  // Sequential streams count written bytes apart from position, which stays the count of bytes
  // read.
  if (seekable) {
    s->position += n;
    if (s->position > s->length) s->length = s->position;
  } else {
    s->writtenCount += n;
  }
  return n;
}

int binfile::seek(int target) {
  binfile* s = last();
  // The target is clamped to 0..length, and the position becomes whatever primSeek returns.
  if (!(s->streamMode & SM_SEEK) || target == s->position) return s->position;
  if (target < 0) target = 0;
  if (target > s->length) target = s->length;
  s->position = s->primSeek(target);
  return s->position;
}

namespace {
// A target beyond the 32-bit range saturates: far past the end still lands on the end, far
// before the start on 0.
int saturatedTarget(int64_t target) {
  return static_cast<int>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX));
}
}  // namespace

int binfile::seekBy(int delta) {
  binfile* s = last();
  // The sum is formed in 64 bits so that position + delta cannot overflow before the clamp.
  return s->seek(saturatedTarget(static_cast<int64_t>(s->position) + delta));
}

int binfile::seekFromEnd(int delta) {
  binfile* s = last();
  // Example: seekFromEnd(-4) on length 100 targets 96.
  return s->seek(saturatedTarget(static_cast<int64_t>(s->length) + delta));
}

int binfile::mode() { return last()->streamMode; }

int binfile::getByte() {
  unsigned char b = 0;
  // A failed read returns 0, the same value as a zero byte.
  if (read(&b, 1) != 1) return 0;
  return b;
}

int binfile::putByte(int value) {
  unsigned char b = static_cast<unsigned char>(value);
  return write(&b, 1) == 1 ? 1 : 0;
}

void binfile::setRedirect(binfile* target, int owns, int clearMask, int targetPosition, int targetWrittenCount,
                          int targetLength) {
  // The redirect is set even for a null target. For a real target, each argument other than -1
  // overwrites its field, and the bits in clearMask are removed from the target's mode.
  redirect = target;
  ownsRedirect = owns;
  if (!target) return;
  if (targetPosition != -1) target->position = targetPosition;
  if (targetWrittenCount != -1) target->writtenCount = targetWrittenCount;
  if (targetLength != -1) target->length = targetLength;
  target->streamMode &= ~clearMask;
}

int binfile::control(int request, void* pointer, int value) {
  // Recursion answers from the last stream in the chain, through its own virtual control.
  if (redirect) return redirect->control(request, pointer, value);
  bool seekable = (streamMode & SM_SEEK) != 0;
  switch (request) {
    case CR_READ_POS:
      return position;
    case CR_WRITE_POS:
      return seekable ? position : writtenCount;
    case CR_READ_AT_END:
      if (!(streamMode & SM_READ)) return 1;
      if (seekable) return position == length ? 1 : 0;
      // Sequential streams pass the question on as request 41 through the virtual control. Here
      // that compares position, the bytes read so far, with length.
      return control(CR_SEQ_AT_END, pointer, value);
    case CR_WRITE_AT_END:
      if (!(streamMode & SM_WRITE)) return 1;
      // A resizable seekable stream is never at its write end, because writes past the length grow
      // it.
      if (seekable) return (position == length && !(streamMode & SM_RESIZE)) ? 1 : 0;
      return control(CR_SEQ_WRITE_AT_END, pointer, value);
    case CR_LENGTH:
      return length;
    case CR_READ_ERROR:
      return readError;
    case CR_TAKE_READ_ERROR: {
      // The take requests clear the flag, so each error is reported once.
      int e = readError;
      readError = 0;
      return e;
    }
    case CR_WRITE_ERROR:
      return writeError;
    case CR_TAKE_WRITE_ERROR: {
      int e = writeError;
      writeError = 0;
      return e;
    }
    case CR_READ_LEFT:
    case CR_WRITE_LEFT:
      return length - position;
    case CR_SEQ_AT_END:
      return position == length ? 1 : 0;
    default:
      // Requests without a case here, including CR_SET_CUT_AT_CLOSE, CR_CUT_AT_CLOSE and
      // CR_SEQ_WRITE_AT_END, answer 0.
      return 0;
  }
}

// Because primWrite reports 0 bytes, a write to a writable bare binfile sets the write error.
int binfile::primClose() { return 0; }
int binfile::primRead(void*, int) { return 0; }
int binfile::primPeek(void*, int) { return 0; }
int binfile::primWrite(const void*, int) { return 0; }
int binfile::primSeek(int) { return 0; }

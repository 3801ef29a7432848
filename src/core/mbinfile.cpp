/*
 * Presents a block of memory as a binfile stream. openBlock wraps a caller's block, which is
 * writable only with flag 1 and freed at close only with flag 2. openGrowable wraps the caller's
 * buffer and length variables and writes each resize back into them, so the owner always sees the
 * current block. Reads, peeks, writes and seeks all work on blockLength and blockPosition, and the
 * position stays within 0..blockLength. A write past the end grows the block only in resizable
 * mode; otherwise it is cut short at the end.
 */
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/binfile.h"

mbinfile::~mbinfile() { close(); }

int mbinfile::openBlock(void* block, int len, int flags) {
  // Any block opened before is finished first, so its fields are not overwritten while it is still
  // open.
  close();
  data = static_cast<unsigned char*>(block);
  ownerLength = nullptr;
  ownerBuffer = nullptr;
  // A negative length counts as an empty block, and capacity equals the length, so this block
  // never grows.
  blockLength = len < 0 ? 0 : len;
  blockPosition = 0;
  capacity = blockLength;
  slack = 0;
  // Flag 2 gives the block to the stream, which frees it with std::free at close, so such a block
  // must come from malloc.
  releaseAtClose = (flags & 2) ? 1 : 0;
  cutAtClose = 0;
  openState((flags & 1) ? (SM_READ | SM_WRITE | SM_SEEK) : (SM_READ | SM_SEEK), 0, blockLength);
  return 0;
}

int mbinfile::openGrowable(void** bufferVariable, int* lengthVariable, int growthSlack) {
  close();
  ownerBuffer = bufferVariable;
  ownerLength = lengthVariable;
  // The buffer may later be moved with std::realloc, so it must come from malloc or realloc, or be
  // null with length 0.
  data = static_cast<unsigned char*>(*bufferVariable);
  blockLength = *lengthVariable < 0 ? 0 : *lengthVariable;
  capacity = blockLength;
  blockPosition = 0;
  // With slack 100, writing 10 bytes past a 50-byte block moves it to a capacity of 160 with
  // length 60. Later growth up to 160 then needs no move.
  slack = growthSlack < 0 ? 0 : growthSlack;
  releaseAtClose = 0;
  cutAtClose = 0;
  openState(SM_READ | SM_WRITE | SM_SEEK | SM_RESIZE, 0, blockLength);
  return 0;
}

int mbinfile::control(int request, void* pointer, int value) {
  if (redirect) return binfile::control(request, pointer, value);
  if (request == CR_SET_CUT_AT_CLOSE) {
    int previous = cutAtClose;
    // Cutting at close is only kept on a resizable stream; on any other stream it stays 0.
    cutAtClose = ((streamMode & SM_RESIZE) && value != 0) ? 1 : 0;
    return previous;
  }
  if (request == CR_CUT_AT_CLOSE) return cutAtClose;
  return binfile::control(request, pointer, value);
}

// Grows within the capacity without moving; beyond it the block moves to new length plus
// slack bytes, and everything past the old length is zero.
int mbinfile::resizeBlock(int newLength) {
  if (!(streamMode & SM_RESIZE)) return blockLength;
  if (newLength < 0) newLength = 0;
  if (newLength <= capacity) {
    *ownerLength = newLength;
    blockLength = newLength;
  } else {
    int64_t wanted = static_cast<int64_t>(newLength) + slack;
    // If length plus slack would overflow int, the old length is returned and nothing changes.
    if (wanted > INT_MAX) return blockLength;
    unsigned char* moved = static_cast<unsigned char*>(std::realloc(data, static_cast<size_t>(wanted)));
    if (!moved) return blockLength;
    // The new bytes and the slack are zeroed, so growth within capacity later exposes zeros.
    std::memset(moved + blockLength, 0, static_cast<size_t>(wanted - blockLength));
    *ownerBuffer = moved;
    *ownerLength = newLength;
    data = moved;
    capacity = static_cast<int>(wanted);
    blockLength = newLength;
  }
  // Shrinking pulls the position back to the new end.
  if (blockPosition > blockLength) blockPosition = blockLength;
  return blockLength;
}

int mbinfile::primRead(void* buffer, int count) {
  int n = primPeek(buffer, count);
  blockPosition += n;
  return n;
}

int mbinfile::primPeek(void* buffer, int count) {
  int left = blockLength - blockPosition;
  int n = count < left ? count : left;
  if (n <= 0) return 0;
  std::memcpy(buffer, data + blockPosition, static_cast<size_t>(n));
  return n;
}

int mbinfile::primWrite(const void* buffer, int count) {
  // This asks for growth to exactly the end of the write, clamped at INT_MAX. If the resize is
  // refused, only the bytes that fit are written, giving a short count.
  if (count > blockLength - blockPosition) {
    int64_t wanted = static_cast<int64_t>(blockPosition) + count;
    resizeBlock(wanted > INT_MAX ? INT_MAX : static_cast<int>(wanted));
  }
  int left = blockLength - blockPosition;
  int n = count < left ? count : left;
  if (n <= 0) return 0;
  std::memcpy(data + blockPosition, buffer, static_cast<size_t>(n));
  blockPosition += n;
  return n;
}

int mbinfile::primSeek(int target) {
  if (target < 0) target = 0;
  if (target > blockLength) target = blockLength;
  blockPosition = target;
  return target;
}

int mbinfile::primClose() {
  // The block is cut at the current position, so any bytes past it are dropped.
  if (cutAtClose) resizeBlock(blockPosition);
  if (streamMode & SM_RESIZE) {
    // The owner keeps a block of exactly its length.
    *ownerBuffer = std::realloc(*ownerBuffer, static_cast<size_t>(*ownerLength));
  } else if (releaseAtClose) {
    // Only an openBlock block with flag 2 is freed here; in every other case the caller keeps the
    // block.
    std::free(data);
  }
  data = nullptr;
  ownerBuffer = nullptr;
  ownerLength = nullptr;
  blockLength = 0;
  blockPosition = 0;
  capacity = 0;
  cutAtClose = 0;
  releaseAtClose = 0;
  return 0;
}

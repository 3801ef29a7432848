#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/binfile.h"

sbinfile::~sbinfile() { close(); }

int sbinfile::openFile(const char* name, int openMode) {
  close();
  static const int accessFlags[4] = {O_RDONLY, O_WRONLY, O_RDONLY, O_RDWR};
  static const int streamModes[4] = {SM_READ, SM_WRITE, SM_READ | SM_SEEK,
                                     SM_READ | SM_WRITE | SM_SEEK | SM_RESIZE};
  static const int createFlags[4] = {0, O_CREAT, O_CREAT | O_TRUNC, O_CREAT | O_EXCL};
  int access = openMode & 3;  // FileOpenMode: the access, then the creation rule
  int flags = accessFlags[access] | createFlags[(openMode >> 2) & 3] | O_CLOEXEC;
  if (!name) return -1;
  // Opened without blocking, so that a FIFO named like a file never waits for a writer; the
  // descriptor blocks again once it is known to be usable.
  int fd = ::open(name, flags | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  // A folder opens on Linux but is no file; content read in place (read, seekable) must be a
  // regular file, so a FIFO, device or socket under a member's name is no member (a device
  // opened for writing, such as /dev/full, stays a device the caller writes to and hears
  // from); a file beyond 2 GiB does not fit the stream's 32-bit length.
  struct stat st {};
  bool usable = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && (access != FO_READ_SEEKABLE || S_ISREG(st.st_mode));
  if (!usable) errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
  off_t size = usable ? lseek(fd, 0, SEEK_END) : -1;
  int fdFlags = fcntl(fd, F_GETFL);
  if (!usable || size < 0 || size > INT_MAX || fdFlags < 0 || fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  if (access == FO_WRITE_SEQUENTIAL) {
    openState(streamModes[access], 0, 0);  // appends: the file position stays at its end
  } else {
    lseek(fd, 0, SEEK_SET);
    openState(streamModes[access], 0, static_cast<int>(size));
  }
  handle = fd;
  cutAtClose = 0;
  return 0;
}

int sbinfile::control(int request, void* pointer, int value) {
  if (redirect) return binfile::control(request, pointer, value);
  if (request == CR_SET_CUT_AT_CLOSE) {
    int previous = cutAtClose;
    cutAtClose = ((streamMode & SM_RESIZE) && value != 0) ? 1 : 0;
    return previous;
  }
  if (request == CR_CUT_AT_CLOSE) return cutAtClose;
  return binfile::control(request, pointer, value);
}

int sbinfile::primClose() {
  if (handle < 0) return 0;
  if (cutAtClose) {
    off_t at = lseek(handle, 0, SEEK_CUR);
    if (at >= 0 && ftruncate(handle, at) != 0) {
      // the file keeps its length; nothing else can be done at close
    }
  }
  ::close(handle);
  handle = -1;
  cutAtClose = 0;
  return 0;
}

int sbinfile::primRead(void* buffer, int count) {
  int total = 0;
  char* out = static_cast<char*>(buffer);
  while (total < count) {
    ssize_t n = ::read(handle, out + total, static_cast<size_t>(count - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<int>(n);
  }
  return total;
}

int sbinfile::primPeek(void* buffer, int count) {
  int n = primRead(buffer, count);
  if (n > 0) lseek(handle, -static_cast<off_t>(n), SEEK_CUR);
  return n;
}

int sbinfile::primWrite(const void* buffer, int count) {
  int total = 0;
  const char* in = static_cast<const char*>(buffer);
  while (total < count) {
    ssize_t n = ::write(handle, in + total, static_cast<size_t>(count - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<int>(n);
  }
  return total;
}

int sbinfile::primSeek(int target) {
  off_t at = lseek(handle, target, SEEK_SET);
  return at < 0 ? position : static_cast<int>(at);
}

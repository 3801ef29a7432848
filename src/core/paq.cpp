// The archive stream: binding an archive's directory, opening members by name (plain files
// in the data folder first), and reading the loaded member.
#include "core/paq.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/fatal.h"
#include "core/log.h"

namespace {
char plainFolder[4096] = ".";

// The top byte is made unsigned before the shift, so bit 31 comes from an unsigned shift.
inline uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The part of a name after the last ':', '\' or '/' (cutting at each in turn leaves the same).
const char* baseNameStart(const char* name) {
  // "C:\DATA\TUNE.MOD" gives "TUNE.MOD". A name ending in a separator, such as "a/", gives an
  // empty base.
  const char* start = name;
  for (const char* p = name; *p; p++)
    if (*p == ':' || *p == '\\' || *p == '/') start = p + 1;
  return start;
}

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The stored name of entry bytes equals the upper-cased base name.
bool nameMatches(const unsigned char* stored, const char* base) {
  // Only the asked name is upper-cased. The base must end exactly where the stored name ends:
  // stored "TUNE.MOD" matches "tune.mod" but not "tune.mo" or "tune.mods". A stored name of all 13
  // bytes has no zero, so the loop stops at 13.
  int i = 0;
  for (; i < PAQ_NAME_SIZE && stored[i] != 0; i++)
    if (base[i] == 0 || static_cast<unsigned char>(upper(base[i])) != stored[i]) return false;
  return base[i] == 0;
}

bool recordLookups = false;
std::set<std::string>& lookedUpNames() {
  static std::set<std::string> names;
  return names;
}

// Names looked up while no collector was set: read by the show as a whole (its script, its
// tunes), not by one part that could read them again on its own.
std::set<std::string>& uncollectedNames() {
  static std::set<std::string> names;
  return names;
}
std::set<std::string>* collector = nullptr;

// Names with an empty base are not recorded. Every other base goes into lookedUpNames, and into
// exactly one of the current collector or the uncollected set. The base is cut to 255 characters.
void recordLookup(const char* name) {
  if (!recordLookups) return;
  char base[256];
  paqBaseName(name, base, sizeof base);
  if (!*base) return;
  lookedUpNames().insert(base);
  if (collector) {
    collector->insert(base);
  } else {
    uncollectedNames().insert(base);
  }
}

void logTruncated(const char* name) {
  logText("paq: ERROR - member ");
  logText(name);
  logLine(" is truncated!");
}
}  // namespace

// A null or empty folder means ".". A longer folder is cut to 4095 characters rather than refused.
void setPlainFileFolder(const char* folder) {
  if (!folder || !*folder) folder = ".";
  size_t n = std::strlen(folder);
  if (n >= sizeof plainFolder) n = sizeof plainFolder - 1;
  std::memcpy(plainFolder, folder, n);
  plainFolder[n] = 0;
}

const char* plainFileFolder() { return plainFolder; }

void paqRecordLookups(int on) { recordLookups = on != 0; }

int paqWasLookedUp(const char* name) {
  char base[256];
  paqBaseName(name, base, sizeof base);
  // An empty base is never reported as looked up.
  return *base && lookedUpNames().count(base) ? 1 : 0;
}

void paqCollectLookups(std::set<std::string>* into) { collector = into; }

int paqWasLookedUpUncollected(const char* name) {
  char base[256];
  paqBaseName(name, base, sizeof base);
  return *base && uncollectedNames().count(base) ? 1 : 0;
}

void paqBaseName(const char* name, char* out, int size) {
  // A size of zero or less writes nothing, not even the terminator.
  if (size <= 0) return;
  const char* base = baseNameStart(name ? name : "");
  int i = 0;
  for (; i < size - 1 && base[i]; i++) out[i] = upper(base[i]);
  out[i] = 0;
}

paqbinfile::paqbinfile() { std::memset(&predictor, 0, sizeof predictor); }

paqbinfile::~paqbinfile() { closeArchive(); }

int paqbinfile::setArchive(binfile* archiveStream) {
  closeArchive();
  archive = archiveStream;
  bound = 0;
  // The stream must report position 0 after seeking there; a stream that cannot do this is refused
  // before anything is read.
  if (archive && archive->seek(0) != 0) {
    logLine("paq::setArchive: ERROR - archive file is not seekable");
    return 0;
  }
  // The header is zeroed first, so a short read leaves zeros rather than the previous archive's
  // bytes.
  std::memset(header, 0, sizeof header);
  if (!archive || archive->read(header, PAQ_HEADER_SIZE) == 0) {
    logLine("paq::setArchive: ERROR - could not read archive header");
    return 0;
  }
  if (std::memcmp(header, "KPAQ", 4) != 0) {
    logLine("paq::setArchive: ERROR - file doesn't seem to be in PAQ format");
    return 0;
  }
  // The entry count sits in header bytes 4 to 7, little-endian.
  headerCount = le32(header + 4);
  // The whole directory must be there: a count the file cannot hold is refused before the
  // allocation, and a short read leaves no entry half read.
  int64_t directoryBytes = static_cast<int64_t>(PAQ_ENTRY_SIZE) * headerCount;
  // For example, a count of 3 needs 78 directory bytes, so the archive must be at least 86 bytes
  // long.
  int64_t available = static_cast<int64_t>(archive->size()) - PAQ_HEADER_SIZE;
  if (headerCount == 0 || directoryBytes > available) {
    logLine("paq::setArchive: ERROR - couldn't read archive directory");
    return 0;
  }
  directory = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(directoryBytes) + PAQ_ENTRY_SIZE));
  if (!directory) {
    logLine("paq::setArchive: ERROR - couldn't allocate directory structures");
    return 0;
  }
  if (archive->read(directory, static_cast<int>(directoryBytes)) != directoryBytes) {
    std::free(directory);
    directory = nullptr;
    logLine("paq::setArchive: ERROR - couldn't read archive directory");
    return 0;
  }
  logText("paq: archive opened,");
  logText(formatDecimal(static_cast<int32_t>(headerCount), 3, ' '));
  logLine(" files");
  // bound is set only here, after every check has passed. Each failure leaves it 0, so entry,
  // findMember, entryCount and openEntry treat the archive as empty.
  bound = 1;
  return 1;
}

void paqbinfile::closeArchive() {
  // The archive stream itself is neither closed nor freed; it is not owned.
  close();
  releaseMember();
  std::free(directory);
  directory = nullptr;
  bound = 0;
}

// Each entry holds the name in bytes 0-12, flags at byte 13, then offset, stored size and unpacked
// length at bytes 14, 18 and 22, each little-endian. An unbound archive or an index out of range
// gives a zeroed entry.
PaqEntry paqbinfile::entry(uint32_t index) const {
  PaqEntry e{};
  if (!bound || index >= headerCount) return e;
  const unsigned char* p = directory + static_cast<size_t>(index) * PAQ_ENTRY_SIZE;
  for (int i = 0; i < PAQ_NAME_SIZE && p[i]; i++) e.name[i] = static_cast<char>(p[i]);
  e.flags = p[13];
  e.offset = le32(p + 14);
  e.storedSize = le32(p + 18);
  e.unpackedLength = le32(p + 22);
  return e;
}

int paqbinfile::findMember(const char* name) const {
  if (!bound) return -1;
  const char* base = baseNameStart(name ? name : "");
  int found = -1;
  // The whole directory is scanned, and the last match wins. With equal names at indices 2 and 5,
  // the result is 5.
  for (uint32_t i = 0; i < headerCount; i++)
    if (nameMatches(directory + static_cast<size_t>(i) * PAQ_ENTRY_SIZE, base)) found = static_cast<int>(i);
  return found;
}

// Opens the plain file that stands in for a member: the name's base name inside the data
// folder, never anywhere else.
int paqbinfile::openPlainFile(const char* name) {
  const char* base = baseNameStart(name);
  // The base never holds ':', '\' or '/', and "." and ".." are refused, so the path cannot leave
  // the folder. For example, "..\x" opens "x".
  if (!*base || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) return -1;
  char path[sizeof plainFolder + 256];
  size_t folderLength = std::strlen(plainFolder);
  size_t baseLength = std::strlen(base);
  // A path that would not fit is refused with -1 rather than cut short.
  if (folderLength + 1 + baseLength >= sizeof path) return -1;
  std::memcpy(path, plainFolder, folderLength);
  path[folderLength] = '/';
  std::memcpy(path + folderLength + 1, base, baseLength + 1);
  return plainFile.openFile(path, FO_READ_SEEKABLE);
}

void paqbinfile::releaseMember() {
  // For a plain member, memberBuffer is the only buffer and storedBytes is null. For a packed
  // member, storedBytes is freed as soon as decoding ends. So at most one of the two pointers
  // holds a live block, and each is freed once.
  std::free(storedBytes);
  storedBytes = nullptr;
  std::free(memberBuffer);
  memberBuffer = nullptr;
  memberPosition = 0;
  memberLength = 0;
}

int paqbinfile::openMember(const char* name) {
  close();
  releaseMember();
  if (!name) name = "";
  // A name is recorded before it is searched for, so a name that is never found still counts as
  // looked up.
  recordLookup(name);
  // A plain file is tried before the archive, even when no archive is bound.
  if (openPlainFile(name) == 0) {
    logText("paq: opening ");
    logText(name);
    logText(" from file, ");
    int fileLength = plainFile.size();
    memberBuffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(fileLength) + PAQ_SPARE));
    if (!memberBuffer) {
      plainFile.close();
      return -1;
    }
    // A file that shrank since it was opened gives the bytes it still has.
    int got = plainFile.read(memberBuffer, fileLength);
    plainFile.close();
    // For example, a 100-byte file that yields only 90 bytes gets bytes 90..115 zeroed and a
    // member length of 90.
    std::memset(memberBuffer + got, 0, static_cast<size_t>(fileLength - got) + PAQ_SPARE);
    memberLength = got;
    return finishOpen();
  }
  int index = findMember(name);
  // With no archive bound, findMember returns -1, so a missing plain file is fatal here too.
  if (index < 0) {
    logText("paq: ERROR - file ");
    logText(name);
    logLine(" not found!");
    fatalExit(TC_FILE_NOT_FOUND, name);
  }
  return loadEntry(static_cast<uint32_t>(index));
}

int paqbinfile::openEntry(uint32_t index) {
  close();
  releaseMember();
  // Unlike openMember, this records no lookup, tries no plain file, and refuses a bad index with
  // -1 instead of ending the process.
  if (!bound || index >= headerCount) return -1;
  return loadEntry(index);
}

// Reads one entry's stored bytes with one seek and one read and unpacks them when packed.
int paqbinfile::loadEntry(uint32_t index) {
  PaqEntry e = entry(index);
  bool packed = (e.flags & PAQ_FLAG_PACKED) != 0;
  int64_t archiveLength = archive->size();
  // Every stored byte must lie inside the archive, and a plain member cannot be longer than
  // its stored bytes.
  if (static_cast<int64_t>(e.offset) + e.storedSize > archiveLength || (!packed && e.unpackedLength > e.storedSize)) {
    logTruncated(e.name);
    return -1;
  }
  // This keeps unpackedLength plus the spare bytes within int, both for the allocation size and
  // for memberLength.
  if (e.unpackedLength > static_cast<uint32_t>(INT_MAX - PAQ_SPARE)) {
    logText("paq: ERROR - member ");
    logText(e.name);
    logLine(" is too large!");
    return -1;
  }
  storedBytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(e.storedSize) + PAQ_SPARE));
  if (!storedBytes) return -1;
  int want = static_cast<int>(e.storedSize);
  // For an empty stored size, the seek is still checked, but no read is made.
  if (archive->seek(static_cast<int>(e.offset)) != static_cast<int>(e.offset) ||
      (want > 0 && archive->read(storedBytes, want) != want)) {
    releaseMember();
    logTruncated(e.name);
    return -1;
  }
  std::memset(storedBytes + want, 0, PAQ_SPARE);
  logText("paq: opening ");
  logText(e.name);
  logText(" from archive, ");
  if (packed) {
    memberBuffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(e.unpackedLength) + PAQ_SPARE));
    if (!memberBuffer) {
      releaseMember();
      return -1;
    }
    // paqUnpack resets the predictor itself and succeeds only when it fills exactly unpackedLength
    // bytes.
    int ok = paqUnpack(storedBytes, e.storedSize, memberBuffer, e.unpackedLength, predictor);
    std::free(storedBytes);
    storedBytes = nullptr;
    if (!ok) {
      releaseMember();
      return -1;
    }
    std::memset(memberBuffer + e.unpackedLength, 0, PAQ_SPARE);
  } else {
    // The stored bytes become the member without a copy. Any stored bytes past unpackedLength are
    // never read.
    memberBuffer = storedBytes;
    storedBytes = nullptr;
  }
  memberLength = static_cast<int32_t>(e.unpackedLength);
  return finishOpen();
}

int paqbinfile::finishOpen() {
  memberPosition = 0;
  logText("len is 0x");
  logLine(formatHex(static_cast<uint32_t>(memberLength), 8, '0'));
  // Reading starts at position 0, and the member length is logged as eight hex digits before the
  // stream opens read-only and seekable.
  openState(SM_READ | SM_SEEK, 0, memberLength);
  return 0;
}

int paqbinfile::memberExists(const char* name) {
  if (!name) name = "";
  recordLookup(name);
  // The plain file is only opened to test that it exists, then closed at once; nothing is loaded
  // and nothing here is fatal.
  if (openPlainFile(name) == 0) {
    plainFile.close();
    return 1;
  }
  if (!bound) return 0;
  return findMember(name) >= 0 ? 1 : 0;
}

int paqbinfile::primClose() {
  // Only the member's buffers are released; the archive and its directory stay bound for the next
  // openMember.
  releaseMember();
  return 0;
}

int paqbinfile::primRead(void* buffer, int count) {
  int n = primPeek(buffer, count);
  memberPosition += n;
  return n;
}

int paqbinfile::primPeek(void* buffer, int count) {
  int left = memberLength - memberPosition;
  // n is zero or less at the end of the member or for a non-positive count, and then nothing is
  // copied.
  int n = count < left ? count : left;
  if (n <= 0) return 0;
  std::memcpy(buffer, memberBuffer + memberPosition, static_cast<size_t>(n));
  return n;
}

int paqbinfile::primSeek(int target) {
  // A target outside 0..memberLength is clamped to the nearer end, and the clamped position is
  // returned.
  if (target < 0) target = 0;
  if (target > memberLength) target = memberLength;
  memberPosition = target;
  return memberPosition;
}

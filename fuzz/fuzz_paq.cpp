// Feeds arbitrary bytes to the archive stream as an archive: binds it, then opens every
// member the directory names, by index and by name, decoding the packed ones.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/binfile.h"
#include "core/fatal.h"
#include "core/paq.h"

namespace {
constexpr size_t kMaxInput = 1 << 20;
constexpr uint32_t kMaxMember = 1 << 20;  // larger unpacked lengths are skipped, not opened
constexpr uint32_t kMaxEntries = 64;

std::jmp_buf fatalJump;
int fatalCount = 0;

void onTermination(int) { std::longjmp(fatalJump, 1); }
void quietBox(const char*, const char*) {}

void readMember(paqbinfile& paq) {
  unsigned char chunk[4096];
  int length = paq.size();
  paq.seek(length / 2);
  paq.peek(chunk, 16);
  paq.seek(0);
  while (paq.read(chunk, sizeof chunk) > 0) {
  }
  paq.close();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static paqbinfile* paq = [] {
    setTerminationRoutine(onTermination);
    setMessageBoxHook(quietBox);
    // No plain file may stand in for a member: the folder does not exist.
    setPlainFileFolder("/nonexistent-zyn-fuzz-folder");
    return new paqbinfile;
  }();
  // An exact-size copy, so that any read past the archive is caught.
  unsigned char* copy = static_cast<unsigned char*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  mbinfile archive;
  archive.openBlock(copy, static_cast<int>(size), 0);
  if (paq->setArchive(&archive) == 1) {
    uint32_t count = paq->entryCount();
    uint64_t budget = 4u << 20;
    for (uint32_t i = 0; i < count && i < kMaxEntries; i++) {
      PaqEntry e = paq->entry(i);
      if (e.unpackedLength > kMaxMember || e.unpackedLength > budget) continue;
      budget -= e.unpackedLength;
      if (paq->openEntry(i) == 0) readMember(*paq);
      paq->memberExists(e.name);
      // By name: the name may not resolve back to this entry (or to any), which is fatal.
      int target = paq->findMember(e.name);
      if (target >= 0 && paq->entry(static_cast<uint32_t>(target)).unpackedLength > kMaxMember) continue;
      if (setjmp(fatalJump) == 0) {
        if (paq->openMember(e.name) == 0) readMember(*paq);
      } else {
        fatalCount++;
      }
    }
  }
  paq->closeArchive();
  archive.close();
  std::free(copy);
  return 0;
}

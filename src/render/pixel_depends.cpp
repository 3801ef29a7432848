#include "render/pixel_depends.h"

namespace {

// A show has the screen's buffers and a few maps and spot tables: a small table does.
constexpr int kEntries = 64;
struct Entry {
  const void* buffer;
  int64_t depends;    // earliest pass the content depends on
  int64_t lastWrite;  // pass of the last work that did not write it whole; kNoPass: none
};
Entry entries[kEntries];
int entryCount = 0;
bool on = false;
bool overflowed = false;
int64_t pass = 0;

Entry* find(const void* buffer) {
  for (int i = 0; i < entryCount; i++)
    if (entries[i].buffer == buffer) return &entries[i];
  return nullptr;
}

int64_t earlier(int64_t a, int64_t b) { return a < b ? a : b; }

}  // namespace

void dependsStart(int enable) {
  on = enable != 0;
  entryCount = 0;
  overflowed = false;
  pass = 0;
}

void dependsSetPass(int64_t p) { pass = p; }

void dependsWrite(const void* out, bool whole, const void* const* reads, int readCount, bool passWork) {
  if (!on || !out) return;
  int64_t depends = passWork ? pass : kNoPass;
  for (int i = 0; i < readCount; i++)
    if (reads[i]) depends = earlier(depends, dependsOf(reads[i]));
  Entry* e = find(out);
  if (!e) {
    // Never written: its content so far is the start's, which depends on no pass.
    if (depends == kNoPass) return;
    if (entryCount == kEntries) {
      overflowed = true;
      return;
    }
    e = &entries[entryCount++];
    *e = Entry{out, kNoPass, kNoPass};
  }
  if (!whole) depends = earlier(depends, e->depends);
  e->depends = depends;
  e->lastWrite = whole ? kNoPass : pass;
}

int64_t dependsOf(const void* buffer) {
  const Entry* e = find(buffer);
  return e ? e->depends : kNoPass;
}

bool dependsCarried(const void* buffer) {
  const Entry* e = find(buffer);
  return e && e->lastWrite != kNoPass && e->depends < e->lastWrite;
}

int64_t dependsOfCarried() {
  int64_t first = kNoPass;
  for (int i = 0; i < entryCount; i++)
    if (dependsCarried(entries[i].buffer)) first = earlier(first, entries[i].depends);
  return first;
}

bool dependsOverflowed() { return overflowed; }

// Reload on save: the inotify watch of the data folder, the trial load in a child process,
// and the label on screen.
#include "player/watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "core/clock.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/paq.h"
#include "demo/font.h"
#include "demo/lyrics.h"
#include "demo/script.h"
#include "demo/startup.h"
#include "player/options.h"
#include "render/select_fillers.h"
#include "scene/meta.h"

namespace {
namespace fs = std::filesystem;
int watchFd = -1;
// A save is tried, and then played, from a copy of the data folder made when the trial starts:
// a file saved again while the trial or the reload reads it cannot change what they read, so
// the show takes exactly the bytes its trial checked. sourceFolder is the folder watched,
// copyRoot the private folder of the copies, activeCopy the copy the show reads ("" at first:
// the data folder itself), trialCopy the one the running trial reads.
std::string sourceFolder;
std::string copyRoot;
std::string activeCopy;
std::string trialCopy;
unsigned copiesMade = 0;
// The routine the fatal path ran before the watch put its own first: the quit message ends the
// show through that path, and the copies go with it.
TerminationRoutine earlierTermination = nullptr;
void stopOnTermination(int status) {
  watchStop();
  if (earlierTermination) earlierTermination(status);
}
// The trial running in a child (pid 0: none), the pipe its output comes through, the output's
// last part, and the names it tries.
pid_t trialPid = 0;
int trialPipe = -1;
std::string trialOutput;
std::string trialNames;
std::string trialEnding;  // how a trial that failed without a message of its own ended
// Changed names waiting for a trial, comma separated.
std::string pendingNames;
// The label: its text and how long it stays (frames of a --fps run, or system clock).
std::string labelText;
int labelFramesLeft = 0;
int32_t labelSince = 0;
bool labelOn = false;
bool labelShown = false;  // its two seconds count from the first frame shown with it
// What the show reads under each upper-case base name: a fingerprint of the plain file of that
// name, or of the archive member's stored bytes (a plain file takes precedence, as in the
// show). printsShown is that of the folder the show reads now.
using Fingerprints = std::map<std::string, uint64_t>;
Fingerprints printsShown;
constexpr size_t kOutputKept = 4096;
constexpr size_t kLabelLength = 120;

void addPending(const char* name) {
  std::string entry = name;
  // A name saved several times in a burst is named once.
  std::string list = ", " + pendingNames + ", ";
  if (list.find(", " + entry + ", ") != std::string::npos) return;
  if (!pendingNames.empty()) pendingNames += ", ";
  pendingNames += entry;
}

// Reads every event waiting on the watch; names of files the show reads are kept.
void readChanges() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = read(watchFd, buffer, sizeof buffer);
    if (n <= 0) return;  // EAGAIN: nothing more for now
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
      size_t size = sizeof(inotify_event) + e->len;
      if (at + static_cast<ssize_t>(size) > n) break;
      if (e->len > 0 && !(e->mask & IN_ISDIR)) {
        char name[NAME_MAX + 1];
        size_t length = strnlen(e->name, e->len);
        if (length > NAME_MAX) length = NAME_MAX;
        std::memcpy(name, e->name, length);
        name[length] = 0;
        // The archives are read by every show: a build that moves new ones in is a save.
        if (paqWasLookedUp(name) || !strcasecmp(name, "demo.paq") || !strcasecmp(name, "sound.paq")) addPending(name);
      }
      at += static_cast<ssize_t>(size);
    }
  }
}

void setLabel(const std::string& text) {
  labelText = text.size() > kLabelLength ? text.substr(0, kLabelLength - 3) + "..." : text;
  labelOn = true;
  int fps = playerOptions.fps;
  labelFramesLeft = fps > 0 ? 2 * fps : 0;
  labelShown = false;
}

[[noreturn]] void endTrial(int status) { _exit(status != 0 ? status : 1); }

// In the child: its output goes to the pipe, nothing of the parent's devices or windows is
// touched, and a fatal path ends the child alone.
[[noreturn]] void runTrial(int out) {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  if (watchFd >= 0) close(watchFd);
  dup2(out, 1);
  dup2(out, 2);
  logRedirect(out);
  devicesUp = 0;
  setFatalDeviceShutdown(nullptr);
  setMessageBoxHook(nullptr);
  setTerminationRoutine(endTrial);
  _exit(watchTrialLoad());
}

void removeCopy(std::string& copy) {
  std::error_code ec;
  if (!copy.empty()) fs::remove_all(copy, ec);
  copy.clear();
}

// Copies the data folder's ordinary files (hidden ones left out) into a new folder of copyRoot.
// Returns the folder, or "" after a message.
std::string copyDataFolder() {
  std::string copy = copyRoot + "/" + std::to_string(++copiesMade);
  std::error_code ec;
  fs::create_directory(copy, ec);
  for (fs::directory_iterator it(sourceFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code typeError;
    if (name.empty() || name[0] == '.' || !it->is_regular_file(typeError)) continue;
    fs::copy_file(it->path(), copy + "/" + name, fs::copy_options::overwrite_existing, ec);
    if (ec) break;
  }
  if (!ec) return copy;
  logText("watch: cannot copy the data folder for a trial: ");
  logLine(ec.message().c_str());
  std::fprintf(stderr, "lumivora: cannot copy %s for a trial: %s\n", sourceFolder.c_str(), ec.message().c_str());
  removeCopy(copy);
  return "";
}

uint64_t fnv1a(const char* data, size_t size, uint64_t hash = 14695981039346656037ull) {
  for (size_t i = 0; i < size; i++) hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
  return hash;
}

// The fingerprint of bytes [offset, offset + size) of a file (a range past its end counts as
// the bytes that are there, with the size asked for mixed in).
uint64_t fileRangePrint(std::ifstream& in, uint64_t offset, uint64_t size) {
  uint64_t hash = fnv1a(reinterpret_cast<const char*>(&size), sizeof size);
  char buffer[65536];
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  while (size > 0 && in) {
    size_t want = size < sizeof buffer ? static_cast<size_t>(size) : sizeof buffer;
    in.read(buffer, static_cast<std::streamsize>(want));
    size_t got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    hash = fnv1a(buffer, got, hash);
    size -= got;
  }
  return hash;
}

// Adds the members of the archive at path (the last entry of a name wins, as in the show).
void addArchivePrints(const std::string& path, Fingerprints& prints) {
  sbinfile file;
  if (file.openFile(path.c_str(), FO_READ_SEEKABLE) != 0) return;
  paqbinfile archive;
  std::ifstream in(path, std::ios::binary);
  if (!archive.setArchive(&file) || !in) return;
  std::map<std::string, uint64_t> members;
  for (uint32_t i = 0; i < archive.entryCount(); i++) {
    PaqEntry e = archive.entry(i);
    uint64_t hash = fileRangePrint(in, e.offset, e.storedSize);
    uint64_t header[2] = {e.flags, e.unpackedLength};
    members[e.name] = fnv1a(reinterpret_cast<const char*>(header), sizeof header, hash);
  }
  archive.closeArchive();
  // A name in both archives (the show asks each for its own members) counts both.
  for (const auto& [name, hash] : members) {
    auto [at, added] = prints.emplace(name, hash);
    if (!added) at->second = at->second * 31 + hash;
  }
}

// The fingerprints of what a show read from folder would read.
Fingerprints folderPrints(const std::string& folder) {
  Fingerprints prints;
  addArchivePrints(folder + "/demo.paq", prints);
  addArchivePrints(folder + "/sound.paq", prints);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code typeError;
    if (name.empty() || name[0] == '.' || !it->is_regular_file(typeError)) continue;
    if (!strcasecmp(name.c_str(), "demo.paq") || !strcasecmp(name.c_str(), "sound.paq")) continue;
    char base[256];
    paqBaseName(name.c_str(), base, sizeof base);
    std::ifstream in(it->path(), std::ios::binary);
    // A file that cannot be read now counts as changed.
    prints[base] = in ? fileRangePrint(in, 0, UINT64_MAX) : copiesMade;
  }
  return prints;
}

// The names whose content differs between two sets of fingerprints (added and removed ones too).
std::vector<std::string> changedNames(const Fingerprints& before, const Fingerprints& after) {
  std::vector<std::string> names;
  for (const auto& [name, hash] : after) {
    auto old = before.find(name);
    if (old == before.end() || old->second != hash) names.push_back(name);
  }
  for (const auto& [name, hash] : before)
    if (!after.count(name)) names.push_back(name);
  return names;
}

void startTrial() {
  int fds[2];
  trialCopy = copyDataFolder();
  if (trialCopy.empty()) {
    pendingNames.clear();
    return;
  }
  if (pipe2(fds, O_CLOEXEC) != 0) {
    removeCopy(trialCopy);
    return;
  }
  // The child writes through its own descriptors; the parent's output is unbuffered anyway.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    removeCopy(trialCopy);
    return;
  }
  if (pid == 0) {
    close(fds[0]);
    setPlainFileFolder(trialCopy.c_str());
    runTrial(fds[1]);
  }
  close(fds[1]);
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  trialPid = pid;
  trialPipe = fds[0];
  trialOutput.clear();
  trialNames = pendingNames;
  pendingNames.clear();
}

void drainTrialOutput() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(trialPipe, buffer, sizeof buffer);
    if (n <= 0) return;
    trialOutput.append(buffer, static_cast<size_t>(n));
    if (trialOutput.size() > 2 * kOutputKept) trialOutput.erase(0, trialOutput.size() - kOutputKept);
  }
}

// The last line the trial wrote: the loader's message.
std::string lastLine(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) end--;
    size_t begin = text.find_last_of("\r\n", end == 0 ? 0 : end - 1);
    begin = begin == std::string::npos || end == 0 ? 0 : begin + 1;
    if (end > begin) return text.substr(begin, end - begin);
    if (begin == 0) break;
    end = begin;
  }
  return "";
}

void closeTrial() {
  if (trialPipe >= 0) close(trialPipe);
  trialPipe = -1;
  trialPid = 0;
}

// The trial's result: 1 when it loaded, -1 when it failed, 0 while it runs.
int trialResult() {
  drainTrialOutput();
  int status = 0;
  pid_t pid = trialPid;
  pid_t done = waitpid(pid, &status, WNOHANG);
  if (done == 0) return 0;
  drainTrialOutput();
  closeTrial();
  if (done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;
  trialEnding = done == pid && WIFSIGNALED(status) ? "the trial load ended with signal " + std::to_string(WTERMSIG(status))
                                                        : "could not be loaded";
  return -1;
}
}  // namespace

int watchStart(const char* folder) {
  watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watchFd < 0 || inotify_add_watch(watchFd, folder, IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    std::fprintf(stderr, "lumivora: cannot watch %s: %s\n", folder, std::strerror(errno));
    if (watchFd >= 0) close(watchFd);
    watchFd = -1;
    return 0;
  }
  std::error_code ec;
  std::string base = fs::temp_directory_path(ec).string();
  std::string pattern = (ec || base.empty() ? std::string("/tmp") : base) + "/lumivora-watch-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "lumivora: cannot make a folder for the copies of %s: %s\n", folder, std::strerror(errno));
    close(watchFd);
    watchFd = -1;
    return 0;
  }
  copyRoot = pattern;
  sourceFolder = folder;
  printsShown = folderPrints(sourceFolder);
  earlierTermination = setTerminationRoutine(stopOnTermination);
  paqRecordLookups(1);
  return 1;
}

void watchStop() {
  if (trialPid > 0) {
    kill(trialPid, SIGKILL);
    waitpid(trialPid, nullptr, 0);
  }
  closeTrial();
  if (watchFd >= 0) close(watchFd);
  watchFd = -1;
  paqRecordLookups(0);
  std::error_code ec;
  if (!copyRoot.empty()) fs::remove_all(copyRoot, ec);
  copyRoot.clear();
  trialCopy.clear();
  activeCopy.clear();
  printsShown.clear();
}

int watchPoll(std::vector<std::string>* changed) {
  if (watchFd < 0) return 0;
  readChanges();
  if (trialPid > 0) {
    int result = trialResult();
    if (result > 0) {
      // The show goes on with the files the trial read; the copy it played before goes. What
      // changed is told by the fingerprints of the two folders' contents.
      Fingerprints prints = folderPrints(trialCopy);
      if (changed) *changed = changedNames(printsShown, prints);
      printsShown = std::move(prints);
      setPlainFileFolder(trialCopy.c_str());
      removeCopy(activeCopy);
      activeCopy = trialCopy;
      trialCopy.clear();
      logText("watch: reloading after a change of ");
      logLine(trialNames.c_str());
      setLabel("reloaded " + trialNames);
      return 1;
    }
    if (result < 0) {
      removeCopy(trialCopy);
      // A trial ended by a signal has no message of its own: its last line may be any.
      std::string message = trialEnding != "could not be loaded" ? trialEnding : lastLine(trialOutput);
      if (message.empty()) message = trialEnding;
      logText("watch: ");
      logText(trialNames.c_str());
      logText(" not taken, the show goes on as it was: ");
      logLine(message.c_str());
      std::fprintf(stderr, "lumivora: %s not taken: %s\n", trialNames.c_str(), message.c_str());
      setLabel(trialNames + ": " + message);
    }
  }
  if (trialPid == 0 && !pendingNames.empty()) startTrial();
  return 0;
}

void watchOverlay(uint32_t* frame, int width, int height) {
  if (!labelOn) return;
  // A reload catches up unseen first: the label's time starts with the first frame it is on.
  if (!labelShown) {
    labelShown = true;
    labelSince = systemClock();
  }
  if (playerOptions.fps > 0 ? labelFramesLeft-- <= 0 : clockElapsed(systemClock(), labelSince) > 2 * 65536) {
    labelOn = false;
    return;
  }
  FrameBuffer fb{frame, width, height};
  // A dark shadow keeps the white text readable on any picture.
  int y = height - 12;
  drawText(fb, 5, y + 1, labelText.c_str(), 0x000000, &demoFont);
  drawText(fb, 4, y, labelText.c_str(), 0xffffff, &demoFont);
}

int watchTrialLoad() {
  // The archive's file is opened again: the parent's descriptor shares its file position.
  std::string path = std::string(plainFileFolder()) + "/demo.paq";
  // A show of plain files has no archive; one that is there but cannot be read ends the trial
  // with the archive's own message.
  bool haveArchive = demoArchiveFile.openFile(path.c_str(), FO_READ_SEEKABLE) == 0;
  if (!demoArchive.setArchive(&demoArchiveFile) && haveArchive) return 1;
  releaseScriptTables();
  if (!parseScript()) return 1;
  convertEventTimes();
  releaseLyrics();
  loadLyrics(&demoArchive, "lyrics.txt", 100, 75);
  for (MetaSlot& meta : metaTable) meta.loaded = 0;
  bool tried[META_SLOT_COUNT] = {};
  for (int i = 0; i < eventCount; i++) {
    const ScriptEvent& e = eventTable[i];
    if (e.kind != EV_LOADMETA || e.meta() < 0 || e.meta() >= META_SLOT_COUNT || tried[e.meta()]) continue;
    tried[e.meta()] = true;
    MetaSlot& meta = metaTable[e.meta()];
    // The loader's own message is the trial's last line.
    if (!loadMeta(&demoArchive, sceneTable, sceneCount, &meta, selectFillers)) return 1;
    freeMeta(&demoArchive, sceneTable, sceneCount, &meta);
  }
  return 0;
}

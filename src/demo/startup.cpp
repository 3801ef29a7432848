/*
 * Starts, reloads and shuts down the demo's content. exepre checks for MMX, opens the demo and
 * sound archives from the data folder, parses the script, loads the built-in font, converts event
 * times, builds engine tables and the lyric list, then asks for a 512 by 384 screen with setup
 * shown. reloadShowContent releases the lyrics and script tables, reopens both archives and parses
 * again. The archive objects are globals that later loading reads through, and shutdownDemo
 * releases them with the font, engine tables, lyrics and script tables.
 */
#include "demo/startup.h"

#include <string>

#include "core/engine_tables.h"
#include "core/log.h"
#include "demo/font.h"
#include "demo/lyrics.h"
#include "demo/script.h"
#include "platform/cpu.h"

sbinfile demoArchiveFile;
paqbinfile demoArchive;
sbinfile soundArchiveFile;
paqbinfile soundArchive;

namespace {
const char* const noMmxText =
    "Error: Your CPU is not capable of the Pentium MMX instruction set.\r\n"
    "  Since this instruction set is widely used nowadays and nearly everyone's\r\n"
    "  got a computer that supports the MMX instructions we decided to make\r\n"
    "  our demo 'MMX-only', because it gives us more advantages and more speed\r\n"
    "  in our codes. So we're very sorry, but there's surely someone in your\r\n"
    "  neighbourhood who has got an MMX computer. Ask him to run the demo\r\n"
    "  on his computer or buy a new one 'coz most games won't run on your's\r\n"
    "  any more, either :)\r\n\n";

// Archives live in the data folder (the working directory unless a tool or option sets one).
void openArchive(sbinfile& file, paqbinfile& archive, const char* name) {
  std::string path = std::string(plainFileFolder()) + "/" + name;
  // The archive reads through file, so both are globals that outlive every read.
  file.openFile(path.c_str(), FO_READ_SEEKABLE);
  archive.setArchive(&file);
}

std::set<std::string> lyricNames;
std::set<std::string> metaNames[META_SLOT_COUNT];

bool loadDemoFont() {
  mbinfile stream;
  stream.openBlock(const_cast<uint8_t*>(builtinFontImage()), FONT_IMAGE_SIZE, 0);
  int ok = loadFont(&stream, &demoFont);
  if (!ok) consoleText("could not load font\r\n");
  stream.close();
  return ok != 0;
}
}  // namespace

int exepre(ZynSettings* settings) {
  consoleText("\r\n");
  consoleText("Lumivora ");
  consoleText("(Windows)\r\n\n");
  if (!processorHasMmx()) {
    consoleText(noMmxText);
    return 0;
  }
  consoleText("initializing softwarerendering engine...\r\n");
  openArchive(demoArchiveFile, demoArchive, "demo.paq");
  openArchive(soundArchiveFile, soundArchive, "sound.paq");
  if (!parseScript()) return 0;
  logLine("exepre: initializing softwarerendering engine...");
  if (!loadDemoFont()) return 0;
  // Runs once per successful parse: the parse leaves times in script units, and a second call
  // would scale them again.
  convertEventTimes();
  initEngineTables();
  loadLyricList();
  settings->showSetup = 1;
  settings->width = 512;
  settings->height = 384;
  return 1;
}

void reopenArchives() {
  // Each archive is closed before the file it reads through.
  demoArchive.closeArchive();
  soundArchive.closeArchive();
  demoArchiveFile.close();
  soundArchiveFile.close();
  openArchive(demoArchiveFile, demoArchive, "demo.paq");
  openArchive(soundArchiveFile, soundArchive, "sound.paq");
}

int reloadShowContent() {
  releaseLyrics();
  releaseScriptTables();
  // The archives are opened again from the data folder: a reload reads the files its trial
  // checked, archives included.
  reopenArchives();
  if (!parseScript()) return 0;
  convertEventTimes();
  loadLyricList();
  return 1;
}

std::set<std::string>& lyricReads() { return lyricNames; }

// meta must be 0 to META_SLOT_COUNT - 1; it is not checked.
std::set<std::string>& metaReads(int meta) { return metaNames[meta]; }

void loadLyricList() {
  lyricNames.clear();
  // lyricNames is cleared first and nullptr is passed after loadLyrics, so only this load's
  // lookups can reach the set.
  paqCollectLookups(&lyricNames);
  loadLyrics(&demoArchive, "lyrics.txt", 100.0f, 75.0f);
  paqCollectLookups(nullptr);
}

void reopenDemoArchive() {
  demoArchive.closeArchive();
  demoArchiveFile.close();
  openArchive(demoArchiveFile, demoArchive, "demo.paq");
}

void shutdownDemo() {
  releaseLyrics();
  releaseEngineTables();
  releaseFont(&demoFont);
  demoArchive.closeArchive();
  soundArchive.closeArchive();
  demoArchiveFile.close();
  soundArchiveFile.close();
  releaseScriptTables();
}

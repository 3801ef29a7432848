// playtune: plays one tune through a player device for a number of seconds, as the show
// does, for tests and for listening. With SDL_AUDIODRIVER=disk the SDL device writes the raw
// PCM it plays to SDL_DISKAUDIOFILE; the virtual device can write a WAV file instead.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/paq.h"
#include "sound/driver_virtual.h"
#include "sound/music.h"
#include "sound/player.h"
#include "sound/wav_writer.h"

namespace {
// Printed on standard output for --help and on standard error for any other parse failure.
const char usage[] =
    "usage: playtune [options] NAME\n"
    "  NAME               a member of the archive, or without --archive an MP3 file\n"
    "  --archive PATH     read NAME from this KPAQ archive (e.g. sound.paq)\n"
    "  --device D         auto (probe as the show does), 0, 1, 2 (null device) or virtual\n"
    "  --seconds S        play for S seconds (default 5)\n"
    "  --fps N            virtual device: advance the time in steps of 1/N s (default 60)\n"
    "  --wav PATH         virtual device: write what it plays to a WAV file\n";

struct Options {
  const char* archive = nullptr;
  const char* device = "auto";
  double seconds = 5;
  int fps = 60;
  const char* wav = nullptr;
  const char* name = nullptr;
};

int parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option needing a value is matched only when one follows. "--fps" as the last argument
    // falls through to the "-" test and is a usage error.
    bool hasValue = i + 1 < argc;
    if (a == "--archive" && hasValue) o.archive = argv[++i];
    else if (a == "--device" && hasValue) o.device = argv[++i];
    else if (a == "--seconds" && hasValue) o.seconds = std::atof(argv[++i]);
    else if (a == "--fps" && hasValue) o.fps = std::atoi(argv[++i]);
    else if (a == "--wav" && hasValue) o.wav = argv[++i];
    else if (a == "--help") return 0;
    else if (a.size() > 1 && a[0] == '-') return -1;
    else if (!o.name) o.name = argv[i];
    else return -1;
  }
  // atof and atoi give 0 for non-numbers. So "--fps x" fails the range check, while "--seconds x"
  // passes and plays for 0 seconds.
  if (!o.name || o.seconds < 0 || o.fps < 1 || o.fps > 10000) return -1;
  return 1;
}

// Brings up the chosen device as start-up does. Returns its driver, or null.
const PlayerDriver* openDevice(const char* which) {
  // The virtual device has no slot in playerDevices, so it gets its own entry. Being static, it
  // stays alive for the whole run, as those entries do.
  static PlayerDevice virtualEntry = {"Virtual Device", &virtualPlayerDriver, nullptr, 0, 0};
  PlayerDevice* entry = nullptr;
  if (std::strcmp(which, "virtual") == 0) {
    entry = &virtualEntry;
    virtualPlayerDriver.probeDevice(entry);
  } else {
    // Probing runs even when a number is given, and the number then overrides its choice. With
    // "auto", a negative result means no device was found.
    int chosen = probePlayerDevices(nullptr);
    if (std::strcmp(which, "auto") != 0) {
      char* end = nullptr;
      long index = std::strtol(which, &end, 10);
      // The whole string must be a number in 0 .. PLAYER_DEVICE_COUNT - 1, so "1x" or "-1" gives
      // null.
      if (*end || index < 0 || index >= PLAYER_DEVICE_COUNT) return nullptr;
      chosen = static_cast<int>(index);
    }
    if (chosen < 0) return nullptr;
    entry = &playerDevices[chosen];
  }
  logText("zynInit: initialising ");
  logText(entry->driver->name);
  logLine(" player device.");
  if (!entry->driver->initDevice(entry)) return nullptr;
  return entry->driver;
}

// On success *tune points at plain or at archive, both owned by the caller, and main closes the
// tune through that pointer.
int openTune(const Options& o, sbinfile& archiveFile, paqbinfile& archive, sbinfile& plain, binfile** tune) {
  if (!o.archive) {
    if (plain.openFile(o.name, FO_READ_SEEKABLE) != 0) return 0;
    *tune = &plain;
    return 1;
  }
  if (archiveFile.openFile(o.archive, FO_READ_SEEKABLE) != 0 || !archive.setArchive(&archiveFile)) return 0;
  if (archive.openMember(o.name) != 0) return 0;
  *tune = &archive;
  return 1;
}

// Play time is 16.16 fixed point: 98304 prints as 1.500 s.
void report(int32_t time) { std::printf("play time %.3f s\n", time / 65536.0); }

void playVirtual(const Options& o) {
  // The step is truncated: 60 fps gives 1092 per step. steps is truncated too, so 2.5 s at 60 fps
  // gives 150 steps, with a report after every 60th.
  int32_t step = 65536 / o.fps;
  long steps = static_cast<long>(o.seconds * o.fps);
  for (long i = 0; i < steps; ++i) {
    virtualAdvance(step);
    if ((i + 1) % o.fps == 0) report(player.getPlayTime());
  }
}

// Wall-clock play: the loop polls every 10 ms and reports once per elapsed second until the
// requested time has passed.
void playRealTime(const Options& o) {
  auto start = std::chrono::steady_clock::now();
  auto end = start + std::chrono::milliseconds(static_cast<long>(o.seconds * 1000));
  auto next = start + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::chrono::steady_clock::now() >= next) {
      report(player.getPlayTime());
      next += std::chrono::seconds(1);
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  Options o;
  int parsed = parse(argc, argv, o);
  if (parsed <= 0) {
    std::fputs(usage, parsed == 0 ? stdout : stderr);
    return parsed == 0 ? 0 : 2;
  }
  logOpenToStderr();
  bool isVirtual = std::strcmp(o.device, "virtual") == 0;
  const PlayerDriver* driver = openDevice(o.device);
  if (!driver) {
    std::fprintf(stderr, "playtune: no player device\n");
    logClose();
    return 3;
  }
  player.setFormat(44100, SAMPLE_STEREO | SAMPLE_16BIT | SAMPLE_SIGNED);
  sbinfile archiveFile, plain;
  paqbinfile archive;
  binfile* tune = nullptr;
  WavWriter wav;
  int status = 0;
  if (!openTune(o, archiveFile, archive, plain, &tune) || !startTune(tune, 4096)) {
    std::fprintf(stderr, "playtune: could not load/play tune %s\n", o.name);
    status = 1;
  } else {
    std::printf("playing %s at %d Hz, %s, %s\n", o.name, player.rate, (player.format & SAMPLE_16BIT) ? "16 bits" : "8 bits",
                (player.format & SAMPLE_STEREO) ? "stereo" : "mono");
    if (isVirtual && o.wav) {
      // Capture is attached only to the virtual device. If the WAV cannot be opened, the tune
      // still plays with a warning.
      if (wav.open(o.wav, player.rate, player.format) == 0) virtualSetCapture(WavWriter::sink, &wav);
      else std::fprintf(stderr, "playtune: cannot write %s\n", o.wav);
    }
    if (isVirtual) playVirtual(o);
    else playRealTime(o);
    stopTune();
    // The capture sink is detached after stopping and before wav.close(), so the driver is not
    // left pointing at a closed writer.
    virtualSetCapture(nullptr, nullptr);
    if (wav.close() != 0) status = 4;
  }
  // tune is set once openTune succeeds, so a file that opened but failed in startTune is closed
  // here too.
  if (tune) tune->close();
  driver->closeDevice();
  logClose();
  return status;
}

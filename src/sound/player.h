// Sound output: the table of player devices, the driver records, the one player state that
// the selected driver fills in, and the output thread that keeps the ring full.
#pragma once
#include <cstdint>

// SampleFormat bits.
enum SampleFormat : int {
  SAMPLE_STEREO = 1,  // two interleaved channels, left first; otherwise one
  SAMPLE_16BIT = 2,   // 16-bit little-endian samples; otherwise 8-bit
  SAMPLE_SIGNED = 4   // signed samples; otherwise unsigned (silence 0x80 or 0x8000)
};

// A sample frame is 1 << frameShift bytes: 1, 2 or 4.
inline int frameShift(int format) { return (format & SAMPLE_STEREO) + ((format & SAMPLE_16BIT) >> 1); }

// Silence of a format, four bytes at a time: 0 for signed samples, 0x80008000 for unsigned
// 16-bit, 0x80808080 for unsigned 8-bit.
uint32_t silencePattern(int format);
// Fills length bytes with the format's silence.
void fillSilence(void* ring, int length, int format);

struct PlayerDevice;

// A driver record: a name and three operations. The mixer stage uses the same shape.
struct PlayerDriver {
  const char* name;
  // 1 when the device can be used; leaves nothing open. Records the driver and the channel
  // count in the entry.
  int (*probeDevice)(PlayerDevice* entry);
  // 1 on success, with setFormat, openBuffer and closeBuffer installed; 0 on failure.
  int (*initDevice)(PlayerDevice* entry);
  // Releases what initDevice took; afterwards openBuffer is absent.
  void (*closeDevice)();
};

struct PlayerDevice {
  const char* name;
  const PlayerDriver* driver;  // set by a successful probe
  void* window;                // the main window (not needed by the drivers of this build)
  int writePrimary;            // the SDL driver: take the device's own channel count and width
  int channels;                // the largest channel count the device offers (set by the probe)
};

constexpr int PLAYER_DEVICE_COUNT = 3;
constexpr int NULL_PLAYER_DEVICE = 2;

// 0 "SDL audio device", 1 "SDL audio device (converted)", 2 "Null Device".
extern PlayerDevice playerDevices[PLAYER_DEVICE_COUNT];

extern const PlayerDriver sdlPlayerDriver;
extern const PlayerDriver clockPlayerDriver;

// The player state, filled in by the driver of the selected device.
struct PlayerState {
  // Installed by initDevice.
  // Clamps the rate, picks the format the device can play and stores both below.
  void (*setFormat)(int rate, int requestedFormat);
  // Creates the ring of about *length bytes (the final length is written back), fills it
  // with silence and starts playback round it. 1 on success.
  int (*openBuffer)(void** ring, int* length);
  void (*closeBuffer)();
  // Installed by openBuffer.
  int (*getPlayPosition)();  // bytes, 0 .. length - 1
  void (*commitWrite)(int writePosition);
  int32_t (*getPlayTime)();  // 1/65536 second, minus one ring right after openBuffer

  int rate;    // actual sample rate in Hz
  int format;  // actual SampleFormat
  void* ring;
  int ringBytes;
  int ringFrames;
  // Set by a driver whose time is advanced by the caller: the poll function then runs on the
  // caller's thread in step with the time, and pollInit starts no thread.
  int pollOnCaller;
};

extern PlayerState player;

// Fills the three entries with their drivers, the window and the write-primary flags 1, 0, 0,
// then probes them in the order 2, 1, 0 with the start-up log lines. Every success becomes
// the choice, so the last one wins. Returns the chosen index, or -1.
int probePlayerDevices(void* window);

// Opens the ring for bufferTime (1/65536 s) of sound at the actual rate and format.
int plrOpenPlayer(void** ringOut, int* framesOut, int32_t bufferTime);
void plrClosePlayer();

// Starts the output thread, which calls pollFunction every 2 ms. Returns 1.
int pollInit(void (*pollFunction)());
// Stops the output thread, waiting at most 1000 ms for its answer.
void pollClose();
// For drivers with pollOnCaller: runs the installed poll function once on this thread.
void pollOnCallerThread();

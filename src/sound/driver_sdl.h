// Pieces of the SDL player driver that its users reach without SDL itself.
#pragma once
#include <cstdint>

// The SampleFormat the SDL driver plays for a request. In the device's own mode (the
// write-primary entry) the channel count and sample width are the device's: mono for a device
// with one channel, 8-bit for a device whose samples are 8 bits wide. The other entry plays
// what was asked for and lets SDL convert. Samples are signed at 16 bits and unsigned at 8.
int sdlChooseFormat(int requestedFormat, int deviceMode, int deviceChannels, int deviceBits);

// Frames per SDL callback for a ring of ringFrames: a power of two of at most a quarter of
// the ring, between 32 and 1024.
int sdlCallbackFrames(int ringFrames);

// Called from the event loop when SDL reports an output device removed: when it is the device
// of the open ring, the play time follows the system clock from then on.
void sdlAudioDeviceRemoved(uint32_t deviceId);

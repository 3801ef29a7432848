// Capture of a deterministic run: every presented frame and the audio the virtual device plays.
// A folder receives frame_NNNNNN.png files and audio.wav; a .mp4 or .mkv file is encoded by
// ffmpeg with the music. A progress line goes to standard error.
#pragma once
#include <cstdint>

// Returns 1, or 0 with a message on standard error (ffmpeg missing, folder not creatable).
int captureOpen(const char* path, int fps);
// The frame sink of the video output.
void captureFrame(const uint32_t* frame, int width, int height, void* user);
// Starts the audio track: what the virtual device plays from now on goes to audio.wav (or into
// the video file) at 44100 Hz stereo 16-bit, converted from each tune's own format, with
// silence where no tune plays. The arguments (the device's format at start-up) are not needed.
// Returns 1, or 0 with a message.
int captureStartAudio(int rate, int format);
// Finishes the files (muxes the video). Returns 1, or 0 when encoding failed. Safe to call twice.
int captureClose();
// True when path names a video file (.mp4 or .mkv) rather than a folder.
bool captureIsVideoFile(const char* path);

// Capture of a deterministic run: every presented frame and the audio the virtual device plays.
// A folder receives frame_NNNNNN.png files and audio.wav; a .mp4 or .mkv file is encoded by
// ffmpeg with the music. A progress line goes to standard error.
//
// The audio track follows the frames: frame k covers the track from k x 44100 / fps (rounded
// down) on. Each tune's first sample sits at the frame whose clock is the tune's 0, and from
// there the track is what the device plays, converted, sample for sample; the silence a new
// ring plays before the tune's 0 (the time the show waits for a tune to start) has no frame
// and is left out. Where no tune plays the track is silent.
#pragma once
#include <cstdint>

// The exit status of a run whose capture could not be written.
constexpr int CAPTURE_FAILED_STATUS = 8;

// Returns 1, or 0 with a message on standard error naming the path and the reason (ffmpeg
// missing, folder or file not creatable).
int captureOpen(const char* path, int fps);
// A capture of a show started at frame `first` of the show (--start): the frames before it are
// run through (captureSkipFrame) but not written, and the audio track leaves out what comes
// before the time of that frame, so that both equal a full capture's from that frame on.
// Call after captureOpen and before the show.
void captureSetStart(int64_t first);
// A frame of the show that the capture leaves out (one before the start frame): counted on the
// capture's time axis, the track kept in step with it.
void captureSkipFrame();
// The frame sink of the video output. A frame or a sound that cannot be written is reported
// once and posts the quit message, so that the show ends and the devices close in order.
void captureFrame(const uint32_t* frame, int width, int height, void* user);
// Connects the audio track to the virtual device. Returns 1, or 0 when no capture is open.
int captureStartAudio();
// Finishes the files (muxes the video). Returns 1, or 0 when anything of the capture failed
// (reported on standard error). Safe to call twice.
int captureClose();
// True when path names a video file (.mp4 or .mkv) rather than a folder.
bool captureIsVideoFile(const char* path);

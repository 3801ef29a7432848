// Capture of a deterministic run: every presented frame and the audio the virtual device plays.
// A folder receives frame_NNNNNN.png files and audio.wav; a .wav file receives the track alone
// (what a folder's audio.wav holds); a .mp4 or .mkv file is encoded by
// ffmpeg with the music (H.264 in yuv420p with AAC sound; an .mp4 has its index at the front,
// so that a browser plays it while it loads). A progress line goes to standard error, with the
// time left when the length of the run is known.
//
// The audio track follows the frames: frame k covers the track from k x 44100 / fps (rounded
// down) on. Each tune's first sample sits at the frame whose clock is the tune's 0, and from
// there the track is what the device plays, converted, sample for sample; the silence a new
// ring plays before the tune's 0 (the time the show waits for a tune to start) has no frame
// and is left out. Where no tune plays the track is silent.
#pragma once
#include <cstdint>
#include <string>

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
// While on (the show catches up unseen after a jump of the keys), what the device plays is not
// taken into the track and no frame is counted; when it ends, the track goes on from the next
// frame's time with what the device plays from then on.
void captureHoldAudio(int on);
// The frame sink of the video output. A frame or a sound that cannot be written is reported
// once and posts the quit message, so that the show ends and the devices close in order.
void captureFrame(const uint32_t* frame, int width, int height, void* user);
// The frame of a video file: the picture is scaled to fit it (as fitPicture places it, sides
// rounded down to even numbers) with black bars. 0 x 0 (the default) keeps the picture's size.
void captureSetFrameSize(int width, int height);
// The frames the run is expected to write, for the time left on the progress line (-1 when
// not known: the line then shows no time left).
void captureSetExpectedFrames(int64_t frames);
// The arguments of the video filter that places a picture in the frame, e.g.
// "scale=1440:1080,pad=1920:1080:240:0"; empty when the frame is the picture's own size.
std::string captureFrameFilter(int pictureWidth, int pictureHeight, int frameWidth, int frameHeight);
// Formats seconds as the progress line's time left: "m:ss", or "h:mm:ss" from an hour on.
std::string formatTimeLeft(double seconds);
// Connects the audio track to the virtual device, and from then on SIGINT and SIGTERM end
// the show (the quit message) with the capture finished. Returns 1, or 0 when no capture is open.
int captureStartAudio();
// The signal (SIGINT or SIGTERM) that interrupted the capture, or 0. The player then exits
// with 128 + the signal once the capture is finished.
int captureInterruptSignal();
// Finishes the files (muxes the video). Returns 1, or 0 when anything of the capture failed
// (reported on standard error). Safe to call twice.
int captureClose();
// True when path names a video file (.mp4 or .mkv) rather than a folder.
bool captureIsVideoFile(const char* path);
// True when path names a sound file (.wav): the capture's track alone, as a folder's audio.wav.
bool captureIsSoundFile(const char* path);
// True when path ends in the extension of a file kind the capture does not write (.avi, .mp3,
// .png and the like): refused, rather than made a folder of that name.
bool captureNameIsRefused(const char* path);

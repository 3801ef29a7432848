// The renderer's drawing threads: started with the renderer and stopped with it, and shared by
// the screen work around it (transitions, lyrics, display conversion). A job runs on
// every participant at once, the calling thread being participant 0, and poolRun returns when
// all have finished. Each participant starts the job with the caller's floating-point rounding
// and SSE control word, so the renderer's round-up conversions give the same bits everywhere.
#pragma once

#include <cstdint>

constexpr int kMaxRenderThreads = 64;

using PoolJob = void (*)(void* arg, int participant, int participants);

// Threads the next rendererStart uses, 1 to kMaxRenderThreads; 0 (the default) means the
// machine's core count.
void setRenderThreads(int threads);
int requestedRenderThreads();

// Starts threads - 1 threads (none for 1). Returns the participant count: when the system
// refuses a thread (a memory limit), half of those it made, leaving their room to the show's
// memory, with one note in the log and on standard error.
int poolStart(int threads);
void poolStop();
// Participants of the running pool (1 when none is started).
int poolParticipants();
// Runs job on every participant and waits for all of them. Called from one thread only (the
// renderer's), never from inside a job.
void poolRun(PoolJob job, void* arg);

// Items [0, count) taken by the participants in pieces of grain neighbouring items, piece after
// piece, until none is left: job(arg, first, last) for each piece. A participant that starts
// late or meets heavier items takes fewer pieces. Every item must be independent of the
// others, so the result equals one call over all items, however the pieces fall (which is
// what runs without other participants).
using BandJob = void (*)(void* arg, int first, int last);
void poolShare(int count, int grain, BandJob job, void* arg);

// The same in contiguous bands, a few per participant. Work of fewer than kMinSharedPixels
// pixels (pixels is the whole job's) runs on the calling thread alone: waking the threads
// costs more than it saves.
constexpr int64_t kMinSharedPixels = 65536;
void poolBands(int count, int64_t pixels, BandJob job, void* arg);

// The renderer's drawing threads: started with the renderer and stopped with it. A job runs on
// every participant at once, the calling thread being participant 0, and poolRun returns when
// all have finished. Each participant starts the job with the caller's floating-point rounding
// and SSE control word, so the renderer's round-up conversions give the same bits everywhere.
#pragma once

constexpr int kMaxRenderThreads = 64;

using PoolJob = void (*)(void* arg, int participant, int participants);

// Threads the next rendererStart uses, 1 to kMaxRenderThreads; 0 (the default) means the
// machine's core count.
void setRenderThreads(int threads);
int requestedRenderThreads();

// Starts threads - 1 threads (none for 1). Returns the participant count.
int poolStart(int threads);
void poolStop();
// Participants of the running pool (1 when none is started).
int poolParticipants();
// Runs job on every participant and waits for all of them. Called from one thread only (the
// renderer's), never from inside a job.
void poolRun(PoolJob job, void* arg);

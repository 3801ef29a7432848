// What the renderer's pixel buffers depend on while a show catches up with a later start.
//
// A frame run unseen (renderContext.pixelsOff) moves every state of the show on but leaves the
// pixel work out. Its pixels matter only where a later frame still shows them: a scene that
// clears its target and depth draws a picture of its own pass alone; one that does not, a fade,
// a cross fade, a map drawn by a scene that keeps its map, or a projector's spot table keep what
// was there. For each buffer (the frame, the transition buffer, the depth buffers, the maps,
// the spot tables) this account keeps the earliest pass whose pixel work its content depends
// on, so the catch-up knows from which pass it must draw for the start frame and every frame
// after it to be those of a run that drew every frame. Passes are numbered by the caller
// (dependsSetPass); a buffer never written depends on no pass (kNoPass).
#pragma once
#include <cstdint>

constexpr int64_t kNoPass = INT64_MAX;

// Starts an account: every buffer as at the start, passes counted from here on; on 0 the
// account is off and the notes below do nothing.
void dependsStart(int on);
// The pass the following notes belong to.
void dependsSetPass(int64_t pass);
// Pixel work of the pass into out: whole when it writes every pixel of out without reading it
// (a clear), reading the given buffers (null entries are skipped). Work that the pass always
// does (also unseen) passes passWork 0: its result depends on what it reads alone.
void dependsWrite(const void* out, bool whole, const void* const* reads, int readCount, bool passWork = true);
// The earliest pass the buffer depends on (kNoPass: none).
int64_t dependsOf(const void* buffer);
// Whether the buffer still holds pixels of earlier passes than its last write (it was not
// written whole): a frame after the start that reads it reads those.
bool dependsCarried(const void* buffer);
// The earliest pass any carried buffer depends on (kNoPass: none).
int64_t dependsOfCarried();
// Whether the account lost track (more buffers than it holds): the catch-up must draw every pass.
bool dependsOverflowed();

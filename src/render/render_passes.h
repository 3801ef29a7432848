// Connects the map, landscape and light-effect passes to the frame pipeline's steps.
#pragma once

// Sets the pipeline's pass hooks that have an implementation; called by rendererStart.
void installRenderPasses();

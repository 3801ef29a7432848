// The scalar build's SSE intrinsics live with the SSE2 ones.
#pragma once
#include "emmintrin.h"

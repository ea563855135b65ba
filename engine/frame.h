// A whole frame of the back buffer: clear, set-up, span filling, the shading (when on, see
// engine/shading.h), the copy out and the white fill, in one dispatch of the worker pool when
// there are several threads (two with the shading: the frame drawn whole, then shaded, copied
// and whitened by bands).
#pragma once

#include "engine/parallel.h"
#include "platform/graphics.h"

#include <cstdint>

namespace engine {

// Receives image rows [Top, Bottom) of the finished frame (rows counted from the top, as the
// bitmap stores them); the rows are whitened once it returns.
using TPresentRows = TWorkRef<void(const TBitmap& Image, int32_t Top, int32_t Bottom)>;

// ClearBackBuffer, DrawPolys(First, Count), FillSpans and ReleaseBackPixels, with the same
// pixels, depths, polygon numbers, spans, PixelCount and PolyCount as those steps one after the
// other; with several threads in one dispatch, as below.
void DrawFrame(int32_t First, int32_t Count);
// The same, then every row of
// the image to Present and the white fill, with the same pixels, depths, polygon numbers,
// spans, PixelCount and PolyCount as those steps one after the other. Each thread clears its
// band, sets up polygons as they come, meets the others once, then takes chunks of rows to
// store, fill, present and whiten: with several threads Present is then called on any of
// them, for bands that together cover the image once, in no fixed order (on one thread, band after
// band from the bottom row up). The bitmap's
// OnChange is raised once, on the calling thread, after the white fill.
void DrawFrame(int32_t First, int32_t Count, TPresentRows Present);

// Seconds that each step of the frames drawn with it took, added up.
struct TFramePhases {
    double Clear = 0, SetUp = 0, Fill = 0, Shade = 0, Copy = 0, White = 0;
    // When set, read with the clock at every step's end, and what it advanced added up per step
    // as above (clear, set-up, fill, shade, copy, white): an instruction counter, say.
    uint64_t (*Counter)() = nullptr;
    uint64_t Counted[6] = {};
};
// The same frame as the one above, with its steps one after the other (clear, set-up, span
// filling and release, the shading when on, the copy out to Present, the white fill), each
// split by rows on the worker pool and timed alone, its time added to Phases: Present gets
// bands of rows, from any thread. For finding where a frame's time goes; the frame above
// runs the steps together and reads no clock.
void DrawFrame(int32_t First, int32_t Count, TPresentRows Present, TFramePhases& Phases);

} // namespace engine

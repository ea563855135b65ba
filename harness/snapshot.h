// The back buffer as the rasterizer leaves it, and what "the same to the bit" means for two of
// them. Part of the differential harness (see CMakeLists.txt); not installed.
#pragma once

#include "engine/backbuffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine::harness {

// Everything the rasterizer leaves in the back buffer: the bitmap's bytes, the depths and
// polygon numbers, every row's spans and edge-point count (rows in the engine's order, row 0 at
// the bottom), PixelCount, PolyCount and CurTex.
struct TBackSnapshot {
    int32_t Width = 0, Height = 0, PixelBytes = 0, RowBytes = 0;  // the bitmap's
    int32_t Columns = 0;                                         // of the depth and polygon-number rows
    std::vector<uint8_t> Image;  // Height rows of RowBytes, row 0 first
    std::vector<float> Depths;
    std::vector<int32_t> Numbers;
    std::vector<std::vector<TSpan>> Spans;
    std::vector<int32_t> LineFill;
    int32_t Pixels = 0, Polys = 0, Texture = 0;
};

// The back buffer now.
TBackSnapshot SnapshotBackBuffer();

// What differs between Got and Expected, to the bit (floats and spans compared as bytes), or
// nothing: each part that differs, and for pixels, depths and polygon numbers the runs of
// differing pixels (row, first and last column of each).
std::string CompareBackBuffers(const TBackSnapshot& Got, const TBackSnapshot& Expected);

} // namespace engine::harness

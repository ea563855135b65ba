// Spans for the differential harness: made by hand or at random, and filled by the plain kernel
// and then by every other kernel that runs here. Part of the differential harness; not installed.
#pragma once

#include "engine/backbuffer.h"
#include "engine/raster.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace engine::harness {

// A span with the given ends, texture and polygon number.
TSpan MakeSpan(int32_t X0, int32_t X1, float Z0, float Z1, float U0, float U1, float V0, float V1, int32_t Tex,
               int32_t PolyNo = 0);

// A row of 0 to 5 random spans, polygon numbers 0, 1, ... in order: ends within 400 pixels of
// column 0 (one span in four within 3000), depths in [0.0005, 0.2] (one end in nine at 0, one
// span in seven of constant depth), U/W and V/W within 0.3 (one span in five with U/W ending
// near 0, for values over many binades), any of the four standard textures.
std::vector<TSpan> RandomRow(std::mt19937& Random);

// A depth stored in the back buffer before the spans are filled.
struct TStoredDepth {
    int32_t Column, Row;
    float Depth;
};

// Count random stored depths over a Width x Height image: most within [0, 0.2], one in seven -1
// (where a pixel of depth 0 or less can pass and keeps the coordinates of the pixel before it).
std::vector<TStoredDepth> RandomStoredDepths(std::mt19937& Random, int32_t Width, int32_t Height, int32_t Count);

// Fills Rows (one per row of the back buffer from row 0, over the stored depths Stored) by the
// plain kernel, then by every other kernel that runs here on each of the thread counts Threads:
// what differs from the plain kernel's back buffer, kernel by kernel, or nothing. Leaves the
// engine on one thread and the kernel as it was.
std::string CompareKernels(const std::vector<std::vector<TSpan>>& Rows, const std::vector<TStoredDepth>& Stored,
                           const std::vector<int32_t>& Threads = {1});

} // namespace engine::harness

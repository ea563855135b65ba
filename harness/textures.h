// Textures for the differential harness: the standard set, textures of a given pattern, and
// the same textures at other depths. Part of the differential harness; not installed.
#pragma once

#include "platform/graphics.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace engine::harness {

// Adds a W x H texture through the store's AddTexture, texel (X, Y) (row 0 at the top) of
// colour Colour(X, Y); with TopDown its rows are then laid out top row first. Returns its index.
int32_t AddPatternTexture(int32_t W, int32_t H, const std::function<TColor(int32_t X, int32_t Y)>& Colour, bool TopDown = false);

// The colour of texel (X, Y) of the standard textures.
TColor StandardTexel(int32_t X, int32_t Y);

// Adds the standard set, textures 0 to 3 after any already stored: 5 x 4 (ties at quarter
// coordinates), 256 x 256, 1 x 2 and 33 x 7, the second and fourth laid out top row first.
void AddStandardTextures();

// The texture depths the rasterizer is held to, in bits per pixel: 32 as made, then 24 (the
// same colours), 16 (5-6-5) and 8 (the default palette).
const std::vector<int32_t>& TextureDepths();

// Replaces every stored texture by a copy of Depth bits per pixel with the same size and row
// order, each texel written through TQuickPixels from the texel read before.
void ConvertTextures(int32_t Depth);

} // namespace engine::harness

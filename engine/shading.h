// Shading of a frame's drawn pixels after span filling: a light shining from the eye along the
// line of sight (a headlight) with an ambient share, both sides of every face lit alike, times
// each corner's colour. Each
// pixel's polygon is read from the polygon-number buffer, and the light of its corners is
// interpolated in perspective at the pixel. The rule, with every operation and its rounding,
// is in docs/models.md.
#pragma once

#include "engine/geometry.h"
#include "platform/graphics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// None leaves the pixels as span filling drew them; Flat lights each triangle by its own
// normal; Smooth by its corners' normals (AuxVects, unit length; a zero one means the
// triangle's own), interpolated across it.
enum class TShading : uint8_t { None, Flat, Smooth };

// "none", "flat", "smooth"; and the mode of that name (false for any other text).
const char* ShadingName(TShading Mode);
bool ShadingByName(const std::string& Name, TShading& Mode);

// The background of a model's frames unless a program is told otherwise: a dark slate blue,
// against which a white face stays visible.
constexpr TColor ModelBackground = 0x504038;  // red 0x38, green 0x40, blue 0x50

// Share of the light a face gets however it is turned; the headlight gives the rest, by the
// cosine of the angle between the face's normal and the line of sight.
constexpr double AmbientShare = 0.25;

// The shading of the frames that follow (None, no colours, at program start). Colours, when
// not empty, holds three factors (red, green, blue in 0 ... 1) for each corner of polygons
// FirstColoured, FirstColoured + 1, ... in corner order; they multiply the light of those
// corners, in every mode but None.
void SetShading(TShading Mode, int32_t FirstColoured = 0, std::vector<TVect> Colours = {});
TShading Shading();
// Whether frames are shaded at all (a mode other than None).
bool ShadingOn();

// The frame's part of shading, for DrawFrame: NoteAccepted before the set-up of polygons
// [First, First + Count), so that the set-up records which it accepts; PrepareShading after
// it, for the camera of the frame (ModelView, ProjMatrix, the viewport); ShadeRows then for
// every row (rows counted from the bottom), on any thread.
void NoteAccepted(int32_t First, int32_t Count);
void PrepareShading(int32_t First, int32_t Count);
void ShadeRows(int32_t Low, int32_t High);

} // namespace engine

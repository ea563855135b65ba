// Models from files: Wavefront OBJ (with its MTL and textures) and glTF 2.0 (.gltf with its
// buffers and images, data URIs, binary .glb), loaded into the scene store as textured
// triangles, in the file's own units or moved and scaled to a place the caller gives.
#pragma once

#include "engine/geometry.h"
#include "platform/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Largest model file accepted, in bytes (checked before it is read).
constexpr int64_t MaxModelFileBytes = 512ll * 1024 * 1024;
// Largest glTF JSON accepted (a .gltf file, a .glb's JSON chunk), in bytes, checked before it is
// parsed: its tree takes several times its size, far more for many small objects.
constexpr int64_t MaxModelJsonBytes = 64ll * 1024 * 1024;
// Most objects and most values (objects, arrays, numbers, strings ... at any depth) that glTF
// JSON may hold, counted in one pass before it is parsed: an object can cost kilobytes once read.
constexpr int64_t MaxModelJsonObjects = 250'000;
constexpr int64_t MaxModelJsonValues = 4'000'000;
// Most triangles one model may bring (checked before the stores grow).
constexpr int64_t MaxModelTriangles = 4'000'000;

// Texture coordinates beyond 0 ... 1 repeat the picture by tiling it, up to this many times
// along each side and up to this many pixels in all; beyond, the fill rule's dark green shows.
constexpr int32_t MaxModelTextureRepeats = 16;
constexpr int64_t MaxModelTilePixels = 16'777'216;

// Where a model is put: the middle of its bounding box on Centre, its bounding sphere about that
// middle scaled uniformly to Radius (see docs/models.md for the arithmetic).
struct TPlacement {
    TVect Centre;
    float Radius = 1;
};

// How LoadModel treats what the file leaves to it.
struct TModelOptions {
    bool Strict = false;   // a missing or unreadable side file (MTL, picture) refuses the model (EModelError) instead of a warning
    bool Normals = true;   // store each corner's unit normal in AuxVects (else zero vectors): the file's, else computed smooth
    std::optional<TPlacement> Place;  // where to put the model; empty, its corners as the file gives them (its own units)
};

// A model file that cannot be loaded; what() is one line: "<file>: <what is wrong>".
class EModelError : public Exception {
public:
    using Exception::Exception;
};

// What LoadModel stored and how it placed the model.
struct TModelInfo {
    int32_t FirstPoly = 0;     // index in Polys of the model's first triangle
    int32_t Triangles = 0;     // triangles stored, from FirstPoly on
    int32_t FirstTexture = 0;  // index in Textures of the model's first texture
    int32_t TexturesAdded = 0; // textures stored (pictures, base colours, tiled copies), from FirstTexture on
    TVect Min, Max;            // the model's bounding box as the file gives it
    float Scale = 1;           // placed: stored corner = (corner - Centre) * Scale + Place->Centre; else 1, stored = corner
    TVect Centre;              // the middle of the box, in the file's units
    float Radius = 0;          // the bounding sphere's radius about Centre, in the file's units
    std::vector<TVect> CornerColours;   // empty, or three per triangle (R, G, B factors in 0 ... 1), from glTF COLOR_0, in triangle order
    std::vector<std::string> Warnings;  // one line each, "<file>: <what is wrong>", for what was drawn otherwise than the file asks
};

// Loads FileName into the stores: each distinct position once (AddVect, by its exact bits, in
// the order the corners first name them), each corner's normal through AddAuxVect (one shared
// by the corners that have the same), every triangle by those indices (AddPoly, in file order,
// corners as the file lists them), its textures through the picture loader. The kind is chosen by the
// extension (".obj", ".gltf", ".glb", any case). Throws EModelError for a file that cannot be
// read or holds a wrong model (a side file too with Options.Strict) or, with Options.Place, one
// too small or too large to be scaled to it; the picture loader's message included for a
// texture; on any error the stores are left as they were.
TModelInfo LoadModel(const std::string& FileName, const TModelOptions& Options = {});

} // namespace engine

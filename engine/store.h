// The scene store: vertices, auxiliary vectors, triangles and textures.
//
// Every store only grows, by one element per append; an element's index is its position in
// order of appending.
#pragma once

#include "engine/geometry.h"
#include "pixels/uqpixels.h"
#include "platform/graphics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// Texture coordinates of a triangle's three corners (fractions of the texture's extent; V = 0
// is the top row).
struct TTexCoords {
    float U0 = 0, V0 = 0, U1 = 0, V1 = 0, U2 = 0, V2 = 0;
};

// A textured triangle: corner indices into Vects, auxiliary-vector indices into AuxVects,
// texture index, texture coordinates.
struct TPoly {
    int32_t Vert[3] = {0, 0, 0};
    int32_t Aux[3] = {0, 0, 0};
    int32_t Tex = 0;
    TTexCoords TexCoords;
};

using TVects = std::vector<TVect>;
using TPolys = std::vector<TPoly>;

extern TVects Vects;      // corner positions, world coordinates
extern TVects AuxVects;   // auxiliary vectors of corners, by TPoly::Aux (a model's normals, read by the shading)
extern TPolys Polys;      // triangles in the order stored
extern std::vector<std::unique_ptr<TBitmap>> Textures;            // 32-bit texture bitmaps
extern std::vector<std::unique_ptr<TQuickPixels>> TexturePixels;  // accessor i bound to Textures[i]

// The six values as texture coordinates, in argument order.
inline TTexCoords MakeTexCoords(float U0, float V0, float U1, float V1, float U2, float V2) {
    return {U0, V0, U1, V1, U2, V2};
}
// Appends V to Vects (AuxVects); returns its index. (Inline: a model's loader appends millions.)
inline int32_t AddVect(TVect V) {
    Vects.push_back(V);
    return static_cast<int32_t>(Vects.size() - 1);
}
inline int32_t AddAuxVect(TVect V) {
    AuxVects.push_back(V);
    return static_cast<int32_t>(AuxVects.size() - 1);
}
// Appends a triangle with the given index fields (Vert[0..2], Aux[0..2], Tex) and coordinates.
inline void AddPoly(const int32_t (&Indices)[7], const TTexCoords& TexCoords) {
    TPoly P;
    for (int I = 0; I < 3; ++I) {
        P.Vert[I] = Indices[I];
        P.Aux[I] = Indices[3 + I];
    }
    P.Tex = Indices[6];
    P.TexCoords = TexCoords;
    Polys.push_back(P);
}
// Stores one triangle: Verts[0..2] its corners, Verts[3..5] their auxiliary vectors. Tex is
// stored as given.
void AddTriangle(const TVect (&Verts)[6], int32_t Tex, const TTexCoords& TexCoords);
// Loads a picture file into a new 32-bit texture with its accessor; returns its index. The
// loader's errors propagate; on any error both texture stores are left as they were.
int32_t LoadTexture(const std::string& FileName);
// The same for a picture already decoded: a new 32-bit texture made from it, with its accessor;
// returns its index. On any error (a picture less than two rows high) both stores are unchanged.
int32_t AddTexture(TPicture Picture);

// Program end: releases the back buffer's arrays, then the five stores.
void ReleaseEngine();

} // namespace engine

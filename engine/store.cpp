/*
 * Defines the global scene arrays and appends to them, handing out positions as indexes. A
 * triangle refers to its corners and auxiliary vectors by index. A texture is a bitmap plus a
 * pixel accessor, which must share one index, so AddTexture adds both or neither.
 */
#include "engine/store.h"

#include "engine/backbuffer.h"
#include "platform/picture.h"

namespace engine {

TVects Vects;
TVects AuxVects;
TPolys Polys;
std::vector<std::unique_ptr<TBitmap>> Textures;
std::vector<std::unique_ptr<TQuickPixels>> TexturePixels;

void AddTriangle(const TVect (&Verts)[6], int32_t Tex, const TTexCoords& TexCoords) {
    int32_t Indices[7];
    // Corners are not shared: with six vectors stored, the next triangle gets 6, 7 and 8.
    for (int I = 0; I < 3; ++I) Indices[I] = AddVect(Verts[I]);
    for (int I = 0; I < 3; ++I) Indices[3 + I] = AddAuxVect(Verts[3 + I]);
    Indices[6] = Tex;
    AddPoly(Indices, TexCoords);
}

int32_t LoadTexture(const std::string& FileName) { return AddTexture(LoadPicture(FileName)); }

int32_t AddTexture(TPicture Picture) {
    // Both the new texture's index and the size to roll back to.
    const int32_t N = static_cast<int32_t>(Textures.size());
    try {
        Textures.push_back(std::make_unique<TBitmap>());
        TBitmap& Bitmap = *Textures[N];
        Bitmap.SetWidth(Picture.Width);
        Bitmap.SetHeight(Picture.Height);
        Bitmap.SetPixelFormat(pf32bit);
        Bitmap.Canvas().Draw(0, 0, Picture);
        Picture = TPicture();
        TexturePixels.push_back(std::make_unique<TQuickPixels>());
        TexturePixels[N]->Attach(Bitmap);
    } catch (...) {
        // A texture that cannot be bound is not kept: both stores stay as they were.
        TexturePixels.resize(std::min<size_t>(TexturePixels.size(), N));
        Textures.resize(N);
        throw;
    }
    return N;
}

namespace {
// Swapping with an empty temporary frees the capacity too, which clear() would keep.
template <class T> void Release(std::vector<T>& V) { std::vector<T>().swap(V); }
} // namespace

void ReleaseEngine() {
    ReleaseBackBuffer();
    Release(Textures);
    Release(TexturePixels);
    Release(Polys);
    Release(Vects);
    Release(AuxVects);
}

} // namespace engine

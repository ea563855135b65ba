/*
 * Makes textures from a colour function and rewrites stored ones at another depth or row order. A
 * new texture goes through the store's AddTexture and is laid out again only if its rows run the
 * other way; a depth change rewrites just the entries not yet in that format. Both use one helper,
 * which keeps the parallel lists Textures and TexturePixels in step.
 */
#include "harness/textures.h"

#include "engine/store.h"
#include "pixels/uqpixels.h"

#include <memory>

namespace engine::harness {

namespace {

// Texture I replaced by a copy in Format with the given row order, texel by texel.
void Relay(size_t I, TPixelFormat Format, bool TopDown) {
    auto Copy = std::make_unique<TBitmap>();
    Copy->SetTopDown(TopDown);
    Copy->SetPixelFormat(Format);
    Copy->SetSize(Textures[I]->Width(), Textures[I]->Height());
    auto Pixels = std::make_unique<TQuickPixels>();
    Pixels->Attach(*Copy);
    TQuickPixels& From = *TexturePixels[I];
    for (int32_t Y = 0; Y < Copy->Height(); ++Y)
        for (int32_t X = 0; X < Copy->Width(); ++X) Pixels->WritePixel(X, Y, From.ReadPixel(X, Y));
    // Both entries change only after the loop, because From still reads the old ones.
    TexturePixels[I] = std::move(Pixels);
    Textures[I] = std::move(Copy);
}

} // namespace

int32_t AddPatternTexture(int32_t W, int32_t H, const std::function<TColor(int32_t X, int32_t Y)>& Colour, bool TopDown) {
    TPicture Picture;
    Picture.Width = W;
    Picture.Height = H;
    Picture.Pixels.reserve(static_cast<size_t>(W) * H);
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) Picture.Pixels.push_back(0xFF000000u | (Colour(X, Y) & 0xFFFFFF));  // opaque
    const int32_t N = AddTexture(std::move(Picture));
    if (TopDown != Textures[N]->TopDown()) Relay(N, Textures[N]->PixelFormat(), TopDown);
    return N;
}

// Texel (0, 0) has factor 1 and colour 0x010305; texel (0, 1) has factor 42 and colour 0x2A7ED2.
TColor StandardTexel(int32_t X, int32_t Y) { return 0x10305u * static_cast<uint32_t>(Y * 41 + X + 1) & 0xFFFFFF; }

void AddStandardTextures() {
    const int32_t Sizes[4][2] = {{5, 4}, {256, 256}, {1, 2}, {33, 7}};
    for (int32_t I = 0; I < 4; ++I) AddPatternTexture(Sizes[I][0], Sizes[I][1], StandardTexel, I % 2 == 1);
}

const std::vector<int32_t>& TextureDepths() {
    static const std::vector<int32_t> All = {32, 24, 16, 8};
    return All;
}

// Starts from the texels as stored, so colours lost at 8 bits do not return at 32.
void ConvertTextures(int32_t Depth) {
    const TPixelFormat Format = Depth == 24 ? pf24bit : Depth == 16 ? pf16bit : Depth == 8 ? pf8bit : pf32bit;
    for (size_t I = 0; I < Textures.size(); ++I)
        if (Textures[I]->PixelFormat() != Format) Relay(I, Format, Textures[I]->TopDown());
}

} // namespace engine::harness

// The rasterizer on arbitrary triangles and cameras: every float is a raw 32-bit pattern
// (NaNs, infinities, huge and tiny values included), projected, set up and filled into a
// small back buffer with two small textures.
//
// Input: a mode byte (bits 0-1 camera: 0 LookAt from 9 floats, 1 raw ModelView from 16,
// 2 SetUpCamera from a 32-bit tick, 3 identity; bits 2-3 projection: 0 Perspective from 4
// floats, 1 raw ProjMatrix from 16, else the start-up projection; bit 4: raw viewport from
// 4 floats, else the image's), a triangle count byte (1 + byte % 8), then per triangle
// 9 floats of corners, a 32-bit texture index and 6 floats of texture coordinates.

#include "engine/backbuffer.h"
#include "engine/geometry.h"
#include "engine/raster.h"
#include "engine/store.h"
#include "fuzz/input.h"
#include "pixels/uqpixels.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace engine;
using engine::fuzz::TInput;

constexpr int32_t ImageWidth = 16, ImageHeight = 12;
constexpr int32_t MaxTriangles = 8;

// A W x H 32-bit texture with a distinct colour per texel, bound to its accessor.
void AddTexture(int32_t W, int32_t H, uint32_t Seed) {
    auto Bitmap = std::make_unique<TBitmap>();
    Bitmap->SetSize(W, H);
    Bitmap->SetPixelFormat(pf32bit);
    auto Pixels = std::make_unique<TQuickPixels>();
    Pixels->Attach(*Bitmap);
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) Pixels->WritePixel(X, Y, (Seed * 0x9E3779B1u + Y * 0x10101u + X * 0x3F) & 0xFFFFFF);
    Textures.push_back(std::move(Bitmap));
    TexturePixels.push_back(std::move(Pixels));
}

void SetUp() {
    CreateBackBuffer(ImageWidth, ImageHeight);
    AddTexture(4, 4, 1);
    AddTexture(3, 5, 2);
}

void ReadMatrix(TInput& In, TMatrix& M) {
    for (float& E : M.M) E = In.F32();
}

void SetCamera(TInput& In, uint8_t Mode) {
    LoadIdentity(ModelView);
    switch (Mode & 3) {
    case 0: {
        float A[9];
        for (float& V : A) V = In.F32();
        LookAt(A[0], A[1], A[2], A[3], A[4], A[5], A[6], A[7], A[8]);
        break;
    }
    case 1: ReadMatrix(In, ModelView); break;
    case 2: SetUpCamera(In.U32()); break;
    default: break;
    }
    SetUpProjection(ImageWidth, ImageHeight);
    switch ((Mode >> 2) & 3) {
    case 0: {
        const float FovY = In.F32(), Aspect = In.F32(), ZNear = In.F32(), ZFar = In.F32();
        Perspective(FovY, Aspect, ZNear, ZFar);
        break;
    }
    case 1: ReadMatrix(In, ProjMatrix); break;
    default: break;
    }
    SetViewport(ImageWidth, ImageHeight);
    if (Mode & 16) {
        ViewX = In.F32();
        ViewY = In.F32();
        ViewW = In.F32();
        ViewH = In.F32();
    }
}

[[noreturn]] void Fail(const char* What, int32_t A, int32_t B) {
    std::fprintf(stderr, "raster: %s (%d, %d)\n", What, A, B);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const bool Ready = (SetUp(), true);
    (void)Ready;
    TInput In(Data, Size);
    Polys.clear();
    Vects.clear();
    AuxVects.clear();

    const uint8_t Mode = In.U8();
    const int32_t Count = 1 + In.U8() % MaxTriangles;
    SetCamera(In, Mode);
    for (int32_t I = 0; I < Count; ++I) {
        TVect Verts[6];
        for (int C = 0; C < 3; ++C) Verts[C] = MakeVect(In.F32(), In.F32(), In.F32());
        const int32_t Tex = In.I32();
        float T[6];
        for (float& V : T) V = In.F32();
        AddTriangle(Verts, Tex, MakeTexCoords(T[0], T[1], T[2], T[3], T[4], T[5]));
    }

    BackBuffer.Bitmap->Canvas().Brush.Color = clWhite;
    BackBuffer.Bitmap->Canvas().FillRect({0, 0, ImageWidth, ImageHeight});
    ClearBackBuffer();
    for (int32_t I = 0; I < Count; ++I) DrawPoly(I);
    FillSpans();
    ReleaseBackPixels();

    // Every pixel drawn names a polygon that was set up.
    const int32_t Accepted = BackBuffer.PolyCount;
    if (Accepted < 0 || Accepted > Count) Fail("polygon count out of range", Accepted, Count);
    for (int32_t Row = 0; Row < ImageHeight; ++Row)
        for (int32_t Column = 0; Column < ImageWidth; ++Column) {
            const int32_t N = BackBuffer.PolyBuffer[Row][Column];
            if (N < -1 || N >= Accepted) Fail("polygon number out of range at (column, row)", Column, Row);
        }
    return 0;
}

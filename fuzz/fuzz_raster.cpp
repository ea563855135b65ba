// The rasterizer on arbitrary triangles and cameras: every float is a raw 32-bit pattern
// (NaNs, infinities, huge and tiny values included), projected, set up and filled into a
// small back buffer with the harness's standard textures (harness/textures.h), by every fill
// kernel that runs here. Each kernel's back buffer (harness/snapshot.h: pixels, depths, polygon
// numbers, spans, edge-point counts, PixelCount, PolyCount, CurTex) must be the plain kernel's,
// bit for bit; where the plain kernel would walk or fill too many rows and
// pixels to finish quickly, the other kernels are held to each other instead. The whole frame
// (DrawFrame), on one thread and on several, is held to the scalar kernel's steps.
//
// Input: a mode byte (bits 0-1 camera: 0 LookAt from 9 floats, 1 raw ModelView from 16,
// 2 SetUpCamera from a 32-bit tick, 3 identity; bits 2-3 projection: 0 Perspective from 4
// floats, 1 raw ProjMatrix from 16, else the start-up projection; bit 4: raw viewport from
// 4 floats, else the image's; bits 5-6 texture depth: 0 32-bit, 1 24-bit, 2 16-bit, 3 8-bit),
// a triangle count byte (1 + byte % 8), then per triangle 9 floats of corners, a 32-bit
// texture index and 6 floats of texture coordinates.

#include "engine/backbuffer.h"
#include "engine/frame.h"
#include "engine/parallel.h"
#include "engine/geometry.h"
#include "engine/raster.h"
#include "engine/store.h"
#include "fuzz/input.h"
#include "harness/snapshot.h"
#include "harness/textures.h"
#include "pixels/uqpixels.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace engine;
using engine::fuzz::TInput;

constexpr int32_t ImageWidth = 16, ImageHeight = 12;
constexpr int32_t MaxTriangles = 8;

// The standard textures at each depth: 32, 24, 16 and 8 bits per pixel.
struct TTextureSet {
    std::vector<std::unique_ptr<TBitmap>> Bitmaps;
    std::vector<std::unique_ptr<TQuickPixels>> Pixels;
};
TTextureSet TextureSets[4];

void SetUp() {
    CreateBackBuffer(ImageWidth, ImageHeight);
    for (int D = 0; D < 4; ++D) {
        Textures.clear();
        TexturePixels.clear();
        harness::AddStandardTextures();
        harness::ConvertTextures(harness::TextureDepths()[D]);
        TextureSets[D].Bitmaps.swap(Textures);
        TextureSets[D].Pixels.swap(TexturePixels);
    }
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

// Sets up and fills the stored triangles with Kernel into the whitened back buffer. Work
// is set to the rows the plain walk visits plus the pixels the plain fill visits. With
// Threads, the same as one whole frame (DrawFrame) on that many threads instead, Work left 0.
harness::TBackSnapshot Render(TFillKernel Kernel, int32_t Count, double& Work, int32_t Threads = 0) {
    SetFillKernel(Kernel);
    BackBuffer.Bitmap->Canvas().Brush.Color = clWhite;
    BackBuffer.Bitmap->Canvas().FillRect({0, 0, ImageWidth, ImageHeight});
    Work = 0;
    if (Threads > 0) {
        SetThreadCount(Threads);
        DrawFrame(0, Count);
        SetThreadCount(1);
    } else {
        ClearBackBuffer();
    }
    for (int32_t I = 0; I < Count && Threads == 0; ++I) {
        const int32_t Before = BackBuffer.PolyCount;
        DrawPoly(I);
        if (BackBuffer.PolyCount != Before)
            for (int E = 0; E < 3; ++E)
                Work += std::fabs(std::ceil(double{TriVerts[(E + 1) % 3].Y}) - std::ceil(double{TriVerts[E].Y})) + 1;
    }
    if (Threads == 0) {
        for (const TScanLine& Line : BackBuffer.ScanLines)
            for (const TSpan& S : Line) Work += std::fabs(static_cast<double>(S.X[1]) - S.X[0]) + 1;
        FillSpans();
        ReleaseBackPixels();
    }
    return harness::SnapshotBackBuffer();
}

// Stops on a difference between the back buffer A of kernel KA and B of kernel KB, naming it.
void ExpectSame(const harness::TBackSnapshot& A, TFillKernel KA, const harness::TBackSnapshot& B, TFillKernel KB) {
    const std::string Differ = harness::CompareBackBuffers(A, B);
    if (Differ.empty()) return;
    std::fprintf(stderr, "raster: the %s kernel's back buffer differs from the %s kernel's: %s\n", FillKernelName(KA),
                 FillKernelName(KB), Differ.c_str());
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
    TTextureSet& Set = TextureSets[(Mode >> 5) & 3];
    Textures.swap(Set.Bitmaps);
    TexturePixels.swap(Set.Pixels);

    double Work = 0;
    const harness::TBackSnapshot Scalar = Render(TFillKernel::Scalar, Count, Work);
    // Every pixel drawn names a polygon that was set up.
    const int32_t Accepted = Scalar.Polys;
    if (Accepted < 0 || Accepted > Count) Fail("polygon count out of range", Accepted, Count);
    for (int32_t Row = 0; Row < ImageHeight; ++Row)
        for (int32_t Column = 0; Column < ImageWidth; ++Column) {
            const int32_t N = Scalar.Numbers[static_cast<size_t>(Row) * ImageWidth + Column];
            if (N < -1 || N >= Accepted) Fail("polygon number out of range at (column, row)", Column, Row);
        }
    // The plain kernel visits every row of every edge and every pixel of every span.
    double Ignored = 0;
    if (Work <= 1e6) ExpectSame(Scalar, TFillKernel::Scalar, Render(TFillKernel::Plain, Count, Ignored), TFillKernel::Plain);
    // Every other kernel this build and processor run, against the scalar one (the plain one's
    // frame where it was compared).
    for (const TFillKernel Kernel : AllFillKernels())
        if (Kernel != TFillKernel::Plain && Kernel != TFillKernel::Scalar && FillKernelAvailable(Kernel))
            ExpectSame(Render(Kernel, Count, Ignored), Kernel, Scalar, Work <= 1e6 ? TFillKernel::Plain : TFillKernel::Scalar);
    // The whole frame, set up and filled by rows, on one thread and on three, with the fastest
    // kernel: as the steps one after the other.
    for (const int32_t Threads : {1, 3})
        ExpectSame(Render(FastestFillKernel(), Count, Ignored, Threads), FastestFillKernel(), Scalar, TFillKernel::Scalar);

    Textures.swap(Set.Bitmaps);
    TexturePixels.swap(Set.Pixels);
    return 0;
}

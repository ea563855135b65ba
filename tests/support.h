// Helpers shared by the engine tests.
#pragma once

#include "engine/backbuffer.h"
#include "engine/geometry.h"
#include "engine/raster.h"
#include "engine/shading.h"
#include "engine/store.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace engine::test {

// Float equality to the bit, printing both values in hex and decimal when they differ.
inline ::testing::AssertionResult SameBits(float Actual, float Expected) {
    const uint32_t A = std::bit_cast<uint32_t>(Actual), E = std::bit_cast<uint32_t>(Expected);
    if (A == E) return ::testing::AssertionSuccess();
    char Text[160];
    std::snprintf(Text, sizeof Text, "got %.9g (0x%08X), expected %.9g (0x%08X)", Actual, A, Expected, E);
    return ::testing::AssertionFailure() << Text;
}

// Every engine global back to its state at program start.
inline void ResetEngine() {
    ReleaseEngine();
    BackBuffer.Pixels.reset();
    BackBuffer = TBackBuffer();
    PixelCount = 0;
    ModelView = TMatrix();
    ProjMatrix = TMatrix();
    EyeX = EyeY = EyeZ = 0;
    ViewX = ViewY = ViewW = ViewH = 0;
    for (TTriVert& T : TriVerts) T = TTriVert();
    SetFillKernel(FastestFillKernel());
    SetShading(TShading::None);
}

// A fixture that starts and ends every test with fresh engine globals.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ResetEngine(); }
    void TearDown() override { ResetEngine(); }
};

// Colour of the back buffer's pixel at column X, row Row (row 0 at the bottom).
inline TColor BackPixel(int32_t X, int32_t Row) {
    return BackBuffer.Bitmap->LoadPixel(X, BackBuffer.Bitmap->Height() - 1 - Row);
}

// A span with the given ends, texture and polygon number.
inline TSpan MakeSpan(int32_t X0, int32_t X1, float Z0, float Z1, float U0, float U1, float V0, float V1, int32_t Tex,
                      int32_t PolyNo = 0) {
    TSpan S;
    S.X[0] = X0;
    S.X[1] = X1;
    S.Z[0] = Z0;
    S.Z[1] = Z1;
    S.U[0] = U0;
    S.U[1] = U1;
    S.V[0] = V0;
    S.V[1] = V1;
    S.Tex = Tex;
    S.PolyNo = PolyNo;
    return S;
}

// Everything the rasterizer leaves in the back buffer, for comparing two runs to the bit: the
// bitmap's bytes, the depths and polygon numbers row by row, every row's spans and edge-point
// count, PixelCount, PolyCount and CurTex.
struct TBackSnapshot {
    std::vector<uint8_t> Image;
    std::vector<float> Depths;
    std::vector<int32_t> Numbers;
    std::vector<std::vector<TSpan>> Spans;
    std::vector<int32_t> LineFill;
    int32_t Pixels = 0, Polys = 0, Texture = 0;
};

inline TBackSnapshot SnapshotBackBuffer() {
    TBackSnapshot S;
    const TBitmap& B = *BackBuffer.Bitmap;
    S.Image.assign(B.Bits(), B.Bits() + static_cast<size_t>(B.RowBytes()) * B.Height());
    for (int32_t R = 0; R < BackBuffer.ZBuffer.Rows(); ++R) {
        S.Depths.insert(S.Depths.end(), BackBuffer.ZBuffer[R], BackBuffer.ZBuffer[R] + BackBuffer.ZBuffer.Columns());
        S.Numbers.insert(S.Numbers.end(), BackBuffer.PolyBuffer[R], BackBuffer.PolyBuffer[R] + BackBuffer.PolyBuffer.Columns());
    }
    for (const TScanLine& L : BackBuffer.ScanLines) S.Spans.emplace_back(L.begin(), L.end());
    S.LineFill = BackBuffer.LineFill;
    S.Pixels = PixelCount;
    S.Polys = BackBuffer.PolyCount;
    S.Texture = BackBuffer.CurTex;
    return S;
}

// Whether A and B are the same to the bit (floats and spans compared as bytes); when they are
// not, the message names the parts that differ.
inline ::testing::AssertionResult SameSnapshot(const TBackSnapshot& A, const TBackSnapshot& B) {
    const auto SameBytes = [](const auto& X, const auto& Y) {
        return X.size() == Y.size() && (X.empty() || std::memcmp(X.data(), Y.data(), X.size() * sizeof X[0]) == 0);
    };
    bool SameSpans = A.Spans.size() == B.Spans.size();
    for (size_t R = 0; SameSpans && R < A.Spans.size(); ++R) SameSpans = SameBytes(A.Spans[R], B.Spans[R]);
    std::string Differ;
    const auto Note = [&Differ](bool Same, const std::string& Part) {
        if (!Same) Differ += Differ.empty() ? Part : std::string(", ") + Part;
    };
    Note(A.Pixels == B.Pixels, "PixelCount " + std::to_string(A.Pixels) + " against " + std::to_string(B.Pixels));
    Note(A.Image == B.Image, "pixels");
    Note(SameBytes(A.Depths, B.Depths), "depths");
    Note(A.Numbers == B.Numbers, "polygon numbers");
    Note(SameSpans, "spans");
    Note(A.LineFill == B.LineFill, "edge-point counts");
    Note(A.Polys == B.Polys, "PolyCount");
    Note(A.Texture == B.Texture, "CurTex");
    if (Differ.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the back buffers differ: " << Differ;
}

// The texture depths the rasterizer's tests run over, in bits per pixel: 32 as loaded, then
// 24 (the same colours), 16 (5-6-5) and 8 (the default palette).
inline const std::vector<int32_t>& TextureDepths() {
    static const std::vector<int32_t> All = {32, 24, 16, 8};
    return All;
}

// Replaces every texture by a copy of Depth bits per pixel with the same size and row order,
// each texel written through TQuickPixels from the texel read before.
inline void ConvertTextures(int32_t Depth) {
    const TPixelFormat Format = Depth == 24 ? pf24bit : Depth == 16 ? pf16bit : Depth == 8 ? pf8bit : pf32bit;
    for (size_t I = 0; I < Textures.size(); ++I) {
        if (Textures[I]->PixelFormat() == Format) continue;
        auto Copy = std::make_unique<TBitmap>();
        Copy->SetTopDown(Textures[I]->TopDown());
        Copy->SetPixelFormat(Format);
        Copy->SetSize(Textures[I]->Width(), Textures[I]->Height());
        auto Pixels = std::make_unique<TQuickPixels>();
        Pixels->Attach(*Copy);
        TQuickPixels& From = *TexturePixels[I];
        for (int32_t Y = 0; Y < Copy->Height(); ++Y)
            for (int32_t X = 0; X < Copy->Width(); ++X) Pixels->WritePixel(X, Y, From.ReadPixel(X, Y));
        TexturePixels[I] = std::move(Pixels);
        Textures[I] = std::move(Copy);
    }
}

// A test's fill kernel and texture depth, named like "avx2_16bit".
struct TKernelDepth {
    TFillKernel Kernel;
    int32_t Depth;
};
inline void PrintTo(const TKernelDepth& P, std::ostream* Out) {
    *Out << FillKernelName(P.Kernel) << " kernel, " << P.Depth << "-bit textures";
}
inline std::vector<TKernelDepth> EveryKernelAndDepth() {
    std::vector<TKernelDepth> All;
    for (const TFillKernel K : AllFillKernels())
        for (const int32_t D : TextureDepths()) All.push_back({K, D});
    return All;
}
inline std::string KernelDepthName(const ::testing::TestParamInfo<TKernelDepth>& Info) {
    return std::string(FillKernelName(Info.param.Kernel)) + "_" + std::to_string(Info.param.Depth) + "bit";
}
inline std::string DepthName(const ::testing::TestParamInfo<int32_t>& Info) { return std::to_string(Info.param) + "bit"; }
inline std::string KernelName(const ::testing::TestParamInfo<TFillKernel>& Info) { return FillKernelName(Info.param); }

// Why a test of Kernel is skipped here.
inline std::string NotHere(TFillKernel Kernel) {
    return std::string(FillKernelName(Kernel)) + " does not run here (this processor and build run " + FillKernelsHere() + ")";
}

// Chooses Kernel for the test, or skips the test where this processor does not run it.
#define ENGINE_USE_KERNEL(Kernel)                                                                   \
    do {                                                                                            \
        if (!SetFillKernel(Kernel)) GTEST_SKIP() << NotHere(Kernel);                                \
    } while (0)

} // namespace engine::test

// The engine tests' GoogleTest glue: the fixture, assertions over the differential harness
// (harness/), and the kernel and depth parameters.
#pragma once

#include "engine/backbuffer.h"
#include "engine/geometry.h"
#include "engine/raster.h"
#include "engine/shading.h"
#include "engine/store.h"
#include "harness/snapshot.h"
#include "harness/spans.h"
#include "harness/textures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

using harness::AddPatternTexture;
using harness::AddStandardTextures;
using harness::CompareKernels;
using harness::ConvertTextures;
using harness::MakeSpan;
using harness::SnapshotBackBuffer;
using harness::TBackSnapshot;
using harness::TextureDepths;
using harness::TStoredDepth;

// Whether A and B are the same to the bit (harness::CompareBackBuffers); when they are not, the
// message names the parts that differ and the runs of differing pixels.
inline ::testing::AssertionResult SameSnapshot(const TBackSnapshot& A, const TBackSnapshot& B) {
    const std::string Differ = harness::CompareBackBuffers(A, B);
    if (Differ.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the back buffers differ: " << Differ;
}

// The back buffer and the corners of the last polygon set up (TriVerts), for comparing two
// ways of setting up the same polygons.
struct TSetUp {
    TBackSnapshot Back;
    TTriVert Corners[3];
};

inline TSetUp SetUpState() {
    TSetUp S;
    S.Back = SnapshotBackBuffer();
    std::memcpy(S.Corners, TriVerts, sizeof TriVerts);
    return S;
}

inline void ExpectSame(const TSetUp& A, const TSetUp& B, const std::string& Where) {
    EXPECT_TRUE(SameSnapshot(A.Back, B.Back)) << Where;
    EXPECT_EQ(std::memcmp(A.Corners, B.Corners, sizeof A.Corners), 0) << Where << ": corners differ";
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

// Helpers shared by the engine tests.
#pragma once

#include "engine/backbuffer.h"
#include "engine/geometry.h"
#include "engine/raster.h"
#include "engine/store.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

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

} // namespace engine::test

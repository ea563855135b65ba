// The rasterizer's shortcuts (skipping rows and columns beside the image, the 32-bit loop, the
// vector kernel, the accessors for other texture depths) give exactly what the plain
// pixel-by-pixel algorithm gives, for every fill kernel and texture depth.
#include "support.h"

#include <cmath>
#include <cstdlib>
#include <random>

namespace engine::test {
namespace {

// A 24 x 16 back buffer with a 5 x 4 and an 8 x 5 texture, at the test's texture depth (the
// parameter, where there is one).
class RasterReference : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CreateBackBuffer(24, 16);
        for (int32_t Tex = 0; Tex < 2; ++Tex)
            AddPatternTexture(5 + 3 * Tex, 4 + Tex, [Tex](int32_t X, int32_t Y) { return 0x102030u * (Tex + 1) + 0x010203u * (Y * 8 + X); });
    }
};

class RasterReferenceAtDepth : public RasterReference, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override {
        RasterReference::SetUp();
        ConvertTextures(GetParam());
    }
};

float RandomFloat(std::mt19937& Random, float Scale) {
    std::uniform_real_distribution<float> D(-1.0f, 1.0f);
    return D(Random) * Scale;
}

TEST_F(RasterReference, EdgeWalksFarBeyondTheImage) {
    std::mt19937 Random(7);
    for (int Case = 0; Case < 400; ++Case) {
        TTriVert Corners[3];
        const float Reach = Case % 4 == 0 ? 300000.0f : 60.0f;
        for (TTriVert& T : Corners)
            T = {RandomFloat(Random, Reach), RandomFloat(Random, Reach) + 8, 0.05f + std::fabs(RandomFloat(Random, 0.1f)),
                 RandomFloat(Random, 0.2f), RandomFloat(Random, 0.2f)};
        for (const bool Plain : {false, true}) {
            ClearBackBuffer();
            for (int I = 0; I < 3; ++I) TriVerts[I] = Corners[I];
            if (Plain) {
                PlainWalkEdge(0, 1);
                PlainWalkEdge(1, 2);
                PlainWalkEdge(2, 0);
            } else {
                WalkEdge(0, 1);
                WalkEdge(1, 2);
                WalkEdge(2, 0);
            }
            std::fill(BackBuffer.LineFill.begin(), BackBuffer.LineFill.end(), 0);
            static TBackSnapshot Fast;
            if (!Plain) Fast = SnapshotBackBuffer();
            else EXPECT_TRUE(SameSnapshot(Fast, SnapshotBackBuffer())) << "edge case " << Case;
            ReleaseBackPixels();
        }
    }
}

TEST_P(RasterReferenceAtDepth, SpanFillsFarBeyondTheImageWithEveryKernel) {
    std::mt19937 Random(11);
    for (int Case = 0; Case < 300; ++Case) {
        std::vector<TSpan> Row[16];
        for (int32_t R = 0; R < 16; ++R) {
            const int Spans = static_cast<int>(Random() % 4);
            for (int K = 0; K < Spans; ++K) {
                TSpan S;
                const float Reach = (Random() % 3 == 0) ? 20000.0f : 40.0f;
                S.X[0] = static_cast<int32_t>(RandomFloat(Random, Reach));
                S.X[1] = static_cast<int32_t>(RandomFloat(Random, Reach));
                S.Z[0] = 0.0005f + std::fabs(RandomFloat(Random, 0.2f));
                S.Z[1] = Random() % 5 == 0 ? 0.0f : 0.0005f + std::fabs(RandomFloat(Random, 0.2f));
                S.U[0] = RandomFloat(Random, 0.3f);
                S.U[1] = RandomFloat(Random, 0.3f);
                S.V[0] = RandomFloat(Random, 0.3f);
                S.V[1] = RandomFloat(Random, 0.3f);
                S.PolyNo = K;
                S.Tex = static_cast<int32_t>(Random() % 2);
                Row[R].push_back(S);
            }
        }
        ClearBackBuffer();
        for (int32_t R = 0; R < 16; ++R) BackBuffer.ScanLines[R] = Row[R];
        PlainFillSpans();
        const TBackSnapshot Plain = SnapshotBackBuffer();
        ReleaseBackPixels();
        for (const TFillKernel Kernel : AllFillKernels()) {
            if (!SetFillKernel(Kernel)) continue;
            ClearBackBuffer();
            for (int32_t R = 0; R < 16; ++R) BackBuffer.ScanLines[R] = Row[R];
            FillSpans();
            EXPECT_TRUE(SameSnapshot(SnapshotBackBuffer(), Plain)) << "span case " << Case << ", " << FillKernelName(Kernel);
            ReleaseBackPixels();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TextureDepths, RasterReferenceAtDepth, ::testing::ValuesIn(TextureDepths()), DepthName);

TEST_F(RasterReference, CornersNearTheIntegerLimitsCostLittle) {
    // Rows and columns near +-2^31: walked and filled without visiting every row or column,
    // by every kernel but the plain one.
    for (const TFillKernel Kernel : AllFillKernels()) {
        if (Kernel == TFillKernel::Plain) continue;
        if (!SetFillKernel(Kernel)) continue;
        ClearBackBuffer();
        TriVerts[0] = {-2.1e9f, -2.1e9f, 0.1f, 0, 0};
        TriVerts[1] = {2.1e9f, 2.1e9f, 0.1f, 0.1f, 0};
        TriVerts[2] = {2.1e9f, -2.1e9f, 0.1f, 0.1f, 0.1f};
        WalkEdge(0, 1);
        WalkEdge(1, 2);
        WalkEdge(2, 0);
        std::fill(BackBuffer.LineFill.begin(), BackBuffer.LineFill.end(), 0);
        // Each row's span runs from about the diagonal to 2.1e9, far more pixels than the image,
        // all at one depth above 0: every pixel passes, so the count is every span's length,
        // wrapped to 32 bits like PixelCount. A row left out would take about 2^31 from it.
        uint64_t Expected = 0;
        for (int32_t R = 0; R < 16; ++R) {
            ASSERT_EQ(BackBuffer.ScanLines[R].size(), 1u) << "row " << R;
            const TSpan& S = BackBuffer.ScanLines[R][0];
            ASSERT_GT(std::llabs(int64_t{S.X[1]} - S.X[0]), int64_t{2000000000}) << "row " << R;
            Expected += static_cast<uint64_t>(std::llabs(int64_t{S.X[1]} - S.X[0]) + 1);
        }
        FillSpans();
        EXPECT_EQ(static_cast<uint32_t>(PixelCount), static_cast<uint32_t>(Expected)) << FillKernelName(Kernel);
        ReleaseBackPixels();
    }
}

} // namespace
} // namespace engine::test

// The rasterizer's shortcuts (skipping rows and columns beside the image, the 32-bit loop, the
// vector kernel, the accessors for other texture depths) give exactly what the plain
// pixel-by-pixel algorithm gives, for every fill kernel and texture depth.
#include "support.h"

#include <cmath>
#include <cstring>
#include <random>

namespace engine::test {
namespace {

struct TSnapshot {
    std::vector<uint8_t> Image;
    std::vector<float> Depths;
    std::vector<int32_t> Numbers;
    std::vector<TScanLine> Spans;
    int32_t Count;
};

TSnapshot Snapshot() {
    TSnapshot S;
    const TBitmap& B = *BackBuffer.Bitmap;
    S.Image.assign(B.Bits(), B.Bits() + static_cast<size_t>(B.RowBytes()) * B.Height());
    for (int32_t R = 0; R < BackBuffer.ZBuffer.Rows(); ++R) {
        S.Depths.insert(S.Depths.end(), BackBuffer.ZBuffer[R], BackBuffer.ZBuffer[R] + BackBuffer.ZBuffer.Columns());
        S.Numbers.insert(S.Numbers.end(), BackBuffer.PolyBuffer[R], BackBuffer.PolyBuffer[R] + BackBuffer.PolyBuffer.Columns());
    }
    S.Spans = BackBuffer.ScanLines;
    S.Count = PixelCount;
    return S;
}

void ExpectSameSnapshot(const TSnapshot& A, const TSnapshot& B, const std::string& Where) {
    EXPECT_EQ(A.Count, B.Count) << Where;
    EXPECT_TRUE(A.Image == B.Image) << Where << ": pixels differ";
    EXPECT_EQ(std::memcmp(A.Depths.data(), B.Depths.data(), A.Depths.size() * sizeof(float)), 0) << Where << ": depths differ";
    EXPECT_TRUE(A.Numbers == B.Numbers) << Where << ": polygon numbers differ";
    bool SameSpans = A.Spans.size() == B.Spans.size();
    for (size_t R = 0; SameSpans && R < A.Spans.size(); ++R)
        SameSpans = A.Spans[R].size() == B.Spans[R].size() &&
                    (A.Spans[R].empty() || std::memcmp(A.Spans[R].data(), B.Spans[R].data(), A.Spans[R].size() * sizeof(TSpan)) == 0);
    EXPECT_TRUE(SameSpans) << Where << ": spans differ";
}

// A 24 x 16 back buffer with a 5 x 4 and an 8 x 5 texture, at the test's texture depth (the
// parameter, where there is one).
class RasterReference : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CreateBackBuffer(24, 16);
        for (int32_t Tex = 0; Tex < 2; ++Tex) {
            auto B = std::make_unique<TBitmap>();
            B->SetSize(5 + 3 * Tex, 4 + Tex);
            B->SetPixelFormat(pf32bit);
            for (int32_t Y = 0; Y < B->Height(); ++Y)
                for (int32_t X = 0; X < B->Width(); ++X) B->StorePixel(X, Y, 0x102030u * (Tex + 1) + 0x010203u * (Y * 8 + X));
            auto Q = std::make_unique<TQuickPixels>();
            Q->Attach(*B);
            Textures.push_back(std::move(B));
            TexturePixels.push_back(std::move(Q));
        }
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
            static TSnapshot Fast;
            if (!Plain) Fast = Snapshot();
            else ExpectSameSnapshot(Fast, Snapshot(), "edge case " + std::to_string(Case));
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
        const TSnapshot Plain = Snapshot();
        ReleaseBackPixels();
        for (const TFillKernel Kernel : AllFillKernels()) {
            if (!SetFillKernel(Kernel)) continue;
            ClearBackBuffer();
            for (int32_t R = 0; R < 16; ++R) BackBuffer.ScanLines[R] = Row[R];
            FillSpans();
            ExpectSameSnapshot(Snapshot(), Plain, "span case " + std::to_string(Case) + ", " + FillKernelName(Kernel));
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
        for (int32_t R = 0; R < 16; ++R) ASSERT_EQ(BackBuffer.ScanLines[R].size(), 1u) << "row " << R;
        FillSpans();
        // Each row's span runs from about the diagonal to 2.1e9: far more pixels than the image.
        EXPECT_GT(static_cast<uint32_t>(PixelCount), 16u * 2000000000u) << FillKernelName(Kernel);
        ReleaseBackPixels();
    }
}

} // namespace
} // namespace engine::test

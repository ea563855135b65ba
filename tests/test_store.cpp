// The scene store, the demo scene and texture loading.
#include "support.h"

#include "demo/demo.h"
#include "platform/errors.h"
#include "images/png_write.h"

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <unistd.h>

namespace engine::test {
namespace {

class Store : public EngineTest {};

TEST_F(Store, TrianglesTakeConsecutiveIndices) {
    EXPECT_EQ(AddVect({1, 2, 3}), 0);
    EXPECT_EQ(AddVect({4, 5, 6}), 1);
    Vects.clear();

    const TVect A[6] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 0, 9}, {0, 0, 8}, {0, 0, 7}};
    AddTriangle(A, 7, MakeTexCoords(0, 0, 1, 0, 1, 1));
    AddTriangle(A, 42, MakeTexCoords(0.5f, 0.25f, 0, 1, 1, 1));  // no texture 42 exists: kept as given
    ASSERT_EQ(Polys.size(), 2u);
    ASSERT_EQ(Vects.size(), 6u);
    ASSERT_EQ(AuxVects.size(), 6u);
    for (int K = 0; K < 2; ++K)
        for (int I = 0; I < 3; ++I) {
            EXPECT_EQ(Polys[K].Vert[I], 3 * K + I);
            EXPECT_EQ(Polys[K].Aux[I], 3 * K + I);
        }
    EXPECT_EQ(Polys[0].Tex, 7);
    EXPECT_EQ(Polys[1].Tex, 42);
    EXPECT_EQ(AuxVects[3].Z, 9.0f);
    EXPECT_EQ(AuxVects[5].Z, 7.0f);

    // The record is thirteen 32-bit fields; the texture coordinates are fields 7 to 12.
    static_assert(sizeof(TPoly) == 13 * 4);
    EXPECT_EQ(offsetof(TPoly, TexCoords), 7u * 4);
    const TTexCoords& T = Polys[1].TexCoords;
    EXPECT_EQ(T.U0, 0.5f);
    EXPECT_EQ(T.V0, 0.25f);
    EXPECT_EQ(T.U1, 0.0f);
    EXPECT_EQ(T.V1, 1.0f);
    EXPECT_EQ(T.U2, 1.0f);
    EXPECT_EQ(T.V2, 1.0f);
}

// The golden frames hold the scene's drawn polygons, 0 to 99; what no frame shows is checked
// here: the last square (polygons 100 and 101, at Z = -54), stored but never drawn, and the
// auxiliary vectors, stored but never read.
TEST_F(Store, DemoSceneKeepsWhatNoFrameShows) {
    BuildDemoScene();
    ASSERT_EQ(Polys.size(), 102u);
    ASSERT_EQ(Vects.size(), 306u);
    ASSERT_EQ(AuxVects.size(), 306u);
    for (int K = 100; K < 102; ++K)
        for (int I = 0; I < 3; ++I) EXPECT_EQ(Vects[Polys[K].Vert[I]].Z, -54.0f) << "polygon " << K << " corner " << I;
    for (const TVect& A : AuxVects) EXPECT_TRUE(A.X == 0 && A.Y == 0 && A.Z == 1);
}

// A small picture file of our own, W x H, each pixel a distinct colour.
std::string WriteTestPicture(const std::string& Name, int32_t W, int32_t H) {
    std::vector<TColor> Pixels(static_cast<size_t>(W) * H);
    for (size_t I = 0; I < Pixels.size(); ++I) Pixels[I] = static_cast<TColor>(0x102030 + 0x010203 * I);
    const std::string Path = (std::filesystem::temp_directory_path() /
                              (std::to_string(getpid()) + "-" + Name)).string();
    WritePng(Path, W, H, Pixels);
    return Path;
}

TEST_F(Store, LoadTextureGrowsBothStores) {
    const std::string A = WriteTestPicture("tex-a.png", 5, 3), B = WriteTestPicture("tex-b.png", 2, 4);
    EXPECT_EQ(LoadTexture(A), 0);
    EXPECT_EQ(LoadTexture(B), 1);
    ASSERT_EQ(Textures.size(), 2u);
    ASSERT_EQ(TexturePixels.size(), 2u);
    EXPECT_EQ(Textures[0]->Width(), 5);
    EXPECT_EQ(Textures[0]->Height(), 3);
    EXPECT_EQ(Textures[1]->Width(), 2);
    EXPECT_EQ(Textures[1]->Height(), 4);
    EXPECT_EQ(Textures[0]->PixelFormat(), pf32bit);
    EXPECT_EQ(TexturePixels[0]->BPP, 32);
    // Texel (x, y) counted from the top of the picture.
    EXPECT_EQ(TexturePixels[0]->ReadPixel(0, 0), 0x102030u);
    EXPECT_EQ(TexturePixels[0]->ReadPixel(4, 2), 0x102030u + 0x010203u * 14);
    std::filesystem::remove(A);
    std::filesystem::remove(B);
}

TEST_F(Store, FailedLoadsLeaveTheStoresAsTheyWere) {
    const std::string Good = WriteTestPicture("tex-good.png", 4, 4);
    const std::string OneRow = WriteTestPicture("tex-one-row.png", 4, 1);
    ASSERT_EQ(LoadTexture(Good), 0);
    struct Case { std::string Name; std::string File; };
    const Case Cases[] = {
        {"missing file", "/nonexistent-dir/wall.jpg"},
        {"unknown extension", "picture.bmp"},
        {"one-row picture (cannot be bound)", OneRow},
    };
    for (const Case& C : Cases) {
        EXPECT_THROW(LoadTexture(C.File), Exception) << C.Name;
        EXPECT_EQ(Textures.size(), 1u) << C.Name;
        EXPECT_EQ(TexturePixels.size(), 1u) << C.Name;
    }
    EXPECT_EQ(LoadTexture(Good), 1);
    std::filesystem::remove(Good);
    std::filesystem::remove(OneRow);
}

TEST_F(Store, LoaderMessagesReachTheCaller) {
    try {
        LoadTexture("picture.bmp");
        FAIL() << "no error";
    } catch (const EInvalidGraphic& E) {
        EXPECT_STREQ(E.what(), "Unknown picture file extension (.bmp)");
    }
    try {
        LoadTexture("/nonexistent-dir/wall.jpg");
        FAIL() << "no error";
    } catch (const EFOpenError& E) {
        // On Windows the name is reported in the system's own form, with its drive.
        const std::string Full = std::filesystem::absolute("/nonexistent-dir/wall.jpg").lexically_normal().string();
        EXPECT_EQ(E.what(), "Cannot open file \"" + Full + "\". No such file or directory");
    }
}

TEST_F(Store, StartUpStopsAtAMissingTexture) {
    const std::string Empty = (std::filesystem::temp_directory_path() / ("empty-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(Empty);
    EXPECT_THROW(StartUp(64, 48, Empty), EFOpenError);
    EXPECT_FALSE(StartUpComplete());
    EXPECT_TRUE(Textures.empty());
    EXPECT_TRUE(Polys.empty());
    EXPECT_EQ(BackBuffer.Bitmap, nullptr);
    // The frame loop then draws nothing and does not fail.
    bool Presented = false;
    RunFrame(0, [&](const TBitmap&) { Presented = true; });
    EXPECT_FALSE(Presented);
    std::filesystem::remove_all(Empty);
}

TEST_F(Store, ReleaseEngineEmptiesTheStores) {
    CreateBackBuffer(8, 4);
    BuildDemoScene();
    ReleaseEngine();
    EXPECT_TRUE(Polys.empty() && Vects.empty() && AuxVects.empty() && Textures.empty() && TexturePixels.empty());
    EXPECT_TRUE(BackBuffer.ScanLines.empty() && BackBuffer.LineFill.empty());
    EXPECT_EQ(BackBuffer.ZBuffer.Rows(), 0);
}

} // namespace
} // namespace engine::test

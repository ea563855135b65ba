// The model viewer: views and the orbit, the user's control of it, and the shading pass (the
// same pixels on every path, never brighter than the unshaded frame, a face seen head-on at
// full light, both turning senses alike, the background where nothing is drawn).
#include "support.h"

#include "demo/demo.h"
#include "engine/parallel.h"
#include "engine/view.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace engine::test {
namespace {

namespace fs = std::filesystem;

// Checks the viewer from its numbers up to its pixels. The first cases treat views as plain
// values: text is parsed and formatted, the orbit turns the azimuth with the tick, and a control
// object shifts that tick and edits the starting view. The later cases render 96 x 72 frames and
// compare snapshots of the back buffer. The engine's state is global, so a kernel is chosen before
// the frame is drawn, and a pixel read straight from the back buffer belongs to the latest frame.
TEST(View, ParsesThreeNumbersWithinTheLimits) {
    struct TCase {
        const char* Text;
        float Azimuth, Elevation, Distance;
    };
    // Azimuths are wrapped into (-180, 180], not refused: 190 - 360 = -170, 540 - 360 = 180, and
    // -180 becomes 180. Elevation and distance are not wrapped; -89 and 40 are still accepted.
    const TCase Good[] = {
        {"0,20,10", 0, 20, 10},          {"-45.5,+10,8.5", -45.5f, 10, 8.5f}, {"190,0,10", -170, 0, 10},
        {"540,0,10", 180, 0, 10},        {"-180,0,10", 180, 0, 10},          {"180,-89,40", 180, -89, 40},
        {"1e2,0,1e1", 100, 0, 10},
    };
    for (const TCase& C : Good) {
        TView V;
        std::string Why;
        ASSERT_TRUE(ParseView(C.Text, V, Why)) << C.Text << ": " << Why;
        EXPECT_TRUE(SameBits(V.Azimuth, C.Azimuth)) << C.Text;
        EXPECT_TRUE(SameBits(V.Elevation, C.Elevation)) << C.Text;
        EXPECT_TRUE(SameBits(V.Distance, C.Distance)) << C.Text;
    }
    // Wrong counts, stray characters, hexadecimal and non-finite numbers are refused, and so are
    // an elevation of 90 and distances of 8 and 41.
    for (const char* Bad : {"", "1,2", "1,2,3,4", "a,0,10", "0,90,10", "0,0,8", "0,0,41", "nan,0,10", "inf,0,10",
                            "0, 0,10", "0,0,10,", ",0,10", "0x10,0,10"}) {
        TView V;
        std::string Why;
        EXPECT_FALSE(ParseView(Bad, V, Why)) << "'" << Bad << "'";
        // The reason must quote the whole input, not just the field that failed.
        EXPECT_NE(Why.find(std::string("'") + Bad + "'"), std::string::npos) << Why;
    }
}

TEST(View, FormatGivesBackTheSameFloatsAndTickZeroTheSameView) {
    std::mt19937 Random(7);
    // The azimuth starts just above -180 because -180 itself would come back as 180 and fail the
    // bit comparison.
    std::uniform_real_distribution<float> Azimuth(-179.99f, 180), Elevation(-89, 89), Distance(8.5f, 40);
    for (int I = 0; I < 2000; ++I) {
        const TView V{Azimuth(Random), Elevation(Random), Distance(Random)};
        TView Back;
        std::string Why;
        ASSERT_TRUE(ParseView(FormatView(V), Back, Why)) << FormatView(V) << ": " << Why;
        ASSERT_TRUE(SameBits(Back.Azimuth, V.Azimuth)) << FormatView(V);
        ASSERT_TRUE(SameBits(Back.Elevation, V.Elevation)) << FormatView(V);
        ASSERT_TRUE(SameBits(Back.Distance, V.Distance)) << FormatView(V);
        // Tick zero must hand the azimuth through without arithmetic that could round it.
        const TView Same = OrbitView(V, 0);
        ASSERT_TRUE(SameBits(Same.Azimuth, V.Azimuth)) << FormatView(V);
    }
}

TEST(View, TheOrbitTurnsLikeTheDemoCircle) {
    // A quarter turn of ticks takes 90 degrees off the azimuth, within the (-180, 180] range.
    EXPECT_NEAR(OrbitView({0, 20, 10}, 15708).Azimuth, -90.0f, 0.01f);
    // -100 - 90 = -190 lies outside the range, so a full turn is added: 170.
    EXPECT_NEAR(OrbitView({-100, 20, 10}, 15708).Azimuth, 170.0f, 0.01f);
    // The demo's home view turned by the orbit is the demo camera's eye, to rounding.
    for (const uint32_t Tick : {0u, 5000u, 20000u, 52000u, 4294900000u}) {
        SetUpCamera(Tick);
        // Both camera set-ups leave their result in ModelView, so the first must be kept before
        // the second replaces it.
        const TMatrix Circle = ModelView;
        const TView V = OrbitView(DemoHomeView, Tick);
        SetUpOrbitCamera(V.Azimuth, V.Elevation, V.Distance, MakeVect(2.5f, 2.5f, 0));
        for (int I = 0; I < 16; ++I) EXPECT_NEAR(ModelView[I], Circle[I], 2e-4f) << "tick " << Tick << ", element " << I;
    }
}

TEST(View, TheControlPausesResumesTurnsZoomsAndResets) {
    TOrbitControl Control(ModelHomeView);
    EXPECT_FALSE(Control.Touched());
    EXPECT_EQ(Control.FrameTick(1000), 1000u);
    Control.TogglePause(1000);
    EXPECT_TRUE(Control.Paused());
    EXPECT_EQ(Control.FrameTick(5000), 1000u);  // held while paused
    // The pause lasted from 1000 to 5000, and those 4000 ticks are taken off from here on: 5000
    // gives 1000 and 6000 gives 2000.
    Control.TogglePause(5000);
    EXPECT_EQ(Control.FrameTick(5000), 1000u);  // goes on from where it stopped
    EXPECT_EQ(Control.FrameTick(6000), 2000u);
    Control.Drag(10, 5);
    EXPECT_FLOAT_EQ(Control.Start().Azimuth, -4.0f);
    EXPECT_FLOAT_EQ(Control.Start().Elevation, 22.0f);
    // A drag far past the top must stop exactly at the limit, hence the exact comparison.
    Control.Drag(0, 10000);
    EXPECT_EQ(Control.Start().Elevation, MaxViewElevation);
    Control.Zoom(1);
    EXPECT_FLOAT_EQ(Control.Start().Distance, 9.0f);
    // Positive steps move nearer and negative ones farther; each overshoot ends exactly on its
    // limit.
    Control.Zoom(100);
    EXPECT_EQ(Control.Start().Distance, MinViewDistance);
    Control.Zoom(-100);
    EXPECT_EQ(Control.Start().Distance, MaxViewDistance);
    Control.Zoom(std::nanf(""));  // nothing; and a huge count of steps ends at once, at the limit
    EXPECT_EQ(Control.Start().Distance, MaxViewDistance);
    // The distance stands at the far limit here, so arriving at the near one proves the huge step
    // count was acted on.
    Control.Zoom(1e30f);
    EXPECT_EQ(Control.Start().Distance, MinViewDistance);
    // Reset makes the given tick the new zero and drops the drags and zooms above, so the view at
    // that tick is exactly the home view.
    Control.Reset(9000);
    EXPECT_EQ(Control.FrameTick(9000), 0u);
    const TView Home = Control.View(9000);
    EXPECT_EQ(Home.Azimuth, ModelHomeView.Azimuth);
    EXPECT_EQ(Home.Elevation, ModelHomeView.Elevation);
    EXPECT_EQ(Home.Distance, ModelHomeView.Distance);
}

// A white square of side 2 in the plane z = 0 facing +Z, its corners in the order given, as an
// OBJ file in a folder of its own.
std::string WriteSquare(const fs::path& Dir, bool Reversed) {
    fs::create_directories(Dir);
    // The temporary stream closes at the end of the statement, so the material is on disk before
    // the OBJ that names it.
    std::ofstream(Dir / "white.mtl") << "newmtl white\nKd 1 1 1\n";
    std::ofstream Obj(Dir / "square.obj");
    Obj << "mtllib white.mtl\nusemtl white\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n";
    // Both orders split the square along the diagonal from corner 1 to corner 3, so only the
    // turning sense differs: 1 2 3 runs counter-clockwise seen from +Z, 1 4 3 clockwise.
    Obj << (Reversed ? "f 1 4 3\nf 1 3 2\n" : "f 1 2 3\nf 1 3 4\n");
    return (Dir / "square.obj").string();
}

// Fixture that renders one picture per call, starting the scene anew each time so that pictures in
// one test can be compared.
class ShadedFrames : public EngineTest {
protected:
    void TearDown() override {
        ShutDown();
        EngineTest::TearDown();
    }
    // The frame of Model at Tick with Options, drawn with Threads threads.
    TBackSnapshot Frame(const std::string& Model, const TSceneOptions& Options, uint32_t Tick, int32_t Threads,
                        std::optional<TView> View = std::nullopt) {
        // A test calls this many times, so the previous scene is closed before the engine is reset
        // and started again.
        ShutDown();
        ResetEngine();
        SetThreadCount(Threads);
        StartUpScene(96, 72, Model, Options);
        SetStartView(View);
        RunFrameRows(Tick, [](const TBitmap&, int32_t, int32_t) {});
        // The bands were whitened once handed over: draw once more, keeping the image.
        DrawFrame(FrameFirstForTests(), FrameSize());
        // Taken by value before the next call draws over the back buffer.
        TBackSnapshot S = SnapshotBackBuffer();
        SetThreadCount(1);
        return S;
    }
    // The current frame's polygons are the last ones in Polys: with 112 in all and a frame of 12,
    // the first is 100.
    static int32_t FrameFirstForTests() { return static_cast<int32_t>(Polys.size()) - FrameSize(); }
};

TEST_F(ShadedFrames, EveryKernelAndThreadCountGivesTheSamePixels) {
    const std::string Cube = std::string(ENGINE_SOURCE_DIR) + "/tests/models/cube.obj";
    const std::string Pyramids = std::string(ENGINE_SOURCE_DIR) + "/tests/models/pyramids.gltf";
    for (const std::string& Model : {Cube, Pyramids}) {
        for (const TShading Mode : {TShading::Flat, TShading::Smooth}) {
            TSceneOptions Options;
            Options.Shading = Mode;
            SetFillKernel(TFillKernel::Plain);
            // The plain kernel on one thread is the yardstick for all the other combinations.
            const TBackSnapshot Reference = Frame(Model, Options, 5000, 1);
            for (const TFillKernel Kernel : AllFillKernels()) {
                // Kernels reported as unavailable are skipped, so the coverage depends on the
                // machine.
                if (!FillKernelAvailable(Kernel)) continue;
                for (const int32_t Threads : {1, 3, 8}) {
                    SetFillKernel(Kernel);
                    EXPECT_TRUE(SameSnapshot(Frame(Model, Options, 5000, Threads), Reference))
                        << Model << ", " << ShadingName(Mode) << ", " << FillKernelName(Kernel) << ", " << Threads << " threads";
                }
            }
        }
    }
}

TEST_F(ShadedFrames, DarkensButNeverBrightensAndCountsTheSamePixels) {
    const std::string Cube = std::string(ENGINE_SOURCE_DIR) + "/tests/models/cube.obj";
    TSceneOptions Plain;
    Plain.Shading = TShading::None;
    for (const uint32_t Tick : {0u, 5000u, 30000u}) {
        const TBackSnapshot Unshaded = Frame(Cube, Plain, Tick, 1);
        for (const TShading Mode : {TShading::Flat, TShading::Smooth}) {
            TSceneOptions Options;
            Options.Shading = Mode;
            const TBackSnapshot Shaded = Frame(Cube, Options, Tick, 1);
            // Shading may change colours but not what is drawn, so the counters must agree as well
            // as the image size.
            EXPECT_EQ(Shaded.Pixels, Unshaded.Pixels);
            EXPECT_EQ(Shaded.Numbers, Unshaded.Numbers);
            ASSERT_EQ(Shaded.Image.size(), Unshaded.Image.size());
            int32_t Darker = 0;
            for (size_t I = 0; I < Shaded.Image.size(); ++I) {
                // Compared byte by byte, so one channel cannot brighten behind another that
                // darkens.
                ASSERT_LE(Shaded.Image[I], Unshaded.Image[I]) << "byte " << I << ", " << ShadingName(Mode);
                Darker += Shaded.Image[I] < Unshaded.Image[I];
            }
            // Without this, a shading pass that did nothing would satisfy the comparison above.
            EXPECT_GT(Darker, 100) << ShadingName(Mode) << " at tick " << Tick;
        }
    }
}

TEST_F(ShadedFrames, AWhiteFaceHeadOnIsWhiteAndBothTurningSensesAreLitAlike) {
    const fs::path Dir = fs::temp_directory_path() / ("engine-shading-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // Both squares use the same file names, so each needs its own folder.
    const std::string Forward = WriteSquare(Dir / "forward", false), Backward = WriteSquare(Dir / "backward", true);
    for (const TShading Mode : {TShading::Flat, TShading::Smooth}) {
        TSceneOptions Options;
        Options.Shading = Mode;
        // Seen from the front and from behind: the same light.
        for (const float Azimuth : {0.0f, 180.0f, 30.0f}) {
            const TView View{Azimuth, 0, 10};
            const TBackSnapshot A = Frame(Forward, Options, 0, 1, View);
            // Reads the centre of the 96 x 72 back buffer, which must happen before the second
            // Frame call below replaces the picture.
            const TColor Middle = BackPixel(48, 36);
            if (Azimuth != 30.0f) EXPECT_EQ(Middle, clWhite) << ShadingName(Mode) << " at azimuth " << Azimuth;
            else EXPECT_LT(Middle & 0xFF, 0xFFu) << ShadingName(Mode) << " turned 30 degrees";
            // The square does not reach the corner, which must keep the background colour and stay
            // unshaded.
            EXPECT_EQ(BackPixel(0, 0), ModelBackground);
            const TBackSnapshot B = Frame(Backward, Options, 0, 1, View);
            EXPECT_EQ(A.Image, B.Image) << ShadingName(Mode) << " at azimuth " << Azimuth;
        }
    }
    std::error_code Error;
    // With the error code given, a failed removal does not throw and so does not fail the test.
    fs::remove_all(Dir, Error);
}

TEST_F(ShadedFrames, NoneAndTheDemoSceneKeepTheirPixels) {
    // The demo scene's frame is unchanged by the shading module being there: none is its mode,
    // and its background white.
    StartUp(96, 72, std::string(ENGINE_SOURCE_DIR) + "/assets");
    EXPECT_EQ(Shading(), TShading::None);
    EXPECT_EQ(BackBuffer.Background, clWhite);
    RunFrame(5000, nullptr);
    // The demo frame is drawn from polygon 0, unlike the model frames, which are taken from the
    // end of Polys.
    DrawFrame(0, FramePolygons);
    const TBackSnapshot Demo = SnapshotBackBuffer();
    // Switching to smooth and back must leave nothing behind; the same tick is then drawn again,
    // so a difference could only come from the switch.
    SetShading(TShading::Smooth);
    SetShading(TShading::None);
    RunFrame(5000, nullptr);
    DrawFrame(0, FramePolygons);
    EXPECT_TRUE(SameSnapshot(SnapshotBackBuffer(), Demo));
}

} // namespace
} // namespace engine::test

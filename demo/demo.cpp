/*
 * Builds a scene, the demo's squares or a model, and draws frames of it for given ticks. The
 * start-up functions fill the engine's stores and set the file-wide state: which polygons to draw,
 * which camera to use and whether start-up finished. The frame functions check that last flag, set
 * up the camera and hand the polygon range to DrawFrame. TFrameLoop runs frames in fours and turns
 * their number and the elapsed ticks into a caption.
 */
#include "demo/demo.h"

#include "engine/backbuffer.h"
#include "engine/extended.h"
#include "engine/geometry.h"
#include "engine/parallel.h"
#include "engine/raster.h"
#include "engine/store.h"
#include "model/model.h"
#include "platform/ticks.h"

#include <cmath>

namespace engine {

namespace {

bool Complete = false;
int32_t FrameFirst = 0, FrameCount = FramePolygons;
bool IsModel = false;
std::optional<TView> Start;
std::vector<std::string> Warnings;


// The two halves of the square of side 5 at depth Z.
void AddSquare(float Z) {
    const TVect Normal = MakeVect(0, 0, 1);
    // Three corners, then a normal for each; texture coordinates are the corner's X and Y over 5,
    // so (5, 0) maps to (1, 0).
    const TVect Lower[6] = {MakeVect(0, 0, Z), MakeVect(5, 0, Z), MakeVect(5, 5, Z), Normal, Normal, Normal};
    AddTriangle(Lower, 1, MakeTexCoords(0, 0, 1, 0, 1, 1));
    const TVect Upper[6] = {MakeVect(0, 0, Z), MakeVect(0, 5, Z), MakeVect(5, 5, Z), Normal, Normal, Normal};
    AddTriangle(Upper, 0, MakeTexCoords(0, 0, 0, 1, 1, 1));
}

std::string InDir(const std::string& Dir, const char* Name) {
    // Tested first because back() needs a non-empty string, and a joined "/" would name the root
    // folder.
    if (Dir.empty()) return Name;
    return Dir.back() == '/' ? Dir + Name : Dir + "/" + Name;
}

} // namespace

void BuildDemoScene() {
    AddSquare(-1.0f);
    // Depths -5 to -54. With the square above that makes 51 squares or 102 triangles; in an empty
    // store the one at -54 gets indexes 100 and 101, beyond FramePolygons.
    for (int32_t I = 0; I < 50; ++I) AddSquare(static_cast<float>(-5 - I));
}

void StartUp(int32_t Width, int32_t Height, const std::string& TextureDir) {
    // Lowered first and raised last, so a texture that throws leaves the frame functions doing
    // nothing.
    Complete = false;
    IsModel = false;
    Start.reset();
    Warnings.clear();
    SetShading(TShading::None);
    // Has to precede CreateBackBuffer, which paints the new bitmap in any background other than
    // white.
    BackBuffer.Background = clWhite;
    ExtSetThreadPrecision();  // the projection below is computed in extended precision
    SetViewport(Width, Height);
    SetUpProjection(Width, Height);
    LoadTexture(InDir(TextureDir, "wall.jpg"));
    LoadTexture(InDir(TextureDir, "height.jpg"));
    CreateBackBuffer(Width, Height);
    BuildDemoScene();
    FrameFirst = 0;
    FrameCount = FramePolygons;
    Complete = true;
}

void StartUpScene(int32_t Width, int32_t Height, const std::string& ModelFile, const TSceneOptions& Options) {
    Complete = false;
    IsModel = true;
    Start.reset();
    Warnings.clear();
    FrameFirst = 0;
    FrameCount = 0;  // nothing is drawn unless the model loads
    SetShading(TShading::None);
    ExtSetThreadPrecision();
    SetViewport(Width, Height);
    SetUpProjection(Width, Height);
    TModelOptions Load;
    Load.Strict = Options.Strict;
    Load.Normals = Options.Shading == TShading::Smooth;
    Load.Place = TPlacement{SceneCentre, ModelRadius};
    TModelInfo Model = LoadModel(ModelFile, Load);
    Warnings = std::move(Model.Warnings);
    BackBuffer.Background = Options.Background;
    CreateBackBuffer(Width, Height);
    // Comes after the load because it needs the model's first polygon and takes over its corner
    // colours; until then shading stays None.
    SetShading(Options.Shading, Model.FirstPoly, std::move(Model.CornerColours));
    FrameFirst = Model.FirstPoly;
    FrameCount = Model.Triangles;
    Complete = true;
}

void SetUpFrameCamera(uint32_t Tick) {
    if (!IsModel && !Start) {
        SetUpCamera(Tick);
        return;
    }
    const TView V = ViewAt(Tick);
    SetUpOrbitCamera(V.Azimuth, V.Elevation, V.Distance, SceneCentre);
}

const std::vector<std::string>& SceneWarnings() { return Warnings; }

bool SceneIsModel() { return IsModel; }

void SetStartView(std::optional<TView> View) { Start = View; }

// A start view wins over the scene's home view, whichever scene is loaded.
TView ViewAt(uint32_t Tick) { return OrbitView(Start ? *Start : IsModel ? ModelHomeView : DemoHomeView, Tick); }

int32_t FrameSize() { return FrameCount; }

std::string Caption(int32_t Polygons) { return "Engine v0.1 Software rendering " + std::to_string(Polygons) + " polygons."; }

std::string SceneCaption() { return Caption(FrameCount); }

bool StartUpComplete() { return Complete; }

void RunFrame(uint32_t Tick, const std::function<void(const TBitmap&)>& Present) {
    if (!Complete) return;
    ExtSetThreadPrecision();  // frames may run on another thread than start-up
    SetUpFrameCamera(Tick);
    // Clear, set-up of polygons 0 to 99 (as DrawPoly(0) ... DrawPoly(99) in order; every
    // triangle of a model), span filling and release.
    DrawFrame(FrameFirst, FrameCount);
    // Present has to see the image before the white fill wipes it for the next frame.
    if (Present) Present(*BackBuffer.Bitmap);
    WhitenBackBuffer();
}

void RunFrameRows(uint32_t Tick, TPresentRows Present) {
    if (!Complete) return;
    ExtSetThreadPrecision();  // frames may run on another thread than start-up
    SetUpFrameCamera(Tick);
    // No white fill follows here, since DrawFrame whitens each band once it has been presented.
    DrawFrame(FrameFirst, FrameCount, Present);
}

void RunFrameRows(uint32_t Tick, TPresentRows Present, TFramePhases& Phases) {
    if (!Complete) return;
    ExtSetThreadPrecision();
    SetUpFrameCamera(Tick);
    DrawFrame(FrameFirst, FrameCount, Present, Phases);
}

std::string FrameRateCaption(int32_t Frames, uint32_t ElapsedMs, int32_t Count) {
    if (ElapsedMs == 0) return {};
    // 4 frames in 64 ms give 62.5, which is reported as 62.
    const Ext Rate = Ext(Frames) * Ext(1000) / Ext(ElapsedMs);
    const int64_t Rounded = ExtRoundToInt(Rate);
    return SceneCaption() + " FPS=" + std::to_string(Rounded) +
           " xcount=" + std::to_string(Count);
}

TFrameLoop::TFrameLoop() : StartTick_(GetTickCount()) {}

std::string TFrameLoop::RunGroup(const std::function<void(const TBitmap&)>& Present) {
    for (int Frame = 0; Frame < 4; ++Frame) {
        RunFrame(FrameTick ? FrameTick() : GetTickCount(), Present);
        ++Frames_;
    }
    return Report();
}

std::string TFrameLoop::RunGroupRows(TPresentRows Present, const std::function<void()>& Begin,
                                     const std::function<void()>& End) {
    for (int Frame = 0; Frame < 4; ++Frame) {
        if (Begin) Begin();
        RunFrameRows(FrameTick ? FrameTick() : GetTickCount(), Present);
        if (End) End();
        ++Frames_;
    }
    return Report();
}

std::string TFrameLoop::Report() {
    const uint32_t EndTick = GetTickCount();
    // The unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    std::string Text = FrameRateCaption(Frames_, EndTick - StartTick_, PixelCount);
    // An empty caption keeps the count and the start tick, so the next group reports eight frames
    // over the longer interval.
    if (!Text.empty()) {
        Frames_ = 0;
        StartTick_ = EndTick;
    }
    return Text;
}

void ShutDown() {
    ReleaseEngine();
    SetShading(TShading::None);
    IsModel = false;
    Start.reset();
    // From here the frame functions return at once instead of drawing from released arrays.
    Complete = false;
    FrameFirst = 0;
    FrameCount = FramePolygons;
}

} // namespace engine

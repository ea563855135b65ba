// The demo's front end in a web page. The page's script (page.js) calls the functions below:
// start-up once per scene, then one group of four frames per turn of the browser's event loop,
// which stands for the desktop loop's message processing between groups; between groups, what
// the user does to the orbit (drags, the wheel, pinches, pause, reset) and the look (shading,
// background). Each finished frame goes to the page's canvas as it is drawn, and each
// frame-rate report to the page's title.
//
// The textures, or the model and its files, are read from the in-memory file system, where the
// page's script has put the files it fetched from beside the page or the user opened.
//
// Built with -pthread (engine-threads.js), frames are drawn on the engine's worker pool, its
// workers being the module's WebAssembly threads and part 0 the page's own thread, which waits
// for the others at the end of each step of the frame; built without, on the page's thread.
#include "demo/demo.h"
#include "cli/options.h"
#include "engine/backbuffer.h"
#include "engine/parallel.h"
#include "engine/view.h"
#include "platform/ticks.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Hands the page Width x Height pixels, 4 bytes each (red, green, blue, 255), top row first, as
// a view of the module's memory (taken here, where the module keeps its views current after the
// memory grew on another thread).
EM_JS(void, PageShowFrame, (const uint8_t* Pixels, int32_t Width, int32_t Height),
      { Module.showFrame(HEAPU8.subarray(Pixels, Pixels + Width * Height * 4), Width, Height); });
// The caption line (page title and the line under the canvas).
EM_JS(void, PageShowCaption, (const char* Text), { Module.showCaption(UTF8ToString(Text)); });
// A message in place of the error box.
EM_JS(void, PageShowError, (const char* Text), { Module.showError(UTF8ToString(Text)); });

namespace {

uint32_t StartTick = 0;    // the tick counter's reading at start-up
bool Frozen = false;       // every frame for StartTick

// The scene and how it is shown: the model's file ("" for the demo scene) and what the URL
// or the page's controls chose (empty: the scene's own default).
int32_t Width = 0, Height = 0;
std::string SceneFile;
std::optional<engine::TShading> ShadingChoice;
std::optional<engine::TColor> BackgroundChoice;
std::optional<engine::TView> ViewChoice;

// The user's hold on the orbit, from the scene's home (or the chosen view), and the tick of
// the last frame drawn.
engine::TOrbitControl Control;
uint32_t LastTick = 0;

std::unique_ptr<engine::TFrameLoop> Loop;
std::vector<uint32_t> Rgba;   // the frame in the canvas's byte order

// The tick counter's reading for the orbit control: the frozen one when frozen.
uint32_t Now() { return Frozen ? StartTick : engine::GetTickCount(); }

// The tick of the next frame. Untouched, the scene's own camera (or the chosen view's orbit)
// at the counter's reading, as engine-render draws it; once the user has taken hold, the
// control's view and tick.
uint32_t NextFrameTick() {
    const uint32_t Tick = Now();
    if (Control.Touched()) {
        engine::SetStartView(Control.Start());
        LastTick = Control.FrameTick(Tick);
    } else {
        LastTick = Tick;
    }
    return LastTick;
}

// Reads the shading and background texts ("" for the scene's default) into the choices;
// false after showing why not, the choices then unchanged.
bool ReadLook(const std::string& Shading, const std::string& Background) {
    std::optional<engine::TShading> NewShading;
    std::optional<engine::TColor> NewBackground;
    std::string Why;
    if (!Shading.empty() && !(NewShading = engine::cli::ReadShading("shading", Shading, Why))) {
        PageShowError(Why.c_str());
        return false;
    }
    if (!Background.empty() && !(NewBackground = engine::cli::ReadBackground("background", Background, Why))) {
        PageShowError(Why.c_str());
        return false;
    }
    ShadingChoice = NewShading;
    BackgroundChoice = NewBackground;
    return true;
}

// The scene's start-up with the choices, as engine-render does it: the model's options for a
// model, the demo's start-up followed by its shading and background otherwise; then the chosen
// view. False after showing the loader's message.
bool StartScene() {
    engine::ShutDown();
    try {
        if (SceneFile.empty()) {
            engine::StartUp(Width, Height);
            if (ShadingChoice) engine::SetShading(*ShadingChoice);
            if (BackgroundChoice) engine::SetBackground(*BackgroundChoice);
        } else {
            engine::TSceneOptions Show;
            Show.Shading = ShadingChoice.value_or(Show.Shading);
            Show.Background = BackgroundChoice.value_or(Show.Background);
            engine::StartUpScene(Width, Height, SceneFile, Show);
            // What the model drew otherwise than its file asks goes to the browser's console.
            for (const std::string& Warning : engine::SceneWarnings()) std::fprintf(stderr, "warning: %s\n", Warning.c_str());
        }
    } catch (const std::exception& E) {
        PageShowError(E.what());
        return false;
    }
    if (ViewChoice) engine::SetStartView(*ViewChoice);
    Loop = std::make_unique<engine::TFrameLoop>();
    Loop->FrameTick = &NextFrameTick;
    return true;
}

// The back buffer's 32-bit pixels (bytes blue, green, red, unused; rows in the bitmap's own
// order) as the canvas's bytes red, green, blue, alpha, top row first.
void Present(const engine::TBitmap& Bitmap) {
    const int32_t Width = Bitmap.Width(), Height = Bitmap.Height();
    Rgba.resize(static_cast<size_t>(Width) * Height);
    uint32_t* Out = Rgba.data();
    for (int32_t Y = 0; Y < Height; ++Y) {
        const uint8_t* Row = Bitmap.ScanLine(Y);
        for (int32_t X = 0; X < Width; ++X, Row += 4)
            *Out++ = Row[2] | uint32_t{Row[1]} << 8 | uint32_t{Row[0]} << 16 | 0xFF000000u;
    }
    PageShowFrame(reinterpret_cast<const uint8_t*>(Rgba.data()), Width, Height);
}

std::string Text(const char* Value) { return Value ? Value : ""; }

// The most threads a frame may take here: one per processor the browser reports, up to the
// engine's most, as the module made its workers at start-up (PTHREAD_POOL_SIZE in
// web/CMakeLists.txt); one without threads.
int32_t MostThreads() {
#if defined(__EMSCRIPTEN_PTHREADS__)
    return std::min(engine::HardwareThreads(), engine::DefaultMostThreads);
#else
    return 1;
#endif
}

} // namespace

extern "C" {

// Start-up for a Width x Height canvas with the textures in the current folder, or with the
// model in the file Scene when it is not empty (see StartUpScene). Tick, when not empty, is the
// tick counter's reading at start-up in milliseconds (the counter then runs on from it); Freeze
// draws every frame for that reading while the frame rate is still measured. Shading,
// Background and View, when not empty, are read as engine-render's --shading, --background and
// --view. May be called again: the frames of the scene before stop and its stores are
// released. Returns 1 when frames can follow; 0 after showing why not (a bad parameter, with
// the program's message, or the loader's message for a texture or model that failed).
EMSCRIPTEN_KEEPALIVE int WebStartUp(int32_t CanvasWidth, int32_t CanvasHeight, const char* Tick, int Freeze,
                                    const char* Scene, const char* Shading, const char* Background,
                                    const char* View) {
    Loop.reset();
    engine::ShutDown();
    Width = CanvasWidth;
    Height = CanvasHeight;
    SceneFile = Text(Scene);
    PageShowCaption(engine::Caption(SceneFile.empty() ? engine::FramePolygons : 0).c_str());
    const std::string TickText = Text(Tick), ViewText = Text(View);
    std::string Why;
    if (!ReadLook(Text(Shading), Text(Background))) return 0;
    ViewChoice.reset();
    if (!ViewText.empty() && !(ViewChoice = engine::cli::ReadView("view", ViewText, Why))) {
        PageShowError(Why.c_str());
        return 0;
    }
    if (!TickText.empty()) {
        const auto Value = engine::cli::ReadTick("tick", TickText, Why);
        if (!Value) {
            PageShowError(Why.c_str());
            return 0;
        }
        StartTick = Value->Ms;
        engine::StartTickCount(StartTick);
    } else {
        StartTick = engine::GetTickCount();
    }
    Frozen = Freeze != 0;
    Control = engine::TOrbitControl(ViewChoice.value_or(SceneFile.empty() ? engine::DemoHomeView : engine::ModelHomeView));
    LastTick = StartTick;
    if (!StartScene()) return 0;
    PageShowCaption(engine::SceneCaption().c_str());
    return 1;
}

// The scene shown otherwise: Shading and Background as WebStartUp reads them ("" for the
// scene's default). The demo scene takes them at once; a model is started again with them
// (its corner light depends on the shading), the tick counter and the orbit going on. Returns
// 1 when frames go on; 0 after showing why not (a bad value leaves the scene as it was).
EMSCRIPTEN_KEEPALIVE int WebSetLook(const char* Shading, const char* Background) {
    if (!ReadLook(Text(Shading), Text(Background))) return 0;
    if (!Loop) return 0;
    if (!SceneFile.empty()) {
        if (StartScene()) return 1;
        Loop.reset();
        return 0;
    }
    engine::SetShading(ShadingChoice.value_or(engine::TShading::None));
    engine::SetBackground(BackgroundChoice.value_or(engine::clWhite));
    return 1;
}

// The threads of every frame from now on: Threads read as engine-render's --threads, or for ""
// the tools' default for a Width x Height canvas; either way at most the most this module
// allows (one without WebAssembly threads). Returns the number taken; 0 after showing why not.
EMSCRIPTEN_KEEPALIVE int WebSetThreads(const char* Threads, int32_t CanvasWidth, int32_t CanvasHeight) {
    int32_t Count = engine::DefaultThreadCount(CanvasWidth, CanvasHeight);
    const std::string ThreadsText = Text(Threads);
    if (!ThreadsText.empty()) {
        std::string Why;
        const auto Value = engine::cli::ReadThreads("threads", ThreadsText, Why);
        if (!Value) {
            PageShowError(Why.c_str());
            return 0;
        }
        Count = Value->N;
    }
    engine::SetThreadCount(std::min(Count, MostThreads()));
    return engine::ThreadCount();
}

// The shading and the background the scene is shown with, as "MODE #RRGGBB", for the page's
// controls.
EMSCRIPTEN_KEEPALIVE const char* WebLook() {
    static std::string Look;
    const engine::TShading Shading = ShadingChoice.value_or(SceneFile.empty() ? engine::TShading::None : engine::TShading::Smooth);
    const uint32_t Colour = BackgroundChoice.value_or(SceneFile.empty() ? engine::clWhite : engine::ModelBackground);
    char Hex[8];
    // TColor holds red in its lowest byte.
    std::snprintf(Hex, sizeof Hex, "#%02x%02x%02x", Colour & 0xFF, Colour >> 8 & 0xFF, Colour >> 16 & 0xFF);
    Look = std::string(engine::ShadingName(Shading)) + " " + Hex;
    return Look.c_str();
}

// The view of the frame drawn last, as engine-render's --view takes it with --tick 0.
EMSCRIPTEN_KEEPALIVE const char* WebView() {
    static std::string View;
    View = engine::FormatView(engine::ViewAt(LastTick));
    return View.c_str();
}

// What the user does to the orbit (see TOrbitControl): a drag of Dx, Dy pixels; Steps of the
// wheel or a pinch, positive nearer (anything but a number from -100 to 100 is taken as the
// nearest of those); pause or resume; back to the start.
EMSCRIPTEN_KEEPALIVE void WebDrag(int32_t Dx, int32_t Dy) { Control.Drag(Dx, Dy); }
EMSCRIPTEN_KEEPALIVE void WebZoom(float Steps) {
    // A step beyond either limit changes nothing more; a step that is no number is none.
    Control.Zoom(Steps >= -100.0f && Steps <= 100.0f ? Steps : Steps > 100.0f ? 100.0f : Steps < -100.0f ? -100.0f : 0.0f);
}
EMSCRIPTEN_KEEPALIVE void WebTogglePause() { Control.TogglePause(Now()); }
EMSCRIPTEN_KEEPALIVE void WebReset() { Control.Reset(Now()); }
// 1 while the orbit is paused.
EMSCRIPTEN_KEEPALIVE int WebPaused() { return Control.Paused() ? 1 : 0; }

// Stops the frames and releases the scene: the caption then counts 0 polygons.
EMSCRIPTEN_KEEPALIVE void WebStop() {
    Loop.reset();
    engine::ShutDown();
    PageShowCaption(engine::Caption(0).c_str());
}

// One group of four frames, each shown as it is drawn, then the caption when the group closed
// a report.
EMSCRIPTEN_KEEPALIVE void WebRunGroup() {
    if (!Loop) return;
    const std::string Text = Loop->RunGroup(&Present);
    if (!Text.empty()) PageShowCaption(Text.c_str());
}

} // extern "C"

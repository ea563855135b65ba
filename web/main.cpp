// The demo's front end in a web page. The page's script (page.js) calls the two functions
// below: start-up once, then one group of four frames per turn of the browser's event loop,
// which stands for the desktop loop's message processing between groups. Each finished frame
// goes to the page's canvas as it is drawn, and each frame-rate report to the page's title.
//
// The textures, or the model and its files, are read from the in-memory file system, where the
// page's script has put the files it fetched from beside the page or the user opened.
#include "app/demo.h"
#include "platform/ticks.h"
#include "cli/options.h"

#include <emscripten.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

// Hands the page Width x Height pixels, 4 bytes each (red, green, blue, 255), top row first.
EM_JS(void, PageShowFrame, (const uint8_t* Pixels, int32_t Width, int32_t Height),
      { Module.showFrame(Pixels, Width, Height); });
// The caption line (page title and the line under the canvas).
EM_JS(void, PageShowCaption, (const char* Text), { Module.showCaption(UTF8ToString(Text)); });
// A message in place of the error box.
EM_JS(void, PageShowError, (const char* Text), { Module.showError(UTF8ToString(Text)); });

namespace {

uint32_t StartTick = 0;    // the tick counter's reading at start-up
uint32_t TickOffset = 0;
uint32_t OffsetTicks() { return engine::MonotonicTickCount() + TickOffset; }
uint32_t FrozenTick() { return StartTick; }

std::unique_ptr<engine::TFrameLoop> Loop;
std::vector<uint32_t> Rgba;   // the frame in the canvas's byte order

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

} // namespace

extern "C" {

// Start-up for a Width x Height canvas with the textures in the current folder, or with the
// model in the file Scene when it is not empty (see StartUpScene). Tick, when not empty, is the
// tick counter's reading at start-up in milliseconds (the counter then runs on from it); Freeze
// draws every frame for that reading while the frame rate is still measured. May be called
// again: the frames of the scene before stop and its stores are released. Returns 1 when
// frames can follow; 0 after showing why not (a bad Tick, or the loader's message for a texture
// or model that failed).
EMSCRIPTEN_KEEPALIVE int WebStartUp(int32_t Width, int32_t Height, const char* Tick, int Freeze, const char* Scene) {
    Loop.reset();
    engine::ShutDown();
    const std::string SceneFile = Scene ? Scene : "";
    PageShowCaption(SceneFile.empty() ? engine::InitialCaption : "Engine v0.1 Software rendering 0 polygons.");
    const std::string TickText = Tick ? Tick : "";
    if (!TickText.empty()) {
        const auto Value = engine::cli::ParseTick(TickText);
        if (!Value) {
            PageShowError(engine::cli::TickError("tick", TickText).c_str());
            return 0;
        }
        StartTick = *Value;
        TickOffset = StartTick - engine::MonotonicTickCount();
        engine::SetTickSource(&OffsetTicks);
    } else {
        StartTick = engine::GetTickCount();
    }
    try {
        if (SceneFile.empty()) engine::StartUp(Width, Height);
        else engine::StartUpScene(Width, Height, SceneFile);
    } catch (const std::exception& E) {
        PageShowError(E.what());
        return 0;
    }
    PageShowCaption(engine::SceneCaption().c_str());
    Loop = std::make_unique<engine::TFrameLoop>();
    if (Freeze) Loop->FrameTick = &FrozenTick;
    return 1;
}

// Stops the frames and releases the scene: the caption then counts 0 polygons.
EMSCRIPTEN_KEEPALIVE void WebStop() {
    Loop.reset();
    engine::ShutDown();
    PageShowCaption("Engine v0.1 Software rendering 0 polygons.");
}

// One group of four frames, each shown as it is drawn, then the caption when the group closed
// a report.
EMSCRIPTEN_KEEPALIVE void WebRunGroup() {
    if (!Loop) return;
    const std::string Text = Loop->RunGroup(&Present);
    if (!Text.empty()) PageShowCaption(Text.c_str());
}

} // extern "C"

// The demo's start-up sequence, its scene and its frame, shared by the window and the
// headless tools so that both draw the same pixels for the same tick.
#pragma once

#include "engine/view.h"
#include "engine/frame.h"
#include "engine/shading.h"
#include "platform/graphics.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Number of polygons the demo's frame sets up: indexes 0 to 99 of the store (the scene's last
// two triangles are never drawn).
constexpr int32_t FramePolygons = 100;

// The demo's start-up for an image of Width x Height pixels, in this order: viewport,
// projection, the two textures ("wall.jpg" as texture 0, "height.jpg" as texture 1, from
// TextureDir, "" meaning the current directory), back buffer, scene (BuildDemoScene); the
// sequence is listed in docs/design.md. A texture that fails to load throws the loader's error
// and the steps after it do not run.
void StartUp(int32_t Width, int32_t Height, const std::string& TextureDir = "");

// The point the camera of a model looks at and circles (the demo scene's camera too): the
// middle of a model's box is placed on it.
constexpr TVect SceneCentre{2.5f, 2.5f, 0.0f};
// Radius of the sphere a model is scaled to fill about SceneCentre: the orbit camera, 8.5 units
// away or more with its 45-degree field of view, sees it whole from every direction, and no
// part of it comes nearer than the 5 units within which span filling draws nothing.
constexpr float ModelRadius = 3.15f;

// How a model is shown.
struct TSceneOptions {
    TShading Shading = TShading::Smooth;
    TColor Background = ModelBackground;
    bool Strict = false;  // a missing side file (MTL, picture) refuses the model, not a warning
};

// The same start-up with the model in ModelFile as the scene (see model/model.h), placed on
// SceneCentre and scaled to ModelRadius, in place of the demo's textures and triangles; every
// triangle of the model is drawn, shaded and on the background as Options say. A model that
// does not load throws its EModelError and the later steps do not run; the stores are then
// unchanged.
void StartUpScene(int32_t Width, int32_t Height, const std::string& ModelFile, const TSceneOptions& Options = {});
// What the last StartUpScene's model drew otherwise than its file asks (missing side files and
// the like): one line each, "<file>: <what>", for the front end to show as warnings.
const std::vector<std::string>& SceneWarnings();
// Whether the scene is a model (the last start-up was StartUpScene).
bool SceneIsModel();

// The view the frames that follow are drawn from: the orbit from Start at each frame's tick
// (OrbitView). Empty, the scene's own camera: the demo's circle (SetUpCamera), a model's
// orbit from ModelHomeView. Start-up empties it.
void SetStartView(std::optional<TView> Start);
// The camera of the frame at Tick, as RunFrame sets it up: ModelView for the start view's orbit
// (SetStartView), or the scene's own camera.
void SetUpFrameCamera(uint32_t Tick);
// The view of the frame at Tick, as --view gives it back at tick 0: the scene's own camera
// for the demo scene is the orbit from DemoHomeView.
TView ViewAt(uint32_t Tick);

// Number of polygons each frame sets up: FramePolygons for the demo scene, every triangle of a
// model.
int32_t FrameSize();

// The caption before the first report of a scene of Polygons polygons: "Engine v0.1 Software
// rendering <Polygons> polygons." (the window's and the page's before start-up too).
std::string Caption(int32_t Polygons);
// Caption(FrameSize()): 100 for the demo scene, a model's triangle count (0 after a model that
// did not load).
std::string SceneCaption();

// Whether start-up ran to its end (the back buffer and the scene exist).
bool StartUpComplete();

// Stores the demo scene's 102 triangles: the last step of StartUp.
void BuildDemoScene();

// One frame for the tick counter reading Tick: camera, clear, set-up of polygons 0 to 99,
// span filling, release; then Present gets the finished back-buffer bitmap, and the bitmap is
// filled with white. Does nothing when start-up did not complete.
void RunFrame(uint32_t Tick, const std::function<void(const TBitmap&)>& Present);

// The same frame, handing the finished image to Present by bands of rows (image rows
// [Top, Bottom), counted from the top), each band whitened after it; with several threads the
// bands come from the worker threads, in any order, all within the one dispatch of the frame.
void RunFrameRows(uint32_t Tick, TPresentRows Present);
// The same frame with its steps timed alone, each step's time added to Phases (see DrawFrame).
void RunFrameRows(uint32_t Tick, TPresentRows Present, TFramePhases& Phases);

// The caption after a group of Frames frames that took ElapsedMs milliseconds and left
// PixelCount: "Engine v0.1 Software rendering 100 polygons. FPS=<rate> xcount=<count>", the
// rate being Frames * 1000 / ElapsedMs rounded half to even (SceneCaption() in place of the
// first part). Empty when ElapsedMs is 0.
std::string FrameRateCaption(int32_t Frames, uint32_t ElapsedMs, int32_t PixelCount);

// The frame loop's groups of four frames and their frame-rate report, shared by every front
// end. The interval of a report runs from the tick-counter reading that closed the previous
// report (or from construction) to the reading after the group's last frame.
class TFrameLoop {
public:
    // The first interval starts at the tick counter's current reading.
    TFrameLoop();

    // Runs RunFrame four times, each for FrameTick() (the tick counter's reading when
    // FrameTick is empty), then reads the tick counter and returns the caption for the frames
    // since the last report; "" when the interval took no tick, its frames then counting
    // towards the next report.
    std::string RunGroup(const std::function<void(const TBitmap&)>& Present);
    // The same with RunFrameRows: each frame handed to Present by bands of rows, from the
    // threads that drew them, with Begin called before and End after each frame on this thread.
    std::string RunGroupRows(TPresentRows Present, const std::function<void()>& Begin, const std::function<void()>& End);

    // The tick each frame is drawn for; empty means the tick counter.
    std::function<uint32_t()> FrameTick;

private:
    std::string Report();  // the caption after a group, as RunGroup returns it
    uint32_t StartTick_;
    int32_t Frames_ = 0;   // frames since StartTick_
};

// Program end: releases the engine's arrays.
void ShutDown();

} // namespace engine

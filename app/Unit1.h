// The main window: its image, its timer, the start-up sequence, the frame loop and the user's
// hold on the camera (drags, wheel, keys).
#pragma once

#include "cli/textures.h"
#include "engine/shading.h"
#include "engine/view.h"
#include "platform/window.h"

#include <cstdint>
#include <optional>
#include <string>

// How the window shows its scene: the viewer options of the command line (set before the form
// is made).
struct TViewerSettings {
    std::optional<engine::TShading> Shading;   // --shading; empty: the scene's own
    std::optional<engine::TColor> Background;  // --background; empty: the scene's own
    std::optional<engine::TView> View;         // --view: the view at the first frame
    bool Strict = false;                       // --strict, for a model
    bool DefaultThreads = true;                // no --threads: a model gets the size's default
    // The first frame's tick for a model or a --view (--tick, default 0): such a window opens at
    // that tick of its orbit whatever the system's tick counter reads.
    uint32_t StartTick = 0;
};

class TForm1 : public engine::TForm {
public:
    TForm1();

    engine::TImage* Image1;
    engine::TTimer* Timer1;

    // Start-up: the image's picture, then the engine's start-up at the picture's size with the
    // textures from Textures (a texture that is missing raises the loader's error with the
    // places looked in), or with the model in SceneFile (its error as the model loader says
    // it, its warnings on standard error); the caption then names the scene's polygon count.
    void FormCreate(engine::TObject* Sender);
    // The frame loop; returns once the application is terminated.
    void Timer1Timer(engine::TObject* Sender);

    // The user's input: a left-button drag turns the orbit, the wheel moves nearer or farther,
    // space pauses and resumes, R goes back to the start, V prints the shown view as
    // "--view A,E,D" on standard output, Esc ends the program as closing the window does.
    void FormMouseDown(engine::TObject* Sender, engine::TMouseButton Button, int32_t X, int32_t Y);
    void FormMouseUp(engine::TObject* Sender, engine::TMouseButton Button, int32_t X, int32_t Y);
    void FormMouseMove(engine::TObject* Sender, int32_t X, int32_t Y);
    void FormMouseWheel(engine::TObject* Sender, float Steps);
    void FormKeyDown(engine::TObject* Sender, uint16_t Key);

private:
    // The tick-counter reading the orbit control works with: the counter itself for the demo
    // scene's own circle, else counted from the first frame, which reads Viewer.StartTick.
    uint32_t Now() const;
    // The tick of the next frame; sets the engine's start view once the user has touched it.
    uint32_t NextFrameTick();

    engine::TOrbitControl Control;
    bool OwnClock = false;        // Now() counts from the first frame
    uint32_t ClockBase = 0;       // the counter's reading that Now() takes as 0
    bool Dragging = false;
    int32_t DragX = 0, DragY = 0;  // where the drag was last reported
    bool Drawn = false;           // a frame has been drawn: Shown holds its view
    engine::TView Shown;          // the view of the last frame drawn, at its tick
};

extern TForm1* Form1;

// Where FormCreate reads the textures from (set before the form is made).
extern engine::cli::TTextureFolders Textures;
// The model FormCreate loads in place of the demo scene; empty for the demo scene.
extern std::string SceneFile;
// The viewer options (set before the form is made).
extern TViewerSettings Viewer;

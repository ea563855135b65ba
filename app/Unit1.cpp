#include "app/Unit1.h"

#include "demo/demo.h"
#include "engine/backbuffer.h"
#include "engine/parallel.h"
#include "platform/errors.h"
#include "platform/ticks.h"

#include <cstdio>
#include <functional>
#include <string>

TForm1* Form1 = nullptr;
engine::cli::TTextureFolders Textures;
std::string SceneFile;
TViewerSettings Viewer;

TForm1::TForm1() {
    // The window: a 616 x 540 client area in a tool window's border, centred on the screen, in
    // the button face's colour, with the caption before the first report.
    ClientWidth = 616;
    ClientHeight = 540;
    BorderStyle = engine::bsToolWindow;
    Position = engine::poScreenCenter;
    Color = engine::clBtnFace;
    SetCaption(engine::Caption(engine::FramePolygons));
    OnCreate = [this](engine::TObject* Sender) { FormCreate(Sender); };
    OnMouseDown = [this](engine::TObject* Sender, engine::TMouseButton Button, int32_t X, int32_t Y) {
        FormMouseDown(Sender, Button, X, Y);
    };
    OnMouseUp = [this](engine::TObject* Sender, engine::TMouseButton Button, int32_t X, int32_t Y) {
        FormMouseUp(Sender, Button, X, Y);
    };
    OnMouseMove = [this](engine::TObject* Sender, int32_t X, int32_t Y) { FormMouseMove(Sender, X, Y); };
    OnMouseWheel = [this](engine::TObject* Sender, float Steps) { FormMouseWheel(Sender, Steps); };
    OnKeyDown = [this](engine::TObject* Sender, uint16_t Key) { FormKeyDown(Sender, Key); };

    Image1 = new engine::TImage(this);
    Timer1 = new engine::TTimer(this);
    Timer1->SetInterval(1);
    Timer1->OnTimer = [this](engine::TObject* Sender) { Timer1Timer(Sender); };
}

void TForm1::FormCreate(engine::TObject*) {
    engine::TBitmap& Picture = Image1->Picture();
    Picture.SetWidth(Image1->Width());
    Picture.SetHeight(Image1->Height());
    Picture.SetPixelFormat(engine::pf24bit);
    // The orbit the user turns: from the --view given, else from the scene's own start, which
    // for the demo scene is its circle at the counter's reading.
    const bool Model = !SceneFile.empty();
    Control = engine::TOrbitControl(Viewer.View.value_or(Model ? engine::ModelHomeView : engine::DemoHomeView));
    OwnClock = Model || Viewer.View.has_value();
    if (Model) {
        // As engine-render: the frames drawn by the threads its size calls for.
        if (Viewer.DefaultThreads) engine::SetThreadCount(engine::DefaultThreadCount(Picture.Width(), Picture.Height()));
        engine::TSceneOptions Show;
        Show.Shading = Viewer.Shading.value_or(Show.Shading);
        Show.Background = Viewer.Background.value_or(Show.Background);
        Show.Strict = Viewer.Strict;
        try {
            engine::StartUpScene(Picture.Width(), Picture.Height(), SceneFile, Show);
        } catch (const engine::Exception&) {
            SetCaption(engine::SceneCaption());  // nothing is drawn: 0 polygons
            throw;
        }
        for (const std::string& Warning : engine::SceneWarnings())
            std::fprintf(stderr, "engine-demo: warning: %s\n", Warning.c_str());
        std::fflush(stderr);
        SetCaption(engine::SceneCaption());
        return;
    }
    try {
        engine::StartUp(Picture.Width(), Picture.Height(), Textures.Dir);
    } catch (const engine::EFOpenError& E) {
        // The error box then says where the textures were looked for.
        throw engine::EFOpenError(engine::cli::TextureError(E, Textures, ""));
    }
    if (Viewer.Shading) engine::SetShading(*Viewer.Shading);
    if (Viewer.Background) engine::SetBackground(*Viewer.Background);
}

uint32_t TForm1::Now() const { return OwnClock ? engine::GetTickCount() - ClockBase : engine::GetTickCount(); }

uint32_t TForm1::NextFrameTick() {
    const uint32_t Tick = Control.FrameTick(Now());
    // Untouched, the demo scene keeps its own camera (and its frames their pixels).
    if (Control.Touched() || Viewer.View) engine::SetStartView(Control.Start());
    Shown = engine::ViewAt(Tick);
    Drawn = true;
    return Tick;
}

void TForm1::FormMouseDown(engine::TObject*, engine::TMouseButton Button, int32_t X, int32_t Y) {
    if (Button != engine::mbLeft) return;
    Dragging = true;
    DragX = X;
    DragY = Y;
}

void TForm1::FormMouseUp(engine::TObject*, engine::TMouseButton Button, int32_t, int32_t) {
    if (Button == engine::mbLeft) Dragging = false;
}

void TForm1::FormMouseMove(engine::TObject*, int32_t X, int32_t Y) {
    if (!Dragging || (X == DragX && Y == DragY)) return;
    Control.Drag(X - DragX, Y - DragY);
    DragX = X;
    DragY = Y;
}

void TForm1::FormMouseWheel(engine::TObject*, float Steps) { Control.Zoom(Steps); }

void TForm1::FormKeyDown(engine::TObject*, uint16_t Key) {
    switch (Key) {
    case engine::vkSpace:
        Control.TogglePause(Now());
        break;
    case 'R':
        Control.Reset(Now());
        break;
    case 'V':
        // The view of the frame on the window, as engine-render --view takes it at --tick 0.
        if (!Drawn) break;
        std::printf("--view %s\n", engine::FormatView(Shown).c_str());
        std::fflush(stdout);
        break;
    case engine::vkEscape:
        engine::Application.Terminate();
        break;
    default:
        break;
    }
}

void TForm1::Timer1Timer(engine::TObject*) {
    Timer1->SetEnabled(false);
    engine::TApplication& App = engine::Application;

    // Start-up stopped early: nothing to draw; the window keeps its picture until closed.
    if (!engine::StartUpComplete()) {
        while (!App.Terminated()) App.HandleMessage();
        return;
    }

    // Each band of rows goes to the window from the thread that drew it; the window shows
    // the frame once all are in.
    const engine::TBitmap& Image = *engine::BackBuffer.Bitmap;
    const auto Present = [this](const engine::TBitmap& Bitmap, int32_t Top, int32_t Bottom) { CopyRows(Bitmap, Top, Bottom); };
    const std::function<void()> Begin = [this] { BeginCopy(); };
    const std::function<void()> End = [this, &Image] { EndCopy(Image); };
    engine::TFrameLoop Loop;
    // A model or a --view opens at its start tick, counted from here.
    ClockBase = engine::GetTickCount() - Viewer.StartTick;
    Loop.FrameTick = [this] { return NextFrameTick(); };
    while (!App.Terminated()) {
        // Messages are processed once per group; the next interval includes this.
        const std::string Text = Loop.RunGroupRows(Present, Begin, End);
        if (!Text.empty()) SetCaption(Text);
        App.ProcessMessages();
    }
}

#include "app/Unit1.h"

#include "app/demo.h"
#include "engine/backbuffer.h"
#include "platform/errors.h"

#include <functional>
#include <string>

TForm1* Form1 = nullptr;
engine::cli::TTextureFolders Textures;
std::string SceneFile;

TForm1::TForm1() {
    // The window: a 616 x 540 client area in a tool window's border, centred on the screen, in
    // the button face's colour, with the caption before the first report.
    ClientWidth = 616;
    ClientHeight = 540;
    BorderStyle = engine::bsToolWindow;
    Position = engine::poScreenCenter;
    Color = engine::clBtnFace;
    SetCaption(engine::InitialCaption);
    OnCreate = [this](engine::TObject* Sender) { FormCreate(Sender); };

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
    if (!SceneFile.empty()) {
        try {
            engine::StartUpScene(Picture.Width(), Picture.Height(), SceneFile);
        } catch (const engine::Exception&) {
            SetCaption(engine::SceneCaption());  // nothing is drawn: 0 polygons
            throw;
        }
        SetCaption(engine::SceneCaption());
        return;
    }
    try {
        engine::StartUp(Picture.Width(), Picture.Height(), Textures.Dir);
    } catch (const engine::EFOpenError& E) {
        // The error box then says where the textures were looked for.
        throw engine::EFOpenError(engine::cli::TextureError(E, Textures, ""));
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
    while (!App.Terminated()) {
        // Messages are processed once per group; the next interval includes this.
        const std::string Text = Loop.RunGroupRows(Present, Begin, End);
        if (!Text.empty()) SetCaption(Text);
        App.ProcessMessages();
    }
}

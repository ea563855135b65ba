#include "app/Unit1.h"

#include "app/demo.h"

#include <string>

TForm1* Form1 = nullptr;

TForm1::TForm1() {
    // The window as designed.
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
    engine::StartUp(Picture.Width(), Picture.Height());
}

void TForm1::Timer1Timer(engine::TObject*) {
    Timer1->SetEnabled(false);
    engine::TApplication& App = engine::Application;

    // Start-up stopped early: nothing to draw; the window keeps its picture until closed.
    if (!engine::StartUpComplete()) {
        while (!App.Terminated()) App.HandleMessage();
        return;
    }

    const auto Present = [this](const engine::TBitmap& Bitmap) { CopyToClient(Bitmap); };
    engine::TFrameLoop Loop;
    while (!App.Terminated()) {
        // Messages are processed once per group; the next interval includes this.
        const std::string Text = Loop.RunGroup(Present);
        if (!Text.empty()) SetCaption(Text);
        App.ProcessMessages();
    }
}

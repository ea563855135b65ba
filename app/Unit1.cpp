#include "app/Unit1.h"

#include "app/demo.h"
#include "engine/backbuffer.h"
#include "platform/ticks.h"

#include <cstdint>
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

    // Each band of rows goes to the window from the thread that drew it.
    const auto Present = [this](const engine::TBitmap& Bitmap, int32_t Top, int32_t Bottom) { CopyRows(Bitmap, Top, Bottom); };
    const engine::TBitmap& Image = *engine::BackBuffer.Bitmap;
    uint32_t StartTick = engine::GetTickCount();
    int32_t Frames = 0;   // frames since StartTick
    while (!App.Terminated()) {
        for (int Frame = 0; Frame < 4; ++Frame) {
            const bool Copy = BeginCopy();
            engine::RunFrameRows(engine::GetTickCount(), Present);
            if (Copy) EndCopy(Image);
            ++Frames;
        }
        const uint32_t EndTick = engine::GetTickCount();
        const uint32_t Elapsed = EndTick - StartTick;
        // No report for a group within one tick: its frames count towards the next one.
        const std::string Text = engine::FrameRateCaption(Frames, Elapsed, engine::PixelCount);
        if (!Text.empty()) {
            SetCaption(Text);
            Frames = 0;
        }
        App.ProcessMessages();
        if (!Text.empty()) StartTick = EndTick;
    }
}

// A window for checking the window layer from outside through the X server.
//
//   window-check copy <expected.rgb>     copies a 32-bit pattern bitmap to the client area
//   window-check picture <expected.rgb>  shows a 24-bit pattern as the image's picture
//
// Both open a 616 x 540 tool window captioned "window-check", write the pattern the window must
// show as raw RGB rows (top first) to <expected.rgb>, and put " ready" behind the caption once
// it is shown. In copy mode the image's picture is white, as in the demo. The program ends
// when the window is closed and prints "timer-events=<n> shown-at-first=<0|1>".
#include "platform/window.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t W = 616, H = 540;

// A colour unique to each pixel of the client area, as red, green, blue.
void PatternRgb(int32_t X, int32_t Y, uint8_t Out[3]) {
    Out[0] = static_cast<uint8_t>(X);
    Out[1] = static_cast<uint8_t>(Y);
    Out[2] = static_cast<uint8_t>((X >> 8) | ((Y >> 8) << 2) | (((X + Y) & 0xF) << 4));
}

// Fills a bottom-up 24- or 32-bit bitmap with the pattern, bytes blue, green, red (, unused).
void Fill(engine::TBitmap& B, engine::TPixelFormat Format) {
    B.SetPixelFormat(Format);
    B.SetSize(W, H);
    const int Bytes = B.BitCount() / 8;
    for (int32_t Y = 0; Y < H; ++Y) {
        uint8_t* Row = B.ScanLine(Y);
        for (int32_t X = 0; X < W; ++X) {
            uint8_t C[3];
            PatternRgb(X, Y, C);
            uint8_t* P = Row + X * Bytes;
            P[0] = C[2];
            P[1] = C[1];
            P[2] = C[0];
            if (Bytes == 4) P[3] = 0;
        }
    }
}

bool WriteExpected(const char* Path) {
    std::vector<uint8_t> Rgb(static_cast<size_t>(W) * H * 3);
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) PatternRgb(X, Y, &Rgb[(static_cast<size_t>(Y) * W + X) * 3]);
    FILE* F = std::fopen(Path, "wb");
    if (!F) return false;
    const bool Written = std::fwrite(Rgb.data(), 1, Rgb.size(), F) == Rgb.size();
    return std::fclose(F) == 0 && Written;
}

class TCheckForm : public engine::TForm {
public:
    TCheckForm() {
        ClientWidth = W;
        ClientHeight = H;
        BorderStyle = engine::bsToolWindow;
        Position = engine::poScreenCenter;
        SetCaption("window-check");
        Image = new engine::TImage(this);
        Timer = new engine::TTimer(this);
        Timer->SetInterval(1);
        Timer->OnTimer = [this](engine::TObject*) { TimerEvent(); };
    }

    bool CopyMode = true;
    engine::TImage* Image;
    engine::TTimer* Timer;
    engine::TBitmap Pattern;
    int TimerEvents = 0;
    bool ShownAtFirst = false;

private:
    void TimerEvent() {
        if (TimerEvents++ == 0) ShownAtFirst = Visible();
        Timer->SetEnabled(false);
        engine::TApplication& App = engine::Application;
        // Let the first expose be painted, so that it cannot land on the copy.
        for (int I = 0; I < 50; ++I) {
            App.ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (CopyMode) CopyToClient(Pattern);
        SetCaption("window-check ready");
        // Timer events would be due all along here if switching off failed.
        while (!App.Terminated()) {
            App.ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

TCheckForm* Form = nullptr;

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "copy") != 0 && std::strcmp(argv[1], "picture") != 0)) {
        std::fprintf(stderr, "usage: window-check copy|picture <expected.rgb>\n");
        return 2;
    }
    if (!WriteExpected(argv[2])) {
        std::fprintf(stderr, "window-check: cannot write %s\n", argv[2]);
        return 1;
    }
    const bool CopyMode = std::strcmp(argv[1], "copy") == 0;
    engine::TApplication& App = engine::Application;
    App.Title = "window-check";
    try {
        App.Initialize();
        App.CreateForm(Form);
    } catch (const engine::EWindowError& E) {
        std::fprintf(stderr, "window-check: cannot open a window: %s\n", E.what());
        return 1;
    }
    Form->CopyMode = CopyMode;
    if (CopyMode) {
        Fill(Form->Pattern, engine::pf32bit);
        engine::TBitmap& Picture = Form->Image->Picture();
        Picture.SetSize(Form->Image->Width(), Form->Image->Height());
        Picture.SetPixelFormat(engine::pf24bit);
    } else {
        Fill(Form->Image->Picture(), engine::pf24bit);
    }
    App.Run();
    std::printf("timer-events=%d shown-at-first=%d\n", Form->TimerEvents, Form->ShownAtFirst ? 1 : 0);
    App.Finalize();
    return 0;
}

// Program entry: the application object, the main window and its message loop.
//
//   engine-demo [--threads N] [--tick MS] [--freeze]   (see Usage)
//
// ENGINE_START_TICK=MS does what --tick MS does, so that tests and screenshots see a known
// camera angle; unset, the counter is the system's.
#include "app/Unit1.h"
#include "app/demo.h"
#include "engine/parallel.h"
#include "platform/window.h"
#include "tools/cli.h"

#include "platform/ticks.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

const char* const Usage =
    "Usage: engine-demo [options]\n"
    "Opens the demo window: the scene of textured squares, rendered in software, with the frame\n"
    "rate and pixel count in the caption. Reads wall.jpg and height.jpg from the current folder.\n"
    "Close the window to end it.\n"
    "\n"
    "Options:\n"
    "  --threads N      render frames with N threads (default: one, the user-interface thread)\n"
    "  --tick MS        start the tick counter at MS milliseconds, a known camera angle (one\n"
    "                   orbit takes 62832 ms); ENGINE_START_TICK=MS in the environment does the\n"
    "                   same (default: the system's tick counter)\n"
    "  --freeze         keep the tick counter where it starts: every frame shows the same\n"
    "                   picture, and the caption shows no frame rate (it is measured with the\n"
    "                   same counter)\n"
    "  --help           this text\n"
    "  --version        the program's name and version\n"
    "\n"
    "Exit status: 0 when the window is closed, 1 when no window can be opened (no display) or\n"
    "another program destroyed it, 2 for a wrong command line.\n";

[[noreturn]] void Refuse(const std::string& Message) {
    std::fprintf(stderr, "engine-demo: %s\nTry 'engine-demo --help'.\n", Message.c_str());
    std::exit(2);
}

uint32_t TickOffset = 0;
uint32_t OffsetTicks() { return engine::MonotonicTickCount() + TickOffset; }
uint32_t FrozenTick = 0;
uint32_t FrozenTicks() { return FrozenTick; }

} // namespace

int main(int Argc, char** Argv) {
    std::optional<uint32_t> StartTick;
    bool Freeze = false;
    for (int I = 1; I < Argc; ++I) {
        const std::string Arg = Argv[I];
        auto Value = [&]() -> std::string {
            if (I + 1 >= Argc) Refuse("option " + Arg + " needs a value");
            return Argv[++I];
        };
        if (Arg == "--help" || Arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (Arg == "--version") {
            std::puts("engine-demo " ENGINE_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (Arg == "--threads") {
            const std::string V = Value();
            const auto N = engine::ParseInteger(V, 1, 1024);
            if (!N) Refuse("--threads takes a whole number from 1 to 1024, not '" + V + "'");
            engine::SetThreadCount(static_cast<int32_t>(*N));
        } else if (Arg == "--tick") {
            const std::string V = Value();
            const auto N = engine::ParseInteger(V, 0, UINT32_MAX);
            if (!N) Refuse("--tick takes a whole number of milliseconds from 0, not '" + V + "'");
            StartTick = static_cast<uint32_t>(*N);
        } else if (Arg == "--freeze") {
            Freeze = true;
        } else {
            Refuse("unknown option '" + Arg + "'");
        }
    }
    if (const char* Start = std::getenv("ENGINE_START_TICK"); Start && !StartTick) {
        const auto Tick = engine::ParseInteger(Start, 0, UINT32_MAX);
        if (!Tick) {
            std::fprintf(stderr, "engine-demo: ENGINE_START_TICK takes a whole number of milliseconds\n");
            return 2;
        }
        StartTick = static_cast<uint32_t>(*Tick);
    }
    if (Freeze) {
        FrozenTick = StartTick.value_or(engine::MonotonicTickCount());
        engine::SetTickSource(&FrozenTicks);
    } else if (StartTick) {
        TickOffset = *StartTick - engine::MonotonicTickCount();
        engine::SetTickSource(&OffsetTicks);
    }
    engine::TApplication& App = engine::Application;
    App.Title = "engine-demo";
    try {
        App.Initialize();
        App.CreateForm(Form1);
    } catch (const engine::EWindowError& E) {
        std::fprintf(stderr, "engine-demo: cannot open a window: %s\n", E.what());
        return 1;
    }
    App.Run();
    const bool Lost = App.WindowLost();
    engine::ShutDown();
    App.Finalize();
    engine::SetThreadCount(1);
    if (Lost) {
        std::fprintf(stderr, "engine-demo: the window was destroyed by another program\n");
        return 1;
    }
    return 0;
}

// Program entry: the application object, the main window and its message loop.
//
//   engine-demo [--threads N]   frames on N threads (default: the user-interface thread alone)
//
// ENGINE_START_TICK=MS makes the tick counter read MS when the program starts, so that tests and
// screenshots see a known camera angle; unset, the counter is the system's.
#include "app/Unit1.h"
#include "app/demo.h"
#include "engine/parallel.h"
#include "platform/window.h"
#include "tools/cli.h"

#include "platform/ticks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

uint32_t TickOffset = 0;
uint32_t OffsetTicks() { return engine::MonotonicTickCount() + TickOffset; }

} // namespace

int main(int Argc, char** Argv) {
    for (int I = 1; I < Argc; ++I) {
        const std::string Arg = Argv[I];
        if (Arg == "--threads" && I + 1 < Argc) {
            const auto N = engine::ParseInteger(Argv[++I], 1, 1024);
            if (!N) {
                std::fprintf(stderr, "engine-demo: --threads takes a whole number from 1 to 1024\n");
                return 2;
            }
            engine::SetThreadCount(static_cast<int32_t>(*N));
        } else {
            std::fprintf(stderr, "engine-demo: unknown option '%s'\nUsage: engine-demo [--threads N]\n", Arg.c_str());
            return 2;
        }
    }
    if (const char* Start = std::getenv("ENGINE_START_TICK")) {
        const auto Tick = engine::ParseInteger(Start, 0, UINT32_MAX);
        if (!Tick) {
            std::fprintf(stderr, "engine-demo: ENGINE_START_TICK takes a whole number of milliseconds\n");
            return 2;
        }
        TickOffset = static_cast<uint32_t>(*Tick) - engine::MonotonicTickCount();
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
    engine::ShutDown();
    App.Finalize();
    engine::SetThreadCount(1);
    return 0;
}

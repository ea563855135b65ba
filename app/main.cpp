// Program entry: the application object, the main window and its message loop.
//
//   engine-demo [--scene FILE] [--threads N] [--tick MS] [--freeze]   (see Usage)
//
// ENGINE_START_TICK=MS does what --tick MS does, so that tests and screenshots see a known
// camera angle; unset, the counter is the system's.
#include "app/Unit1.h"
#include "app/demo.h"
#include "engine/parallel.h"
#include "platform/window.h"
#include "cli/options.h"

#include "platform/ticks.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

const char* const Usage =
    "Usage: engine-demo [options]\n"
    "Opens the demo window: the scene of textured squares, rendered in software, with the frame\n"
    "rate and pixel count in the caption. Close the window to end it. Reads wall.jpg and\n"
    "height.jpg from the first folder that holds both of the current folder, the program's\n"
#ifdef _WIN32
    "folder (where the package keeps them) and, for a program installed in PREFIX\\bin,\n"
    "PREFIX\\share\\engine.\n"
#else
    "folder and, for a program installed in PREFIX/bin, PREFIX/share/engine.\n"
#endif

    "\n"
    "Options:\n"
    "  --scene FILE     show the model in FILE (.obj with its .mtl and pictures, .gltf or\n"
    "                   .glb) in place of the demo scene, scaled and moved so that the\n"
    "                   camera shows it whole; the caption counts its triangles (a model\n"
    "                   that does not load is named in an error box)\n"
    "  --threads N      render frames with N threads (default: one, the user-interface thread)\n"
    "  --tick MS        start the tick counter at MS milliseconds, 0 to 4294967295: a known\n"
    "                   camera angle (one orbit takes 62832 ms); ENGINE_START_TICK=MS in the\n"
    "                   environment does the same (default: the system's tick counter)\n"
    "  --freeze         keep the tick counter where it starts: every frame shows the same\n"
    "                   picture, and the caption shows no frame rate (it is measured with the\n"
    "                   same counter)\n"
    "  --help           this text\n"
    "  --version        the program's name and version\n"
    "\n"
    "Exit status: 0 when the window is closed, 1 when no window can be opened (no display) or\n"
    "another program destroyed it, 2 for a wrong command line.\n";

// Tick sources are plain functions without state of their own, so their values live here and are
// set in main before SetTickSource installs the function.
uint32_t TickOffset = 0;
uint32_t OffsetTicks() { return engine::MonotonicTickCount() + TickOffset; }
uint32_t FrozenTick = 0;
uint32_t FrozenTicks() { return FrozenTick; }

} // namespace

int main(int Argc, char** Argv) {
    std::optional<std::string> Threads, Tick, Scene;
    bool Freeze = false;
    engine::cli::TCommandLine Command("engine-demo", Usage);
    Command.Option("--scene", Scene);
    Command.Option("--threads", Threads);
    Command.Option("--tick", Tick);
    Command.Flag("--freeze", Freeze);
    Command.Parse(Argc, Argv);
    // The value is read straight after the check, so this relies on Refuse not returning.
    if (Threads) {
        const auto N = engine::cli::ParseInteger(*Threads, 1, 1024);
        if (!N) Command.Refuse("--threads takes a whole number from 1 to 1024, not '" + *Threads + "'");
        engine::SetThreadCount(static_cast<int32_t>(*N));
    }
    std::optional<uint32_t> StartTick;
    // The option wins over ENGINE_START_TICK: when --tick is given, the environment is not read,
    // and a bad value there goes unnoticed.
    if (Tick) {
        StartTick = engine::cli::ParseTick(*Tick);
        if (!StartTick) Command.Refuse(engine::cli::TickError("--tick", *Tick));
    } else if (const char* Start = std::getenv("ENGINE_START_TICK")) {
        StartTick = engine::cli::ParseTick(Start);
        if (!StartTick) Command.Refuse(engine::cli::TickError("ENGINE_START_TICK", Start));
    }
    if (Freeze) {
        // Without a start tick the counter freezes at its present reading.
        FrozenTick = StartTick.value_or(engine::MonotonicTickCount());
        engine::SetTickSource(&FrozenTicks);
    } else if (StartTick) {
        // The subtraction may wrap, and the addition in OffsetTicks wraps back. With the counter
        // at 5000 and a start of 1000 the offset is 4294963296, and 5000 plus that is 1000 again
        // in 32 bits.
        TickOffset = *StartTick - engine::MonotonicTickCount();
        engine::SetTickSource(&OffsetTicks);
    }
    // This has to come before CreateForm, because the form's start-up reads both variables. With a
    // model the texture folders are not searched, so a missing wall.jpg does not matter then.
    if (Scene)
        SceneFile = *Scene;
    else
        Textures = engine::cli::FindTextures(std::nullopt);
    engine::TApplication& App = engine::Application;
    App.Title = "engine-demo";
    try {
        // A window that cannot be opened ends the program here with status 1, before the message
        // loop and the shutdown steps below.
        App.Initialize();
        App.CreateForm(Form1);
    } catch (const engine::EWindowError& E) {
        std::fprintf(stderr, "engine-demo: cannot open a window: %s\n", E.what());
        return 1;
    }
    App.Run();
    // The flag is read before the teardown and reported after it, so a lost window still goes
    // through the same release steps as a closed one and differs in message and exit status alone.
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

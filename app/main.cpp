// Program entry: the application object, the main window and its message loop.
//
//   engine-demo [--scene FILE] [--threads N] [--tick MS] [--freeze] [--shading MODE]
//               [--background C] [--view A,E,D] [--strict]   (see Usage)
//
// ENGINE_START_TICK=MS does what --tick MS does, so that tests and screenshots see a known
// camera angle; unset, the counter is the system's (a model and a --view start at tick 0).
#include "app/Unit1.h"
#include "demo/demo.h"
#include "engine/parallel.h"
#include "platform/window.h"
#include "cli/options.h"
#include "cli/viewer.h"

#include "platform/ticks.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Turns the command line into the globals that the main form reads, then opens the window and runs
// the message loop until it ends. Options, thread count, tick counter and scene source are all
// settled before CreateForm, because FormCreate and the frame loop take them from Viewer,
// SceneFile, Textures and the engine without asking again. After the loop the engine is shut down
// before the application object is finalized, and the exit status tells a closed window from a
// lost one.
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
    "  --threads N      render frames with N threads (default: one, the user-interface thread,\n"
    "                   for the demo scene; for a model, engine-render's default: 8 at the\n"
    "                   window's 616x540, at most the cores)\n"
    "  --tick MS        start the tick counter at MS milliseconds, 0 to 4294967295: a known\n"
    "                   camera angle (one orbit takes 62832 ms); ENGINE_START_TICK=MS in the\n"
    "                   environment does the same (default: the system's tick counter for\n"
    "                   the demo scene's circle; a model, and a --view, open at tick 0 of\n"
    "                   their orbit: a model shows its front first)\n"
    "  --freeze         keep the tick counter where it starts: every frame shows the same\n"
    "                   picture (drags still turn it), and the caption shows no frame rate\n"
    "                   (it is measured with the same counter)\n"
    "%VIEWER%"
    "  --help           this text\n"
    "  --version        the program's name and version\n"
    "\n"
    "Turning the model: drag with the left button to turn the orbit (sideways) and raise or\n"
    "lower the eye; the wheel goes nearer or farther; space pauses and resumes the orbit; R goes\n"
    "back to the start view; V prints the view on the window as '--view A,E,D' on standard\n"
    "output (engine-render --view A,E,D --tick 0 draws that frame); Esc closes the window.\n"
    "A model's warnings (a missing MTL file or picture) go to standard error as\n"
    "'engine-demo: warning: ...'.\n"
    "\n"
    "Exit status: 0 when the window is closed, 1 when no window can be opened (no display) or\n"
    "another program destroyed it, 2 for a wrong command line.\n";

} // namespace

int main(int Argc, char** Argv) {
    std::optional<std::string> Scene;
    std::optional<engine::cli::TThreadCount> Threads;
    std::optional<engine::cli::TTick> Tick;
    bool Freeze = false;
    std::string Help = Usage;
    // The 8 is the length of "%VIEWER%", so exactly the placeholder is replaced. It has to stay in
    // Usage: if find returned npos, replace would throw std::out_of_range.
    Help.replace(Help.find("%VIEWER%"), 8, engine::cli::ViewerHelp());
    engine::cli::TCommandLine Command("engine-demo", Help);
    // The typed values are read in this order, the first bad one refused.
    Command.Option("--shading", Viewer.Shading);
    Command.Option("--background", Viewer.Background);
    Command.Option("--view", Viewer.View);
    Command.Option("--scene", Scene);
    Command.Option("--threads", Threads);
    Command.Option("--tick", Tick);
    Command.Flag("--freeze", Freeze);
    Command.Flag("--strict", Viewer.Strict);
    Command.Parse(Argc, Argv);
    // Checked after Parse, because --strict may stand before --scene on the command line.
    if (Viewer.Strict && !Scene) Command.Refuse("--strict is for a --scene model");
    // True only without --threads. For a model FormCreate then picks the count from the picture's
    // size, which would otherwise override the count set on the next line.
    Viewer.DefaultThreads = !Threads;
    if (Threads) engine::SetThreadCount(Threads->N);
    std::string Why;
    // The environment is read only when --tick is absent, so the option wins. The innermost
    // condition stores ReadTick's result in Tick and refuses the value, with the reason in Why,
    // when that result is empty.
    if (!Tick)
        if (const char* Start = std::getenv("ENGINE_START_TICK"))
            if (!(Tick = engine::cli::ReadTick("ENGINE_START_TICK", Start, Why))) Command.Refuse(Why);
    // Timer1Timer subtracts this from the counter to get ClockBase. With 5000 here and a counter
    // at 5003 when the loop starts, ClockBase is 3 and Now() begins at 5000.
    Viewer.StartTick = Tick ? Tick->Ms : 0;
    // Tick may come from the option or the environment by now, and both act alike. A freeze
    // without a tick holds the counter at its present reading; with neither, the counter is left
    // alone.
    if (Freeze)
        engine::FreezeTickCount(Tick ? Tick->Ms : engine::MonotonicTickCount());
    else if (Tick)
        engine::StartTickCount(Tick->Ms);
    // FormCreate takes a non-empty SceneFile as a model, so the texture folders are searched only
    // for the demo scene.
    if (Scene)
        SceneFile = *Scene;
    else
        Textures = engine::cli::FindTextures(std::nullopt);
    engine::TApplication& App = engine::Application;
    App.Title = "engine-demo";
    try {
        App.Initialize();
        // Runs the form's start-up, so each global it reads must have its final value here.
        App.CreateForm(Form1);
    } catch (const engine::EWindowError& E) {
        std::fprintf(stderr, "engine-demo: cannot open a window: %s\n", E.what());
        return 1;
    }
    App.Run();
    // Read before the shutdown calls, while the application object is still initialized.
    const bool Lost = App.WindowLost();
    engine::ShutDown();
    App.Finalize();
    // Back to one thread, the user-interface thread alone, now that no more frames are drawn.
    engine::SetThreadCount(1);
    if (Lost) {
        std::fprintf(stderr, "engine-demo: the window was destroyed by another program\n");
        return 1;
    }
    return 0;
}

// Program entry: the application object, the main window and its message loop.
#include "app/Unit1.h"
#include "app/demo.h"
#include "platform/window.h"

#include <cstdio>

int main() {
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
    return 0;
}

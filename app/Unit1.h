// The main window: its image, its timer, the start-up sequence and the frame loop.
#pragma once

#include "cli/textures.h"
#include "platform/window.h"

#include <string>

class TForm1 : public engine::TForm {
public:
    TForm1();

    engine::TImage* Image1;
    engine::TTimer* Timer1;

    // Start-up: the image's picture, then the engine's start-up at the picture's size with the
    // textures from Textures (a texture that is missing raises the loader's error with the
    // places looked in), or with the model in SceneFile (its error as the model loader says
    // it); the caption then names the scene's polygon count.
    void FormCreate(engine::TObject* Sender);
    // The frame loop; returns once the application is terminated.
    void Timer1Timer(engine::TObject* Sender);
};

extern TForm1* Form1;

// Where FormCreate reads the textures from (set before the form is made).
extern engine::cli::TTextureFolders Textures;
// The model FormCreate loads in place of the demo scene; empty for the demo scene.
extern std::string SceneFile;

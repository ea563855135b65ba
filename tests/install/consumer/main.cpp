// Writes and reads pixels of small bitmaps through TQuickPixels, then renders one frame of the
// demo scene without a window, and one of a model file when given.
//
//   example <folder holding wall.jpg and height.jpg> [<model: .obj, .gltf or .glb>]
#include "demo/demo.h"
#include "engine/backbuffer.h"
#include "pixels/uqpixels.h"
#include "platform/graphics.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    try {
        // A 4 x 3 bitmap at 32 and at 8 bits per pixel: one pixel written and read back. The
        // 8-bit bitmap keeps the nearest colour of its palette.
        for (engine::TPixelFormat Format : {engine::pf32bit, engine::pf8bit}) {
            engine::TBitmap Bitmap;
            Bitmap.SetPixelFormat(Format);
            Bitmap.SetSize(4, 3);
            engine::TQuickPixels Pixels;
            Pixels.Attach(Bitmap);
            Pixels.WritePixel(2, 1, 0x123456);
            std::printf("%d bpp: pixel (2, 1) = %06X\n", Pixels.BPP, static_cast<unsigned>(Pixels.ReadPixel(2, 1)));
        }

        // One frame of the demo scene at 320 x 240, for the tick-counter reading 20000 ms.
        engine::StartUp(320, 240, argc > 1 ? argv[1] : "");
        long Drawn = 0;
        engine::RunFrame(20000, [&Drawn](const engine::TBitmap& Image) {
            for (int32_t Y = 0; Y < Image.Height(); ++Y)
                for (int32_t X = 0; X < Image.Width(); ++X)
                    if (Image.LoadPixel(X, Y) != engine::clWhite) ++Drawn;
        });
        std::printf("frame: %d pixels passed the depth test, %ld are not white\n", engine::PixelCount, Drawn);
        engine::ShutDown();

        // The same frame of a model: loaded into the stores and placed in the camera's view.
        if (argc > 2) {
            engine::StartUpScene(320, 240, argv[2]);
            engine::RunFrame(20000, nullptr);
            std::printf("model: %d triangles, %d pixels passed the depth test\n", engine::FrameSize(), engine::PixelCount);
            engine::ShutDown();
        }
        return 0;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "example: %s\n", E.what());
        return 1;
    }
}

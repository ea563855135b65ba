/*
 * Draws the engine's scene with OpenGL into memory through OSMesa and prints what it measures as
 * text lines on standard output. The engine is started first, because the texture upload and the
 * vertex arrays are built from its global stores, and a context must be current before the first
 * GL call. The snapshot, the warm-up and the timed sweeps all go through the same frame routine,
 * which takes its matrices from the engine for each tick. A failure prints an "error" line and
 * gives status 1.
 */
#include "bench/llvmpipe.h"

#include "demo/demo.h"
#include "engine/geometry.h"
#include "engine/raster.h"
#include "engine/store.h"
#include "images/png_write.h"

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

namespace {

// Rasterizer threads of this process: the driver names them "llvmpipe-<n>".
int32_t CountDriverThreads() {
    int32_t N = 0;
    DIR* Dir = opendir("/proc/self/task");
    // -1 tells an unreadable task list from a driver that runs no worker threads, which gives 0.
    if (!Dir) return -1;
    while (const dirent* E = readdir(Dir)) {
        if (E->d_name[0] == '.') continue;
        // A thread that ends before its comm file is opened leaves Name empty and is not counted.
        std::ifstream Comm(std::string("/proc/self/task/") + E->d_name + "/comm");
        std::string Name;
        std::getline(Comm, Name);
        if (Name.rfind("llvmpipe-", 0) == 0) ++N;
    }
    closedir(Dir);
    return N;
}

// The scene as client-side arrays, in the order the frame draws it, with one draw per run of
// consecutive polygons sharing a texture.
struct TScene {
    std::vector<GLfloat> Positions, TexCoords;
    struct TDraw { GLuint Texture; GLint First; GLsizei Count; };
    std::vector<TDraw> Draws;
};

// Names is indexed by a polygon's Tex, so it needs one GL name per engine texture, in the engine's
// order.
TScene BuildScene(const std::vector<GLuint>& Names) {
    TScene S;
    for (int32_t I = 0; I < engine::FrameSize(); ++I) {
        const engine::TPoly& P = engine::Polys[static_cast<size_t>(I)];
        const float UV[6] = {P.TexCoords.U0, P.TexCoords.V0, P.TexCoords.U1,
                             P.TexCoords.V1, P.TexCoords.U2, P.TexCoords.V2};
        for (int K = 0; K < 3; ++K) {
            const engine::TVect& V = engine::Vects[static_cast<size_t>(P.Vert[K])];
            S.Positions.insert(S.Positions.end(), {V.X, V.Y, V.Z});
            S.TexCoords.insert(S.TexCoords.end(), {UV[2 * K], UV[2 * K + 1]});
        }
        const GLuint Name = Names[P.Tex];
        // Only the last draw can grow, which keeps the polygon order: textures A, A, B, A give the
        // draws (A, 0, 6), (B, 6, 3), (A, 9, 3).
        if (!S.Draws.empty() && S.Draws.back().Texture == Name)
            S.Draws.back().Count += 3;
        else
            S.Draws.push_back({Name, 3 * I, 3});
    }
    return S;
}

// Uploads texture Index with its top row first, so that V = 0 is the top row as in ours.
void UploadTexture(GLuint Name, size_t Index) {
    engine::TQuickPixels& Q = *engine::TexturePixels[Index];
    const int32_t W = engine::Textures[Index]->Width(), H = engine::Textures[Index]->Height();
    std::vector<uint8_t> Rgba(static_cast<size_t>(W) * H * 4);
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) {
            const engine::TColor C = Q.ReadPixel(X, Y);
            uint8_t* D = &Rgba[(static_cast<size_t>(Y) * W + X) * 4];
            // Red is the lowest byte of a TColor: 0x0000FF becomes the bytes FF 00 00 FF, the last
            // being the opaque alpha.
            D[0] = C & 0xFF;
            D[1] = (C >> 8) & 0xFF;
            D[2] = (C >> 16) & 0xFF;
            D[3] = 255;
        }
    glBindTexture(GL_TEXTURE_2D, Name);
    // Only level 0 is uploaded, and GL's default minifying filter wants mipmaps; without this line
    // the texture would be incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, Rgba.data());
}

// One frame: camera, white clear, polygons 0 to 99 (every triangle of a model) in order, the image read back into Out.
void Frame(const TScene& S, uint32_t Tick, int32_t W, int32_t H, std::vector<uint8_t>& Out) {
    // Has to run before the two matrix loads below, which read the engine's matrices for this
    // tick.
    engine::SetUpFrameCamera(Tick);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(engine::ProjMatrix.M);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(engine::ModelView.M);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const TScene::TDraw& D : S.Draws) {
        glBindTexture(GL_TEXTURE_2D, D.Texture);
        glDrawArrays(GL_TRIANGLES, D.First, D.Count);
    }
    // Returns only when the pixels are in Out, so a sweep's time includes finishing the drawing.
    // Out must hold W * H * 4 bytes.
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, Out.data());
}

int Fail(const std::string& Message) {
    std::printf("error %s\n", Message.c_str());
    return 1;
}

} // namespace

int RunLlvmpipeChild(const TLlvmpipeJob& Job) {
    const int32_t W = Job.Width, H = Job.Height;
    try {
        if (Job.Scene.empty()) engine::StartUp(W, H, Job.TextureDir);
        else engine::StartUpScene(W, H, Job.Scene);
        // Set before any frame is drawn, so that the snapshot, the warm-up and the sweeps share
        // one orbit.
        if (Job.View) engine::SetStartView(*Job.View);
    } catch (const std::exception& E) {
        return Fail(E.what());
    }

    // 24 depth bits, no stencil or accumulation buffer, and no context to share objects with.
    OSMesaContext Context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!Context) return Fail("OSMesaCreateContextExt failed");
    // The context draws straight into this memory, so it must outlive the context.
    std::vector<uint8_t> Target(static_cast<size_t>(W) * H * 4);
    if (!OSMesaMakeCurrent(Context, Target.data(), GL_UNSIGNED_BYTE, W, H)) {
        OSMesaDestroyContext(Context);
        return Fail("OSMesaMakeCurrent failed");
    }
    const char* Renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString may return null, from which a std::string must not be built.
    const std::string RendererName = Renderer ? Renderer : "";
    std::printf("renderer %s\n", RendererName.c_str());
    if (RendererName.find("llvmpipe") == std::string::npos) {
        OSMesaDestroyContext(Context);
        return Fail("the OSMesa driver is not llvmpipe");
    }

    glViewport(0, 0, W, H);
    glEnable(GL_DEPTH_TEST);
    // At equal depth the polygon drawn first stays, so the draw order can affect the image.
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_DITHER);
    glClearColor(1, 1, 1, 1);
    glClearDepth(1.0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    std::vector<GLuint> Names(engine::Textures.size());
    glGenTextures(static_cast<GLsizei>(Names.size()), Names.data());
    for (size_t I = 0; I < Names.size(); ++I) UploadTexture(Names[I], I);
    const TScene Scene = BuildScene(Names);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // GL keeps only the pointers and reads the arrays at each draw, so Scene must stay alive and
    // unchanged until the last frame.
    glVertexPointer(3, GL_FLOAT, 0, Scene.Positions.data());
    glTexCoordPointer(2, GL_FLOAT, 0, Scene.TexCoords.data());

    std::vector<uint8_t> Out(static_cast<size_t>(W) * H * 4);
    if (!Job.Snapshot.empty()) {
        Frame(Scene, Job.SnapshotTick, W, H, Out);
        std::vector<engine::TColor> Colours(static_cast<size_t>(W) * H);
        for (int32_t Y = 0; Y < H; ++Y)   // GL rows count from the bottom
            for (int32_t X = 0; X < W; ++X) {
                // With H = 540, the top row Y = 0 is read from GL row 539.
                const uint8_t* P = &Out[(static_cast<size_t>(H - 1 - Y) * W + X) * 4];
                Colours[static_cast<size_t>(Y) * W + X] = P[0] | (P[1] << 8) | (P[2] << 16);
            }
        try {
            engine::WritePng(Job.Snapshot, W, H, Colours);
        } catch (const std::exception& E) {
            OSMesaDestroyContext(Context);
            return Fail(E.what());
        }
    }

    // Warm-up: shader variants for the scene get compiled here, not in the timed sweeps.
    const size_t N = Job.Ticks.size();
    // At most 16 ticks spread over the sweep: 2000 ticks give the indices 0, 125, 250 up to 1875.
    // With no ticks Warm is 0 and the division is never reached.
    const size_t Warm = std::min<size_t>(N, 16);
    for (size_t I = 0; I < Warm; ++I) Frame(Scene, Job.Ticks[I * N / Warm], W, H, Out);
    // GL holds an error until it is asked for, so this one call also covers the set-up above and
    // the timed loop needs none.
    if (glGetError() != GL_NO_ERROR) {
        OSMesaDestroyContext(Context);
        return Fail("GL error during the warm-up frames");
    }
    std::printf("workers %d\n", CountDriverThreads());
    // Output to a pipe is buffered in blocks; flushing hands over each line even if a later sweep
    // crashes.
    std::fflush(stdout);

    for (int32_t R = 0; R < Job.Reps; ++R) {
        const auto Start = std::chrono::steady_clock::now();
        for (const uint32_t Tick : Job.Ticks) Frame(Scene, Tick, W, H, Out);
        const std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
        // The time of the whole sweep, not of one frame.
        std::printf("seconds %.9f\n", Elapsed.count());
        std::fflush(stdout);
    }
    uint32_t Check = 0;   // keeps the read-back observable
    for (size_t I = 0; I < Out.size(); I += 4096) Check += Out[I];
    std::printf("check %u\n", Check);

    OSMesaDestroyContext(Context);
    engine::ShutDown();
    return 0;
}

} // namespace bench

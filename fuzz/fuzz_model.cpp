// The model loader on arbitrary bytes: the input's first byte picks the kind (0 OBJ, 1 glTF
// text, 2 binary glTF, by its value modulo 3) and the placement (the demo's when its value
// divided by 3 is even, none when odd), the rest is the file. Only the engine's own errors may
// come out; a refused model must leave the stores as they were, and a loaded one must have
// stored what it says, every corner finite and inside the view (placed) or inside the sphere
// it reports (not placed), every index in range, every normal unit length or zero.

#include "demo/demo.h"
#include "engine/store.h"
#include "model/model.h"
#include "platform/errors.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The input file of this process for one kind, in the temporary folder.
std::string InputPath(int Kind) {
    static const char* const Extensions[3] = {".obj", ".gltf", ".glb"};
    std::error_code Error;
    std::filesystem::path Dir = std::filesystem::temp_directory_path(Error);
    if (Error) Dir = "/tmp";
    return (Dir / ("fuzz-" + std::to_string(getpid()) + Extensions[Kind])).string();
}

struct TRemoveInput {
    std::string Path;
    ~TRemoveInput() { std::remove(Path.c_str()); }
};

void WriteInput(const std::string& Path, const uint8_t* Data, size_t Size) {
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    if (!F) {
        std::perror(Path.c_str());
        std::abort();
    }
    if (Size > 0 && std::fwrite(Data, 1, Size, F) != Size) std::abort();
    if (std::fclose(F) != 0) std::abort();
}

[[noreturn]] void Finding(const char* What) {
    std::fprintf(stderr, "%s\n", What);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0) return 0;
    const TRemoveInput Input{InputPath(Data[0] % 3)};
    WriteInput(Input.Path, Data + 1, Size - 1);
    try {
        engine::TModelOptions Options;
        const bool Placed = Data[0] / 3 % 2 == 0;
        if (Placed) Options.Place = engine::TPlacement{engine::SceneCentre, engine::ModelRadius};
        const engine::TModelInfo Info = engine::LoadModel(Input.Path, Options);
        if (Info.FirstPoly != 0 || Info.Triangles <= 0 || engine::Polys.size() != static_cast<size_t>(Info.Triangles) ||
            engine::Vects.size() > 3 * engine::Polys.size() || engine::AuxVects.size() > 3 * engine::Polys.size() ||
            engine::Textures.size() != static_cast<size_t>(Info.TexturesAdded) ||
            engine::TexturePixels.size() != engine::Textures.size())
            Finding("the stores do not hold what the load reported");
        // Each position and each normal stored once, named by the triangles' indices.
        std::vector<bool> Named(engine::Vects.size(), false);
        for (const engine::TPoly& P : engine::Polys) {
            if (P.Tex < 0 || static_cast<size_t>(P.Tex) >= engine::Textures.size()) Finding("a texture index out of range");
            for (int C = 0; C < 3; ++C) {
                if (P.Vert[C] < 0 || static_cast<size_t>(P.Vert[C]) >= engine::Vects.size()) Finding("a corner index out of range");
                if (P.Aux[C] < 0 || static_cast<size_t>(P.Aux[C]) >= engine::AuxVects.size()) Finding("a normal index out of range");
                Named[static_cast<size_t>(P.Vert[C])] = true;
            }
        }
        for (const bool N : Named)
            if (!N) Finding("a stored position that no corner names");
        std::set<std::array<uint32_t, 3>> Distinct;
        for (const engine::TVect& V : engine::Vects) {
            std::array<uint32_t, 3> Bits;
            std::memcpy(Bits.data(), &V, sizeof Bits);
            if (!Distinct.insert(Bits).second) Finding("a position stored twice");
        }
        // Placed, every corner inside the sphere of radius ModelRadius around (2.5, 2.5, 0),
        // give or take rounding (the radius is measured about the centre as a float, so where
        // the centre lies does not matter). Not placed, every corner finite as the file gives
        // it, inside the sphere the load reports, give or take its rounding (a few units of the
        // last place, and the one subnormal step for a model that small).
        const engine::TVect Centre = Placed ? engine::SceneCentre : Info.Centre;
        const double Radius = Placed ? engine::ModelRadius + 0.01 : Info.Radius * (1 + 1e-6) + 1e-44;
        if (!Placed && Info.Scale != 1) Finding("a scale other than 1 with no placement");
        for (const engine::TVect& V : engine::Vects) {
            if (!std::isfinite(V.X) || !std::isfinite(V.Y) || !std::isfinite(V.Z)) Finding("a corner that is not finite");
            const double X = double(V.X) - Centre.X, Y = double(V.Y) - Centre.Y, Z = double(V.Z) - Centre.Z;
            if (!(std::sqrt(X * X + Y * Y + Z * Z) <= Radius)) Finding("a corner outside the model's sphere");
        }
        // Every normal unit length or zero; colours none or three per triangle, in 0 ... 1.
        for (const engine::TVect& N : engine::AuxVects) {
            const double Length = std::sqrt(double(N.X) * N.X + double(N.Y) * N.Y + double(N.Z) * N.Z);
            if (!(Length == 0 || std::fabs(Length - 1) < 1e-5)) Finding("a normal neither unit length nor zero");
        }
        if (!Info.CornerColours.empty() && Info.CornerColours.size() != 3 * static_cast<size_t>(Info.Triangles))
            Finding("corner colours not three per triangle");
        for (const engine::TVect& C : Info.CornerColours)
            if (!(C.X >= 0 && C.X <= 1 && C.Y >= 0 && C.Y <= 1 && C.Z >= 0 && C.Z <= 1)) Finding("a colour beyond 0 ... 1");
    } catch (const engine::Exception&) {
        if (!engine::Polys.empty() || !engine::Vects.empty() || !engine::Textures.empty() || !engine::TexturePixels.empty())
            Finding("a refused model left something in the stores");
    }
    engine::ReleaseEngine();
    return 0;
}

// Writes the demo's two textures, "wall.jpg" (a brick wall) and "height.jpg" (a shaded height
// field), each 256 x 256, into the folder given with --out, made if missing. The output
// depends on nothing but this code: every variation comes from a fixed-seed hash.
//
// Usage: make-textures --out DIR

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <jpeglib.h>

#include "cli/options.h"
#include "platform/errors.h"
#include "images/output_file.h"

namespace {

constexpr int Size = 256;
constexpr int Quality = 90;

struct TRgb {
    double R, G, B;
};

// An RGB image, 3 bytes per pixel, top row first.
struct TImage {
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(size_t{Size} * Size * 3);

    void Set(int X, int Y, TRgb C) {
        uint8_t* P = &Bytes[(size_t{static_cast<size_t>(Y)} * Size + X) * 3];
        P[0] = ToByte(C.R);
        P[1] = ToByte(C.G);
        P[2] = ToByte(C.B);
    }

    static uint8_t ToByte(double V) {
        return static_cast<uint8_t>(std::lround(std::clamp(V, 0.0, 255.0)));
    }
};

uint32_t Mix(uint32_t X) {
    X ^= X >> 16;
    X *= 0x7FEB352Du;
    X ^= X >> 15;
    X *= 0x846CA68Bu;
    X ^= X >> 16;
    return X;
}

// A value in [0, 1) fixed by (A, B, Seed).
double Noise(int A, int B, uint32_t Seed) {
    const uint32_t H = Mix(static_cast<uint32_t>(A) * 0x9E3779B1u ^ Mix(static_cast<uint32_t>(B) + Seed));
    return (H >> 8) * (1.0 / 16777216.0);
}

TRgb Scale(TRgb C, double F) { return {C.R * F, C.G * F, C.B * F}; }

TRgb Lerp(TRgb A, TRgb B, double T) {
    return {A.R + (B.R - A.R) * T, A.G + (B.G - A.G) * T, A.B + (B.B - A.B) * T};
}

// Bricks 64 x 32 with 4-pixel mortar joints, every other row shifted by half a brick; the
// pattern repeats across the texture's edges.
TImage BrickWall() {
    constexpr int BrickW = 64, BrickH = 32, Joint = 4;
    const TRgb Brick = {158, 66, 44};
    const TRgb Mortar = {182, 176, 164};
    TImage Image;
    for (int Y = 0; Y < Size; ++Y) {
        const int Row = Y / BrickH;
        const int Shift = (Row % 2) * (BrickW / 2);
        for (int X = 0; X < Size; ++X) {
            const int Sx = (X + Shift) % Size;
            const int Column = Sx / BrickW;
            const int Lx = Sx % BrickW, Ly = Y % BrickH;
            const double Grain = Noise(X, Y, 7) - 0.5;
            if (Lx < Joint || Ly < Joint) {
                // Joints sit back from the face; light from the upper left leaves their upper
                // and left parts in the bricks' shadow.
                const double Shade = Ly < 2 ? 0.8 : (Lx < 2 && Ly >= Joint ? 0.88 : 1.0);
                Image.Set(X, Y, Scale(Mortar, Shade * (0.94 + 0.16 * Grain)));
                continue;
            }
            // Per-brick tone and a slight shift towards brown or orange.
            const double Tone = 0.78 + 0.36 * Noise(Row, Column, 1);
            const TRgb Tint = Lerp(Brick, {170, 96, 58}, Noise(Row, Column, 2));
            // Worn, darker rims and a lit top edge.
            const int Edge = std::min({Lx - Joint, BrickW - 1 - Lx, Ly - Joint, BrickH - 1 - Ly});
            double Rim = Edge < 3 ? 0.8 + 0.06 * Edge : 1.0;
            if (Ly - Joint < 2) Rim *= 1.12;
            // Sparse dark pits.
            const double Pit = Noise(X, Y, 3) < 0.015 ? 0.6 : 1.0;
            Image.Set(X, Y, Scale(Tint, Tone * Rim * Pit * (1.0 + 0.14 * Grain)));
        }
    }
    return Image;
}

constexpr double Pi = 3.14159265358979323846;

// Offset from C to X along one axis, wrapped into [-Size/2, Size/2) so that the field tiles.
double Wrapped(double X, double C) {
    const double D = std::fmod(X - C + 1.5 * Size, double{Size});
    return D - 0.5 * Size;
}

// Height in texels: a few round hills and a hollow on gently rolling ground, periodic across
// the texture's edges.
double Height(double X, double Y) {
    struct TBump {
        double X, Y, Radius, Height;
    };
    static constexpr TBump Bumps[] = {
        {62, 70, 34, 30},  {184, 46, 26, 22},  {140, 168, 44, 34},
        {36, 196, 22, 16}, {222, 206, 30, -20}, {110, 110, 16, 10},
        {212, 120, 18, 14}, {90, 236, 14, 9},   {20, 24, 20, -12},
    };
    const double U = 2 * Pi * X / Size, V = 2 * Pi * Y / Size;
    double H = 6.0 * std::sin(U + 0.5) * std::cos(V) + 3.0 * std::sin(2 * U - V + 1.3);
    for (const TBump& B : Bumps) {
        const double Dx = Wrapped(X, B.X), Dy = Wrapped(Y, B.Y);
        H += B.Height * std::exp(-(Dx * Dx + Dy * Dy) / (2 * B.Radius * B.Radius));
    }
    return H;
}

// The height field coloured by height (dark loam, ochre, pale sand) and lit from the upper
// left.
TImage HeightField() {
    std::vector<double> Heights(size_t{Size} * Size);
    for (int Y = 0; Y < Size; ++Y)
        for (int X = 0; X < Size; ++X) Heights[size_t{static_cast<size_t>(Y)} * Size + X] = Height(X, Y);
    const auto [Low, High] = std::minmax_element(Heights.begin(), Heights.end());
    const double Lowest = *Low, Range = *High - *Low;

    constexpr double Relief = 2.5;   // exaggerates the slopes for the shading
    const double LightLength = std::sqrt(0.5 * 0.5 + 0.6 * 0.6 + 0.62 * 0.62);
    const double Lx = -0.5 / LightLength, Ly = -0.6 / LightLength, Lz = 0.62 / LightLength;
    const TRgb Stops[] = {{70, 84, 46}, {116, 92, 58}, {168, 128, 82}, {224, 208, 180}};
    constexpr int StopCount = 4;

    TImage Image;
    for (int Y = 0; Y < Size; ++Y) {
        for (int X = 0; X < Size; ++X) {
            const double Dx = (Height(X + 1, Y) - Height(X - 1, Y)) * 0.5 * Relief;
            const double Dy = (Height(X, Y + 1) - Height(X, Y - 1)) * 0.5 * Relief;
            const double NLength = std::sqrt(Dx * Dx + Dy * Dy + 1.0);
            const double Diffuse = std::max(0.0, (-Dx * Lx - Dy * Ly + Lz) / NLength);
            const double Light = 0.35 + 0.85 * Diffuse;

            const double H = Heights[size_t{static_cast<size_t>(Y)} * Size + X];
            const double T = (H - Lowest) / Range * (StopCount - 1);
            const int I = std::min(static_cast<int>(T), StopCount - 2);
            const TRgb Base = Lerp(Stops[I], Stops[I + 1], T - I);
            Image.Set(X, Y, Scale(Base, Light * (0.97 + 0.06 * Noise(X, Y, 11))));
        }
    }
    return Image;
}

// Writes Image as a baseline JPEG, compressed in memory and then put in place whole; false,
// with a message, when the file cannot be written.
bool WriteJpeg(const std::filesystem::path& Path, const TImage& Image) {
    jpeg_compress_struct Info;
    jpeg_error_mgr Error;
    Info.err = jpeg_std_error(&Error);
    jpeg_create_compress(&Info);
    unsigned char* Data = nullptr;
    unsigned long Length = 0;
    jpeg_mem_dest(&Info, &Data, &Length);
    Info.image_width = Size;
    Info.image_height = Size;
    Info.input_components = 3;
    Info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, Quality, TRUE);
    Info.optimize_coding = TRUE;
    jpeg_start_compress(&Info, TRUE);
    while (Info.next_scanline < Info.image_height) {
        JSAMPROW Row = const_cast<JSAMPLE*>(&Image.Bytes[size_t{Info.next_scanline} * Size * 3]);
        jpeg_write_scanlines(&Info, &Row, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    bool Ok = true;
    try {
        engine::WriteWholeFile(Path.string(), Data, Length);
        std::printf("%s\n", Path.string().c_str());
    } catch (const engine::Exception& E) {
        std::fprintf(stderr, "make-textures: %s\n", E.what());
        Ok = false;
    }
    std::free(Data);
    return Ok;
}

const char* const Usage =
    "Usage: make-textures --out DIR\n"
    "Writes the demo's two 256 x 256 textures into DIR (made if missing): wall.jpg, a brick\n"
    "wall, and height.jpg, a shaded height field; prints each file's name. The same program\n"
    "always writes the same bytes.\n"
    "\n"
    "Options:\n"
    "  --out DIR        the folder to write into\n"
    "  --help           this text\n"
    "  --version        the program's name and version\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be written, 2 for a wrong command line.\n";

} // namespace

int main(int Argc, char** Argv) {
    std::optional<std::string> Given;
    engine::cli::TCommandLine Command("make-textures", Usage);
    Command.Option("--out", Given);
    Command.Parse(Argc, Argv);
    if (!Given) Command.Refuse("--out DIR is required (the folder to write the textures into)");
    const std::string& Out = *Given;
    const std::filesystem::path Folder = Out;
    std::error_code Error;
    std::filesystem::create_directories(Folder, Error);
    if (Error || !std::filesystem::is_directory(Folder)) {
        std::fprintf(stderr, "make-textures: cannot make the folder \"%s\": %s\n", Out.c_str(),
                     Error ? Error.message().c_str() : "a file of that name is in the way");
        return 1;
    }
    const bool Ok = WriteJpeg(Folder / "wall.jpg", BrickWall()) &&
                    WriteJpeg(Folder / "height.jpg", HeightField());
    return Ok && std::fflush(stdout) == 0 ? 0 : 1;
}

// Writes a model of our own for tests and benchmarks: a gently curved square surface cut into a
// grid of quads, two triangles each, with two materials (the left half textured with the picture
// given by --texture, the right half in a plain base colour; without --texture both halves are
// plain). As OBJ: FILE.obj, FILE.mtl beside it and a copy of the picture beside them, each quad
// one four-cornered face; as binary glTF (.glb): one file with the picture inside, two
// primitives and a node that moves the mesh. The output depends on nothing but the arguments.
//
// Usage: make-model --triangles N --out FILE.obj|FILE.glb [--texture PICTURE]

#include "cli/options.h"
#include "platform/errors.h"
#include "images/output_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Turns a triangle count into a model file of either format. main checks the command line, has
// MakeGrid work out the grid, and hands that one TGrid to WriteObj or WriteGlb, chosen by the
// extension of the output name. Both writers take their geometry from TGrid: they walk the corners
// row by row, then go through the quads twice, once per half, so that each half is one run of
// faces under one material. Faces refer to corners by TGrid::Corner, so the order of the corner
// loops must match that formula.
const char* const Usage =
    "Usage: make-model --triangles N --out FILE [--texture PICTURE]\n"
    "Writes a curved square surface of N triangles (rounded up to an even number: two per grid\n"
    "square), its left half textured with PICTURE, its right half in a plain colour.\n"
    "\n"
    "Options:\n"
    "  --triangles N    triangles, 2 to 4000000\n"
    "  --out FILE       FILE.obj (with FILE.mtl and a copy of the picture beside it) or FILE.glb\n"
    "                   (one file, the picture inside)\n"
    "  --texture FILE   a JPEG or PNG picture for the left half (default: both halves plain)\n"
    "  --help           this text\n"
    "  --version        the program's name and version\n";

// The grid: Quads squares in rows of Cols, corner (I, J) at I / Cols, J / Cols of the side.
struct TGrid {
    int64_t Quads, Cols, Rows;  // the last row may be short
    // Counts full rows of corners even when the last row of quads is short. Five quads in 3
    // columns and 2 rows give 4 * 3 = 12 corners, though no quad touches corner (3, 2).
    int64_t Corners() const { return (Cols + 1) * (Rows + 1); }
    // Row by row, with Cols + 1 corners to a row; both writers give out positions and texture
    // coordinates in this same order.
    int64_t Corner(int64_t I, int64_t J) const { return J * (Cols + 1) + I; }
    // Position of corner (I, J): x and y in [-1, 1], z a shallow saddle; exact in float for
    // every grid, so that any reader gets the same numbers.
    void Position(int64_t I, int64_t J, float Out[3]) const {
        // J is divided by Cols, not Rows, which keeps the cells square in x and y. Rows is never
        // more than Cols, so y stays within 1; with 3 columns and 2 rows it ends at 2 * 2 / 3 - 1
        // = 1/3.
        const double X = 2.0 * I / Cols - 1, Y = 2.0 * J / Cols - 1;
        Out[0] = static_cast<float>(X);
        Out[1] = static_cast<float>(Y);
        Out[2] = static_cast<float>(0.25 * (X * X - Y * Y));
    }
    // U goes from 0 to 1 over the left half of the side, and on to 2 at the right edge. With an
    // odd Cols the middle column passes 1: for 3 columns its right corners have U = 4/3.
    void TexCoord(int64_t I, int64_t J, float Out[2]) const {
        Out[0] = static_cast<float>(2.0 * I / Cols);
        Out[1] = static_cast<float>(1.0 * J / Cols);
    }
    // Takes a column of quads, not of corners. The middle column of an odd Cols counts as left:
    // with 3 columns, 0 and 1 are textured and 2 is not; a single column is wholly textured.
    bool Textured(int64_t I) const { return 2 * I < Cols; }
};

// Picks the smallest Cols whose square holds all the quads, then as many rows as they need. For 9
// or 10 triangles: 5 quads, 3 columns, 2 rows, the second row holding two quads.
TGrid MakeGrid(int64_t Triangles) {
    TGrid G;
    G.Quads = (Triangles + 1) / 2;
    // Counting up in integers gives the exact rounded-up square root; the largest count main
    // accepts, 2000000 quads, stops at 1415.
    G.Cols = 1;
    while (G.Cols * G.Cols < G.Quads) ++G.Cols;
    G.Rows = (G.Quads + G.Cols - 1) / G.Cols;
    return G;
}

std::vector<char> ReadAll(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw engine::Exception("Cannot read \"" + Path + "\"");
    return std::vector<char>(std::istreambuf_iterator<char>(In), {});
}

// Three says whether Format takes C as well. The length snprintf returns is used unchecked, so a
// formatted line must fit in Line; three %.9g numbers stay well below that.
void Append(std::string& Text, const char* Format, double A, double B, double C = 0, bool Three = true) {
    char Line[96];
    const int N = Three ? std::snprintf(Line, sizeof Line, Format, A, B, C) : std::snprintf(Line, sizeof Line, Format, A, B);
    Text.append(Line, static_cast<size_t>(N));
}

void WriteObj(const std::filesystem::path& Out, const TGrid& G, const std::optional<std::string>& Texture) {
    const std::filesystem::path Mtl = std::filesystem::path(Out).replace_extension(".mtl");
    std::string Materials = "newmtl plain\nKd 0.85 0.45 0.2\n";
    std::string Picture;
    if (Texture) {
        Picture = std::filesystem::path(*Texture).filename().string();
        Materials += "newmtl textured\nKd 1 1 1\nmap_Kd " + Picture + "\n";
        // The picture is in memory before its copy is written, and an unreadable picture throws
        // before any output file has been touched.
        const std::vector<char> Bytes = ReadAll(*Texture);
        engine::WriteWholeFile((Out.parent_path() / Picture).string(), Bytes.data(), Bytes.size());
    }
    // The material file and the picture go out before the OBJ that refers to them, so a failure
    // here leaves no new OBJ pointing at missing files.
    engine::WriteWholeFile(Mtl.string(), Materials.data(), Materials.size());

    std::string Text = "# make-model: " + std::to_string(G.Quads * 2) + " triangles\nmtllib " +
                       Mtl.filename().string() + "\n";
    float P[3], T[2];
    for (int64_t J = 0; J <= G.Rows; ++J)
        for (int64_t I = 0; I <= G.Cols; ++I) {
            G.Position(I, J, P);
            // Nine significant digits are enough for a float to be read back unchanged.
            Append(Text, "v %.9g %.9g %.9g\n", P[0], P[1], P[2]);
        }
    for (int64_t J = 0; J <= G.Rows; ++J)
        for (int64_t I = 0; I <= G.Cols; ++I) {
            G.TexCoord(I, J, T);
            Append(Text, "vt %.9g %.9g\n", T[0], T[1], 0, false);
        }
    // One pass per half, so the material is named once for each instead of changing along every
    // row.
    for (int Half = 0; Half < 2; ++Half) {
        const bool TexturedHalf = Half == 0;
        Text += TexturedHalf && Texture ? "usemtl textured\n" : "usemtl plain\n";
        for (int64_t Q = 0; Q < G.Quads; ++Q) {
            const int64_t I = Q % G.Cols, J = Q / G.Cols;
            if (G.Textured(I) != TexturedHalf) continue;
            // Negative indices count back from the last corner given.
            const int64_t C[4] = {G.Corner(I, J), G.Corner(I + 1, J), G.Corner(I + 1, J + 1), G.Corner(I, J + 1)};
            Text += 'f';
            for (int64_t K : C) {
                // OBJ's -1 is the last corner, so index K becomes K - Corners(). The single quad
                // of a 2-triangle model has corners 0, 1, 3, 2 of 4, written as -4, -3, -1, -2.
                // One number serves position and texture coordinate because both lists have the
                // same order and length.
                const std::string N = std::to_string(K - G.Corners());
                Text += ' ' + N + '/' + N;
            }
            Text += '\n';
        }
    }
    engine::WriteWholeFile(Out.string(), Text.data(), Text.size());
}

// Writes as many bytes as T has, so callers must pass the exact type the format wants; a size_t
// handed over without a cast would take eight bytes on a 64-bit machine.
template <typename T>
void Put(std::vector<uint8_t>& Bin, const T& Value) {
    const auto* B = reinterpret_cast<const uint8_t*>(&Value);  // little-endian machines only
    Bin.insert(Bin.end(), B, B + sizeof Value);
}

// GLB chunks must be a multiple of four bytes long; With is the filler, zero for binary data and a
// space for JSON.
void Pad(std::vector<uint8_t>& Bytes, uint8_t With) {
    while (Bytes.size() % 4) Bytes.push_back(With);
}

// Bin holds, in order, positions, texture coordinates, left indices, right indices and the
// picture. It is finished first because the JSON quotes its offsets and sizes. With 5 quads and 12
// corners the parts after the positions start at bytes 144, 240, 336 and 360.
void WriteGlb(const std::filesystem::path& Out, const TGrid& G, const std::optional<std::string>& Texture) {
    std::vector<uint8_t> Bin;
    // Lo and Hi start far outside the surface's [-1, 1], so the first corner replaces them; glTF
    // requires these bounds for positions.
    float P[3], T[2], Lo[3] = {1e30f, 1e30f, 1e30f}, Hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int64_t J = 0; J <= G.Rows; ++J)
        for (int64_t I = 0; I <= G.Cols; ++I) {
            G.Position(I, J, P);
            for (int K = 0; K < 3; ++K) {
                Put(Bin, P[K]);
                Lo[K] = std::min(Lo[K], P[K]);
                Hi[K] = std::max(Hi[K], P[K]);
            }
        }
    const size_t TexOffset = Bin.size();
    for (int64_t J = 0; J <= G.Rows; ++J)
        for (int64_t I = 0; I <= G.Cols; ++I) {
            G.TexCoord(I, J, T);
            for (float V : T) Put(Bin, V);
        }
    size_t Offsets[3], Counts[2] = {0, 0};
    for (int Half = 0; Half < 2; ++Half) {
        Offsets[Half] = Bin.size();
        for (int64_t Q = 0; Q < G.Quads; ++Q) {
            const int64_t I = Q % G.Cols, J = Q / G.Cols;
            if (G.Textured(I) != (Half == 0)) continue;
            // At most about two million corners arise from the counts main accepts, so the indices
            // fit 32 bits. Both triangles share the diagonal A to C and turn the same way, so they
            // face the same side.
            const uint32_t A = G.Corner(I, J), B = G.Corner(I + 1, J), C = G.Corner(I + 1, J + 1), D = G.Corner(I, J + 1);
            for (uint32_t K : {A, B, C, A, C, D}) Put(Bin, K);
            Counts[Half] += 6;
        }
    }
    Offsets[2] = Bin.size();
    std::string Mime;
    if (Texture) {
        const std::vector<char> Picture = ReadAll(*Texture);
        Bin.insert(Bin.end(), Picture.begin(), Picture.end());
        const std::string Ext = std::filesystem::path(*Texture).extension().string();
        Mime = Ext == ".png" || Ext == ".PNG" ? "image/png" : "image/jpeg";
    }
    // Measured before padding, so that the picture's view covers its own bytes only; without a
    // picture it is 0 and goes unused.
    const size_t PictureBytes = Bin.size() - Offsets[2];
    Pad(Bin, 0);

    const std::string N = std::to_string(G.Corners());
    auto View = [](size_t Offset, size_t Length) {
        return "{\"buffer\":0,\"byteOffset\":" + std::to_string(Offset) + ",\"byteLength\":" + std::to_string(Length) + "}";
    };
    char Bounds[160];
    std::snprintf(Bounds, sizeof Bounds, "\"min\":[%.9g,%.9g,%.9g],\"max\":[%.9g,%.9g,%.9g]", Lo[0], Lo[1], Lo[2],
                  Hi[0], Hi[1], Hi[2]);
    std::string Json = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"make-model\"},\"scene\":0,"
                       "\"scenes\":[{\"nodes\":[0]}],"
                       "\"nodes\":[{\"mesh\":0,\"translation\":[3,-1,0.5]}],"
                       "\"buffers\":[{\"byteLength\":" + std::to_string(Bin.size()) + "}],\"bufferViews\":[" +
                       View(0, TexOffset) + "," + View(TexOffset, Offsets[0] - TexOffset) + "," +
                       View(Offsets[0], Offsets[1] - Offsets[0]) + "," + View(Offsets[1], Offsets[2] - Offsets[1]);
    // This becomes view 4, the number the image entry below uses; views 0 to 3 are always there
    // for the accessors.
    if (Texture) Json += "," + View(Offsets[2], PictureBytes);
    Json += "],\"accessors\":["
            "{\"bufferView\":0,\"componentType\":5126,\"count\":" + N + ",\"type\":\"VEC3\"," + Bounds + "},"
            "{\"bufferView\":1,\"componentType\":5126,\"count\":" + N + ",\"type\":\"VEC2\"},"
            "{\"bufferView\":2,\"componentType\":5125,\"count\":" + std::to_string(Counts[0]) + ",\"type\":\"SCALAR\"},"
            "{\"bufferView\":3,\"componentType\":5125,\"count\":" + std::to_string(Counts[1]) + ",\"type\":\"SCALAR\"}],"
            "\"materials\":[";
    const std::string Plain = "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.85,0.45,0.2,1]}}";
    // Always two materials, as the primitives refer to 0 and 1; without a picture the plain one is
    // simply given twice.
    Json += Texture ? "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}," + Plain : Plain + "," + Plain;
    Json += "],";
    if (Texture)
        Json += "\"textures\":[{\"source\":0}],\"images\":[{\"bufferView\":4,\"mimeType\":\"" + Mime + "\"}],";
    Json += "\"meshes\":[{\"primitives\":["
            "{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":2,\"material\":0},"
            "{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":3,\"material\":1}]}]}";
    std::vector<uint8_t> JsonBytes(Json.begin(), Json.end());
    // Spaces after the closing brace are still valid JSON.
    Pad(JsonBytes, ' ');

    std::vector<uint8_t> File;
    Put(File, uint32_t{0x46546C67});  // "glTF"
    Put(File, uint32_t{2});
    // The whole file's length: a 12-byte header, then an 8-byte header ahead of each of the two
    // chunks. Both chunks must already be padded here.
    Put(File, static_cast<uint32_t>(12 + 8 + JsonBytes.size() + 8 + Bin.size()));
    Put(File, static_cast<uint32_t>(JsonBytes.size()));
    Put(File, uint32_t{0x4E4F534A});  // "JSON"
    File.insert(File.end(), JsonBytes.begin(), JsonBytes.end());
    Put(File, static_cast<uint32_t>(Bin.size()));
    Put(File, uint32_t{0x004E4942});  // "BIN"
    File.insert(File.end(), Bin.begin(), Bin.end());
    engine::WriteWholeFile(Out.string(), File.data(), File.size());
}

} // namespace

int main(int Argc, char** Argv) {
    std::optional<std::string> Out, Texture;
    std::optional<int64_t> Triangles;
    engine::cli::TCommandLine Command("make-model", Usage);
    Command.Option("--triangles", Triangles, 2, 4'000'000, "a whole number from 2 to 4000000");
    Command.Option("--out", Out);
    Command.Option("--texture", Texture);
    Command.Parse(Argc, Argv);
    // Both values are dereferenced below, so this relies on Refuse not returning.
    if (!Triangles || !Out) Command.Refuse("--triangles N and --out FILE are required");
    const std::filesystem::path Path = *Out;
    const std::string Ext = Path.extension().string();
    // The comparison is case-sensitive: a name ending in .OBJ is refused.
    if (Ext != ".obj" && Ext != ".glb") Command.Refuse("--out takes a name ending in .obj or .glb, not '" + *Out + "'");
    const TGrid Grid = MakeGrid(*Triangles);
    try {
        if (Ext == ".obj") WriteObj(Path, Grid, Texture);
        else WriteGlb(Path, Grid, Texture);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "make-model: %s\n", E.what());
        return 1;
    }
    // Reports the count written, not the one asked for: 7 gives 8.
    std::printf("%s: %lld triangles\n", Out->c_str(), static_cast<long long>(Grid.Quads * 2));
    return 0;
}

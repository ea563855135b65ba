// Wavefront OBJ with its MTL files: the library reads the text; the faces are cut into
// triangles here, as fans from each face's first corner.
#include "model/parts.h"

#include "platform/errors.h"
#include "platform/picture.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace engine::model {

namespace {

// Calls Line(number, start) for each line of Text as the OBJ library splits them (at "\n",
// "\r\n" or "\r"), until Line returns false. A line is read as text: it ends at its line break
// or at a zero byte (see AtEnd).
template <class F> void ForEachLine(const std::string& Text, F&& Line) {
    size_t Start = 0, Number = 0;
    while (Start < Text.size()) {
        size_t End = Text.find_first_of("\r\n", Start);
        if (End == std::string::npos) End = Text.size();
        if (!Line(++Number, Text.c_str() + Start)) return;
        Start = End + (End + 1 < Text.size() && Text[End] == '\r' && Text[End + 1] == '\n' ? 2 : 1);
    }
}

bool AtEnd(char C) { return C == '\0' || C == '\r' || C == '\n'; }
bool AtSpace(char C) { return C == ' ' || C == '\t'; }
const char* const TokenEnds = " \t\r\n";

// The token at P (up to a space, a tab or the line's end), quoted for a message.
std::string Quoted(const char* P) {
    std::string Token(P, std::strcspn(P, TokenEnds));
    if (Token.size() > 32) Token = Token.substr(0, 29) + "...";
    for (char& C : Token)
        if (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) >= 0x7f) C = '?';
    return "\"" + Token + "\"";
}

// Whether the token at P is wholly a decimal number: a sign, digits with at most one point, an
// exponent. LongExponent is set when the exponent has more than nine digits beyond its leading
// zeros, more than the library's number reader can count without overflowing.
bool IsNumber(const char* P, bool& LongExponent) {
    auto Digit = [](char C) { return C >= '0' && C <= '9'; };
    if (*P == '+' || *P == '-') ++P;
    int Digits = 0;
    while (Digit(*P)) ++P, ++Digits;
    if (*P == '.') {
        ++P;
        while (Digit(*P)) ++P, ++Digits;
    }
    if (Digits == 0) return false;
    if (*P == 'e' || *P == 'E') {
        ++P;
        if (*P == '+' || *P == '-') ++P;
        if (!Digit(*P)) return false;
        while (*P == '0') ++P;
        int Significant = 0;
        while (Digit(*P)) ++P, ++Significant;
        if (Significant > 9) LongExponent = true;
    }
    return AtEnd(*P) || AtSpace(*P);
}

// What the library gives for every number of its lines is checked before it reads them: the
// first Count numbers of each line that starts with one of Keys must be numbers (the library
// would read anything else as 0), and no number anywhere may carry an exponent the library's
// reader overflows on. Returns the first fault, "line N: ...", or nothing.
struct TNumbered {
    const char* Key;
    int Count;
};
std::string CheckNumbers(const std::string& Text, std::initializer_list<TNumbered> Keys) {
    std::string Fault;
    ForEachLine(Text, [&](size_t Number, const char* P) {
        P += std::strspn(P, " \t");
        if (*P == '#') return true;
        int Count = 0;
        for (const TNumbered& K : Keys) {
            const size_t Length = std::strlen(K.Key);
            if (std::strncmp(P, K.Key, Length) == 0 && AtSpace(P[Length])) {
                Count = K.Count;
                P += Length;
                break;
            }
        }
        for (int Token = 0; !AtEnd(*(P += std::strspn(P, " \t"))); ++Token, P += std::strcspn(P, TokenEnds)) {
            bool LongExponent = false;
            const bool Numeric = IsNumber(P, LongExponent);
            if (Token < Count && !Numeric) Fault = "line " + std::to_string(Number) + ": " + Quoted(P) + " is not a number";
            else if (LongExponent) Fault = "line " + std::to_string(Number) + ": the exponent of " + Quoted(P) + " is too long";
            else continue;
            return false;
        }
        return true;
    });
    return Fault;
}

// Where the Index'th line that starts with Key is, and its Token'th number: "line N: "..."" (for
// a value the library has read as beyond the range of 32-bit floats).
std::string LineOf(const std::string& Text, const char* Key, size_t Index, int Token) {
    std::string Where;
    size_t Seen = 0;
    const size_t Length = std::strlen(Key);
    ForEachLine(Text, [&](size_t Number, const char* P) {
        P += std::strspn(P, " \t");
        if (std::strncmp(P, Key, Length) != 0 || !AtSpace(P[Length]) || Seen++ != Index) return true;
        P += Length;
        for (int T = 0; T <= Token; ++T) {
            P += std::strspn(P, " \t");
            if (T < Token) P += std::strcspn(P, TokenEnds);
        }
        Where = "line " + std::to_string(Number) + ": " + Quoted(P);
        return false;
    });
    return Where;
}

// Reads the MTL files the OBJ names, from the OBJ's folder. One that is missing or too large
// is noted in Missing (the library then tries the line's next name); one whose numbers are
// wrong fails the model.
class TMaterialFiles : public tinyobj::MaterialReader {
public:
    explicit TMaterialFiles(std::string Directory) : Directory_(std::move(Directory)) {}
    bool operator()(const std::string& Name, std::vector<tinyobj::material_t>* Materials,
                    std::map<std::string, int>* Names, std::string* Warning, std::string* Error) override {
        std::vector<unsigned char> Bytes;
        std::string Why;
        if (!ReadWholeFile(Directory_ + Name, Bytes, Why)) {
            Missing.push_back("material file \"" + Name + "\" cannot be read: " + Why);
            return false;
        }
        const std::string Text(Bytes.begin(), Bytes.end());
        const std::string Fault = CheckNumbers(Text, {{"Kd", 3}});
        if (!Fault.empty()) {
            if (Failure.empty()) Failure = "material file \"" + Name + "\", " + Fault;
            return false;
        }
        std::istringstream Stream(Text);
        tinyobj::LoadMtl(Names, Materials, &Stream, Warning, Error);
        return true;
    }
    std::string Failure;
    std::vector<std::string> Missing;

private:
    std::string Directory_;
};

bool FileExists(const std::string& Name) {
    std::error_code Error;
    return std::filesystem::is_regular_file(Name, Error);
}

// The text the library reads: each "vw" line made a comment (vertex weights are not used, and
// the library turns their joint numbers into ints without a range check), and an "mtllib" line
// whose names, split at spaces as the library splits them, are no files while the whole of it
// is, given with its spaces escaped, as one name. Empty when nothing is to change.
std::string Edit(const std::string& Text, const std::string& Directory) {
    struct TEdit {
        size_t At, Length;
        std::string By;
    };
    std::vector<TEdit> Edits;
    ForEachLine(Text, [&](size_t, const char* P) {
        P += std::strspn(P, " \t");
        const size_t At = static_cast<size_t>(P - Text.c_str());
        if (P[0] == 'v' && P[1] == 'w' && AtSpace(P[2])) Edits.push_back({At, 1, "#"});
        if (std::strncmp(P, "mtllib", 6) == 0 && AtSpace(P[6])) {
            const char* Name = P + 7 + std::strspn(P + 7, " \t");
            size_t Length = std::strcspn(Name, "\r\n");
            while (Length > 0 && AtSpace(Name[Length - 1])) --Length;
            const std::string Whole(Name, Length);
            if (Whole.find(' ') == std::string::npos || Whole.find('\\') != std::string::npos) return true;
            std::istringstream Parts(Whole);
            std::string Part;
            bool Any = false;
            while (Parts >> Part) Any = Any || FileExists(Directory + Part);
            if (Any || !FileExists(Directory + Whole)) return true;
            std::string Escaped;
            for (char C : Whole) {
                if (C == ' ') Escaped += '\\';
                Escaped += C;
            }
            Edits.push_back({static_cast<size_t>(Name - Text.c_str()), Length, Escaped});
        }
        return true;
    });
    if (Edits.empty()) return {};
    std::string Edited = Text;
    for (auto E = Edits.rbegin(); E != Edits.rend(); ++E) Edited.replace(E->At, E->Length, E->By);
    return Edited;
}

// The file's vertices as the builder holds them: each position, and each normal, handed to it
// once, at its first use.
struct TShared {
    std::vector<uint32_t> Positions;   // per vertex of the file: its index in the builder, or None
    std::vector<int32_t> Normals;      // per normal of the file: its index in the builder, or -1
    static constexpr uint32_t None = UINT32_MAX;
};

// The corner's position is found and checked, and its texture coordinates copied; an index out
// of range fails the model.
void CopyCorner(const tinyobj::attrib_t& Attributes, const tinyobj::index_t& Index, TTriangle& Triangle, int Corner,
                bool& HasUV, size_t Face, TShared& Shared, TBuilder& Builder) {
    const size_t Positions = Attributes.vertices.size() / 3, UVs = Attributes.texcoords.size() / 2;
    if (Index.vertex_index < 0 || static_cast<size_t>(Index.vertex_index) >= Positions)
        Fail("face " + std::to_string(Face) + " names vertex " + std::to_string(Index.vertex_index + 1) +
             ", beyond the " + std::to_string(Positions) + " the file has");
    uint32_t& Position = Shared.Positions[static_cast<size_t>(Index.vertex_index)];
    if (Position == TShared::None) Position = Builder.Position(&Attributes.vertices[3 * static_cast<size_t>(Index.vertex_index)]);
    Triangle.Corner[Corner] = Position;
    if (Index.texcoord_index == -1) {
        HasUV = false;
        return;
    }
    if (Index.texcoord_index < 0 || static_cast<size_t>(Index.texcoord_index) >= UVs)
        Fail("face " + std::to_string(Face) + " names texture coordinate " + std::to_string(Index.texcoord_index + 1) +
             ", beyond the " + std::to_string(UVs) + " the file has");
    // The file's V runs upwards from the picture's bottom row; the store's from its top row.
    Triangle.UV[2 * Corner] = Attributes.texcoords[2 * static_cast<size_t>(Index.texcoord_index)];
    Triangle.UV[2 * Corner + 1] = 1.0f - Attributes.texcoords[2 * static_cast<size_t>(Index.texcoord_index) + 1];
}

// The builder's index of the file's normal of a corner, -1 where it gives none.
int32_t CopyNormal(const tinyobj::attrib_t& Attributes, const tinyobj::index_t& Index, size_t Face, TShared& Shared,
                   TBuilder& Builder) {
    if (Index.normal_index == -1) return -1;
    const size_t Normals = Attributes.normals.size() / 3;
    if (Index.normal_index < 0 || static_cast<size_t>(Index.normal_index) >= Normals)
        Fail("face " + std::to_string(Face) + " names normal " + std::to_string(Index.normal_index + 1) + ", beyond the " +
             std::to_string(Normals) + " the file has");
    int32_t& Normal = Shared.Normals[static_cast<size_t>(Index.normal_index)];
    if (Normal < 0) Normal = Builder.Normal(&Attributes.normals[3 * static_cast<size_t>(Index.normal_index)]);
    return Normal;
}

} // namespace

void ReadObj(const std::string& Text, const std::string& Directory, TBuilder& Builder) {
    tinyobj::attrib_t Attributes;
    std::vector<tinyobj::shape_t> Shapes;
    std::vector<tinyobj::material_t> Materials;
    std::string Warning, Error;
    // Positions (x y z) and texture coordinates (u v) must be numbers. A normal the library
    // reads as zero (or any that is zero or not finite) counts as none.
    const std::string Fault = CheckNumbers(Text, {{"v", 3}, {"vt", 2}});
    if (!Fault.empty()) Fail(Fault);
    const std::string Edited = Edit(Text, Directory);
    std::istringstream Stream(Edited.empty() ? Text : Edited);
    TMaterialFiles MaterialFiles(Directory);
    // Faces are kept whole: they are cut into fans below, the same on every machine.
    const bool Read = tinyobj::LoadObj(&Attributes, &Shapes, &Materials, &Warning, &Error, &Stream, &MaterialFiles,
                                       /*triangulate=*/false, /*default_vcols_fallback=*/false);
    if (!MaterialFiles.Failure.empty()) Fail(MaterialFiles.Failure);
    for (const std::string& Missing : MaterialFiles.Missing) Builder.SideFile(Missing);
    if (!Read) {
        std::string Line = Error.substr(0, Error.find('\n'));
        Fail(Line.empty() ? "is not a model file the OBJ reader accepts" : Line);
    }
    // A number beyond the range of 32-bit floats has been read as infinite.
    for (size_t I = 0; I < Attributes.vertices.size(); ++I)
        if (!std::isfinite(Attributes.vertices[I]))
            Fail(LineOf(Text, "v", I / 3, static_cast<int>(I % 3)) + " is not a finite 32-bit number");
    for (size_t I = 0; I < Attributes.texcoords.size(); ++I)
        if (!std::isfinite(Attributes.texcoords[I]))
            Fail(LineOf(Text, "vt", I / 2, static_cast<int>(I % 2)) + " is not a finite 32-bit number");

    // The texture of each material, made at its first use: its picture, else its colour.
    std::vector<int32_t> Textured(Materials.size(), -1), Coloured(Materials.size(), -1);
    auto TextureOf = [&](int Material, bool HasUV) -> int32_t {
        if (Material < 0 || static_cast<size_t>(Material) >= Materials.size())
            return Builder.Colour(NoMaterialGrey, NoMaterialGrey, NoMaterialGrey);
        const tinyobj::material_t& M = Materials[static_cast<size_t>(Material)];
        if (HasUV && !M.diffuse_texname.empty()) {
            if (Textured[Material] < 0) {
                // Files made on Windows may separate folders by backslashes.
                std::string Name = M.diffuse_texname;
                for (char& C : Name)
                    if (C == '\\') C = '/';
                try {
                    Textured[Material] = Builder.Picture("file:" + Name, [&] { return LoadPicture(Directory + Name); });
                } catch (const Exception& E) {
                    Builder.SideFile("texture \"" + Name + "\": " + E.what());
                    Textured[Material] = Builder.Colour(NoMaterialGrey, NoMaterialGrey, NoMaterialGrey);
                }
            }
            return Textured[Material];
        }
        if (Coloured[Material] < 0) {
            if (!std::isfinite(M.diffuse[0]) || !std::isfinite(M.diffuse[1]) || !std::isfinite(M.diffuse[2]))
                Fail("material \"" + M.name + "\": its colour (Kd) is not a finite 32-bit number");
            Coloured[Material] = Builder.Colour(M.diffuse[0], M.diffuse[1], M.diffuse[2]);
        }
        return Coloured[Material];
    };

    uint64_t Count = 0;
    for (const tinyobj::shape_t& Shape : Shapes)
        for (const unsigned int Corners : Shape.mesh.num_face_vertices)
            if (Corners >= 3) Count += Corners - 2;
    Builder.Reserve(Count);

    // Vertex colours ("v x y z r g b"): drawn when some vertex has one other than white; each
    // channel kept within 0 ... 1, one that is not a number taken as 1.
    const std::vector<tinyobj::real_t>& VertexColours = Attributes.colors;
    bool WithColours = VertexColours.size() == Attributes.vertices.size();
    if (WithColours) WithColours = std::any_of(VertexColours.begin(), VertexColours.end(), [](tinyobj::real_t C) { return C != 1; });
    const auto ColourOf = [&](const tinyobj::index_t& Index, float* Out) {
        for (int Channel = 0; Channel < 3; ++Channel) {
            const float C = static_cast<float>(VertexColours[3 * static_cast<size_t>(Index.vertex_index) + Channel]);
            Out[Channel] = C >= 0.0f ? (C <= 1.0f ? C : 1.0f) : (C < 0.0f ? 0.0f : 1.0f);
        }
    };

    TShared Shared;
    Shared.Positions.assign(Attributes.vertices.size() / 3, TShared::None);
    if (Builder.Options.Normals) Shared.Normals.assign(Attributes.normals.size() / 3, -1);
    size_t Face = 0;
    for (const tinyobj::shape_t& Shape : Shapes) {
        const tinyobj::mesh_t& Mesh = Shape.mesh;
        size_t First = 0;
        for (size_t F = 0; F < Mesh.num_face_vertices.size(); ++F, ++Face) {
            const size_t Corners = Mesh.num_face_vertices[F];
            if (First + Corners > Mesh.indices.size()) Fail("face " + std::to_string(Face) + " is cut short");
            const int Material = F < Mesh.material_ids.size() ? Mesh.material_ids[F] : -1;
            for (size_t K = 1; K + 1 < Corners; ++K) {
                TTriangle Triangle{};
                bool HasUV = true;
                const size_t At[3] = {First, First + K, First + K + 1};
                int32_t Normals[3] = {-1, -1, -1};
                bool HasNormal = false;
                for (int C = 0; C < 3; ++C) {
                    CopyCorner(Attributes, Mesh.indices[At[C]], Triangle, C, HasUV, Face, Shared, Builder);
                    if (Builder.Options.Normals) {
                        Normals[C] = CopyNormal(Attributes, Mesh.indices[At[C]], Face, Shared, Builder);
                        HasNormal = HasNormal || Normals[C] >= 0;
                    }
                }
                const bool Textured = HasUV && Material >= 0 && static_cast<size_t>(Material) < Materials.size() &&
                                      !Materials[static_cast<size_t>(Material)].diffuse_texname.empty();
                // Vertex colours without a material: the colours themselves, on white.
                Triangle.Texture = WithColours && Material < 0 ? Builder.Colour(1.0f, 1.0f, 1.0f) : TextureOf(Material, Textured);
                // Drawn in one colour (also when its picture is missing): at (0, 0) of it.
                if (!Builder.Content.Pictures[static_cast<size_t>(Triangle.Texture)])
                    for (float& Value : Triangle.UV) Value = 0.0f;
                float Colours[9];
                if (WithColours)
                    for (int C = 0; C < 3; ++C) ColourOf(Mesh.indices[At[C]], Colours + 3 * C);
                Builder.Add(Triangle, HasNormal ? Normals : nullptr, WithColours ? Colours : nullptr);
            }
            First += Corners;
        }
    }
}

} // namespace engine::model

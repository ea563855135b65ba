// Models from files into the stores: what is stored, how it is placed, and what is refused.
#include "support.h"

#include "demo/demo.h"
#include "model/model.h"
#include "platform/errors.h"
#include "platform/picture.h"
#include "images/png_write.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace engine::test {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

std::string Base64(const std::string& Bytes) {
    static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Out;
    for (size_t I = 0; I < Bytes.size(); I += 3) {
        uint32_t N = static_cast<uint8_t>(Bytes[I]) << 16;
        if (I + 1 < Bytes.size()) N |= static_cast<uint8_t>(Bytes[I + 1]) << 8;
        if (I + 2 < Bytes.size()) N |= static_cast<uint8_t>(Bytes[I + 2]);
        Out += Digits[(N >> 18) & 63];
        Out += Digits[(N >> 12) & 63];
        Out += I + 1 < Bytes.size() ? Digits[(N >> 6) & 63] : '=';
        Out += I + 2 < Bytes.size() ? Digits[N & 63] : '=';
    }
    return Out;
}

std::string Replace(std::string Text, const std::string& What, const std::string& By) {
    return Text.replace(Text.find(What), What.size(), By);
}

template <class T> std::string Pack(std::initializer_list<T> Values) {
    std::string Out;
    for (T V : Values) Out.append(reinterpret_cast<const char*>(&V), sizeof V);
    return Out;
}

// A binary glTF: the JSON chunk and the BIN chunk, each padded to four bytes.
std::string Glb(std::string Json, std::string Bin) {
    while (Json.size() % 4) Json += ' ';
    while (Bin.size() % 4) Bin += '\0';
    const uint32_t Total = static_cast<uint32_t>(12 + 8 + Json.size() + 8 + Bin.size());
    return Pack<uint32_t>({0x46546C67u, 2u, Total}) + Pack<uint32_t>({static_cast<uint32_t>(Json.size()), 0x4E4F534Au}) + Json +
           Pack<uint32_t>({static_cast<uint32_t>(Bin.size()), 0x004E4942u}) + Bin;
}

// A quad's corners, texture coordinates and indices, as the glTF files below lay them out.
const std::string QuadData = Pack<float>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}) + Pack<float>({0, 1, 1, 1, 1, 0, 0, 0}) +
                             Pack<uint16_t>({0, 1, 2, 0, 2, 3});

// Two nodes: the textured quad turned half round Z, scaled by 2 and moved by (1, 0, 0); the same
// quad untextured in a light blue, moved by (-3, 0, 0) by a matrix. Buffer and image as given.
std::string QuadGltf(const std::string& Buffer, const std::string& Image, size_t BufferBytes = 92,
                     const std::string& MoreViews = "") {
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[{"mesh":0,"translation":[1,0,0],"rotation":[0,0,1,0],"scale":[2,2,2]},
         {"mesh":1,"matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, -3,0,0,1]}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2,"material":0}]},
          {"primitives":[{"attributes":{"POSITION":0},"indices":2,"material":1},{"attributes":{"POSITION":0},"mode":1}]}],
"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}},
             {"pbrMetallicRoughness":{"baseColorFactor":[0,0.5,1,1]}}],
"textures":[{"source":0}],"images":[)" + Image + R"(],
"buffers":[{"byteLength":)" + std::to_string(BufferBytes) + Buffer + R"(}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":32},
               {"buffer":0,"byteOffset":80,"byteLength":12})" + MoreViews + R"(],
"accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3"},
             {"bufferView":1,"componentType":5126,"count":4,"type":"VEC2"},
             {"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"}]})";
}

class Model : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Dir = fs::temp_directory_path() / ("engine-model-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        fs::copy_file(fs::path(ENGINE_SOURCE_DIR) / "assets" / "wall.jpg", Dir / "wall.jpg");
        // Stores that already hold something: the model goes after it.
        LoadTexture((Dir / "wall.jpg").string());
        BuildDemoScene();
    }
    void TearDown() override {
        fs::remove_all(Dir);
        EngineTest::TearDown();
    }
    std::string Write(const std::string& Name, const std::string& Bytes) {
        std::ofstream(Dir / Name, std::ios::binary) << Bytes;
        return (Dir / Name).string();
    }
    TVect Corner(const TModelInfo& Info, int32_t Triangle, int I) {
        return Vects[Polys[Info.FirstPoly + Triangle].Vert[I]];
    }
    // The colour of the 2 x 2 texture Tex.
    uint32_t ColourOf(int32_t Tex) {
        EXPECT_EQ(Textures[Tex]->Width(), 2);
        return static_cast<uint32_t>(TexturePixels[Tex]->ReadPixel(1, 1)) & 0xFFFFFF;
    }
    fs::path Dir;
};

// Options with the demo's placement, as StartUpScene loads a model.
TModelOptions Placed(TModelOptions Options = {}) {
    Options.Place = TPlacement{SceneCentre, ModelRadius};
    return Options;
}

void ExpectCorner(TVect V, float X, float Y, float Z) {
    EXPECT_TRUE(SameBits(V.X, X));
    EXPECT_TRUE(SameBits(V.Y, Y));
    EXPECT_TRUE(SameBits(V.Z, Z));
}

// The file's corner (X, Y, Z) as docs/models.md places it for the given centre and scale.
void ExpectPlaced(TVect V, TVect Centre, float Scale, float X, float Y, float Z) {
    ExpectCorner(V, (X - Centre.X) * Scale + 2.5f, (Y - Centre.Y) * Scale + 2.5f, (Z - Centre.Z) * Scale + 0.0f);
}

// Faces of four and three corners as fans, a negative (relative) index, two materials, a face
// without texture coordinates: centre (2, 1, 0), every corner but (2, 0, 0) and (2, 2, 0) at
// the radius sqrt(5) from it; Kd beside a picture is not applied.
TEST_F(Model, ObjFacesMaterialsAndPlacement) {
    Write("m.mtl", "newmtl wall\nKd 0.8 0.8 0.8\nmap_Kd wall.jpg\nnewmtl red\nKd 1 0 0\n");
    const std::string File = Write("m.obj",
                                   "mtllib m.mtl\n"
                                   "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 4 0 0\n"
                                   "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                   "usemtl wall\nf 1/1 2/2 3/3 4/4\n"
                                   "usemtl red\nf -4 -3 -1\n"
                                   "usemtl wall\nf 1 2 5\n"
                                   "l 1 2\n"
                                   // Vertex weights are not read, whatever their numbers.
                                   "vw 1 1e39 0.5\nvw 2 3000000000 1\n");
    const size_t Before = Polys.size();
    const TModelInfo Info = LoadModel(File, Placed());
    ASSERT_EQ(Info.FirstPoly, static_cast<int32_t>(Before));
    ASSERT_EQ(Info.Triangles, 4);
    ASSERT_EQ(Polys.size(), Before + 4);
    EXPECT_EQ(Info.FirstTexture, 1);
    EXPECT_EQ(Info.TexturesAdded, 3);   // the picture, red, and white for the face without coordinates
    ASSERT_EQ(Textures.size(), 4u);
    EXPECT_EQ(Info.Radius, std::sqrt(5.0f));
    EXPECT_EQ(Info.Scale, ModelRadius / std::sqrt(5.0f));
    ExpectCorner(Info.Centre, 2, 1, 0);
    EXPECT_TRUE(Info.Warnings.empty());
    EXPECT_TRUE(Info.CornerColours.empty());

    // The quad as (1, 2, 3) and (1, 3, 4); V turned so that 0 is the picture's top row.
    ExpectPlaced(Corner(Info, 0, 0), Info.Centre, Info.Scale, 0, 0, 0);
    ExpectPlaced(Corner(Info, 0, 1), Info.Centre, Info.Scale, 2, 0, 0);
    ExpectPlaced(Corner(Info, 0, 2), Info.Centre, Info.Scale, 2, 2, 0);
    ExpectPlaced(Corner(Info, 1, 2), Info.Centre, Info.Scale, 0, 2, 0);
    const TTexCoords& T = Polys[Info.FirstPoly].TexCoords;
    EXPECT_EQ(std::vector<float>({T.U0, T.V0, T.U1, T.V1, T.U2, T.V2}), std::vector<float>({0, 1, 1, 1, 1, 0}));
    EXPECT_EQ(Polys[Info.FirstPoly].Tex, 1);
    EXPECT_EQ(Textures[1]->Width(), Textures[0]->Width());

    // -4 -3 -1 of five vertices: 2, 3, 5; red, its corners at (0, 0).
    ExpectPlaced(Corner(Info, 2, 0), Info.Centre, Info.Scale, 2, 0, 0);
    ExpectPlaced(Corner(Info, 2, 2), Info.Centre, Info.Scale, 4, 0, 0);
    EXPECT_EQ(ColourOf(Polys[Info.FirstPoly + 2].Tex), 0x0000FFu);
    const TTexCoords& R = Polys[Info.FirstPoly + 2].TexCoords;
    EXPECT_EQ(std::vector<float>({R.U0, R.V0, R.U1, R.V1, R.U2, R.V2}), std::vector<float>(6, 0.0f));
    // The face without coordinates in the material's Kd (0.8: 204).
    EXPECT_EQ(ColourOf(Polys[Info.FirstPoly + 3].Tex), 0xCCCCCCu);
}

// Coordinates beyond 0 ... 1 repeat the picture: a triangle within [1, 2] moves back by one
// picture; one spanning two pictures across and one and a half down is drawn from a copy tiled
// 2 x 2 with its coordinates halved; one within 0 ... 1 is kept as it is.
TEST_F(Model, RepeatingCoordinatesTileThePicture) {
    Write("r.mtl", "newmtl wall\nmap_Kd wall.jpg\n");
    const std::string File = Write("r.obj", "mtllib r.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
                                            "vt 1 0\nvt 2 0\nvt 2 -1\nvt 0 1\nvt 2 1\nvt 2 -0.5\nvt 0 0\nvt 1 0\nvt 1 1\n"
                                            "usemtl wall\nf 1/1 2/2 3/3\nf 1/4 2/5 3/6\nf 1/7 2/8 3/9\n");
    const TModelInfo Info = LoadModel(File, Placed());
    ASSERT_EQ(Info.Triangles, 3);
    ASSERT_EQ(Info.TexturesAdded, 2);
    const auto Coordinates = [&](int32_t T) {
        const TTexCoords& C = Polys[Info.FirstPoly + T].TexCoords;
        return std::vector<float>({C.U0, C.V0, C.U1, C.V1, C.U2, C.V2});
    };
    // V as stored is 1 - v: (1, 1), (2, 1), (2, 2) moved by (-1, -1).
    EXPECT_EQ(Coordinates(0), std::vector<float>({0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(Polys[Info.FirstPoly].Tex, Info.FirstTexture);
    // (0, 0), (2, 0), (2, 1.5) halved, from the tiled copy.
    EXPECT_EQ(Coordinates(1), std::vector<float>({0, 0, 1, 0, 1, 0.75f}));
    const int32_t Tiled = Polys[Info.FirstPoly + 1].Tex;
    EXPECT_EQ(Tiled, Info.FirstTexture + 1);
    EXPECT_EQ(Textures[Tiled]->Width(), 2 * Textures[0]->Width());
    EXPECT_EQ(Textures[Tiled]->Height(), 2 * Textures[0]->Height());
    const int32_t W = Textures[0]->Width(), H = Textures[0]->Height();
    EXPECT_EQ(TexturePixels[Tiled]->ReadPixel(W + 3, H + 5), TexturePixels[0]->ReadPixel(3, 5));
    EXPECT_EQ(Coordinates(2), std::vector<float>({0, 1, 1, 1, 1, 0}));
    EXPECT_EQ(Polys[Info.FirstPoly + 2].Tex, Info.FirstTexture);
}

// The same glTF as text with data URIs and as one binary file: node transforms (translation,
// rotation, scale; a matrix), the image decoded by our loader, lines ignored. Corners: the
// turned quad spans (-1..1, -2..0), the moved one (-3..-2, 0..1); centre (-1, -0.5, 0), radius
// 2.5 (to (1, -2) and (-3, 1)).
TEST_F(Model, GltfTextAndBinaryStoreTheSame) {
    const std::string Jpeg = ReadBytes(Dir / "wall.jpg");
    const std::string Text = Write("q.gltf", QuadGltf(R"(,"uri":"data:application/octet-stream;base64,)" + Base64(QuadData) + "\"",
                                                      R"({"uri":"data:image/jpeg;base64,)" + Base64(Jpeg) + "\"}"));
    // The binary file's buffer is its BIN chunk: the quad's data, two bytes of padding, the
    // picture, and zeros beyond the limit of JSON text, which holds only for the JSON chunk.
    const size_t Bin = MaxModelJsonBytes + 4;
    const std::string Binary =
        Write("q.glb", Glb(QuadGltf("", R"({"bufferView":3,"mimeType":"image/jpeg"})", Bin,
                                    R"(,{"buffer":0,"byteOffset":96,"byteLength":)" + std::to_string(Jpeg.size()) + "}"),
                           QuadData + std::string(4, '\0') + Jpeg + std::string(Bin - 96 - Jpeg.size(), '\0')));

    std::vector<TPoly> First;
    std::vector<TVect> FirstCorners;
    for (const std::string& File : {Text, Binary}) {
        SCOPED_TRACE(File);
        const size_t Before = Polys.size();
        const TModelInfo Info = LoadModel(File, Placed());
        ASSERT_EQ(Info.Triangles, 4);
        EXPECT_EQ(Info.TexturesAdded, 2);
        ExpectCorner(Info.Centre, -1, -0.5f, 0);
        EXPECT_EQ(Info.Radius, 2.5f);
        EXPECT_EQ(Info.Scale, ModelRadius / 2.5f);
        ExpectPlaced(Corner(Info, 0, 0), Info.Centre, Info.Scale, 1, 0, 0);    // (0, 0, 0) -> (1, 0, 0)
        ExpectPlaced(Corner(Info, 0, 2), Info.Centre, Info.Scale, -1, -2, 0);  // (1, 1, 0) -> (-1, -2, 0)
        ExpectPlaced(Corner(Info, 2, 1), Info.Centre, Info.Scale, -2, 0, 0);   // (1, 0, 0) -> (-2, 0, 0)
        EXPECT_EQ(Textures[Polys[Info.FirstPoly].Tex]->Width(), Textures[0]->Width());
        EXPECT_EQ(ColourOf(Polys[Info.FirstPoly + 2].Tex), 0xFF8000u);
        const TTexCoords& T = Polys[Info.FirstPoly + 1].TexCoords;
        EXPECT_EQ(std::vector<float>({T.U0, T.V0, T.U1, T.V1, T.U2, T.V2}), std::vector<float>({0, 1, 1, 0, 0, 0}));
        for (size_t I = Before; I < Polys.size(); ++I) {
            if (File == Text) {
                First.push_back(Polys[I]);
                for (int C = 0; C < 3; ++C) FirstCorners.push_back(Vects[Polys[I].Vert[C]]);
            } else {
                EXPECT_EQ(0, std::memcmp(&Polys[I].TexCoords, &First[I - Before].TexCoords, sizeof(TTexCoords)));
                for (int C = 0; C < 3; ++C)
                    EXPECT_EQ(0, std::memcmp(&Vects[Polys[I].Vert[C]], &FirstCorners[3 * (I - Before) + C], sizeof(TVect)));
            }
        }
    }
}

// Every refusal: one line naming the file, and the stores as they were.
TEST_F(Model, BadFilesAreRefusedAndLeaveTheStores) {
    const std::string Quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
    const std::string Jpeg = ReadBytes(Dir / "wall.jpg");
    const std::string DataUri = R"(,"uri":"data:application/octet-stream;base64,)" + Base64(QuadData) + "\"";
    const std::string Picture = R"({"uri":"data:image/jpeg;base64,)" + Base64(Jpeg) + "\"}";
    std::string Beyond = QuadGltf(DataUri, Picture);
    Beyond.replace(Beyond.find("\"count\":4,\"type\":\"VEC3\""), 9, "\"count\":9");
    std::string BadIndex = QuadGltf(R"(,"uri":"data:application/octet-stream;base64,)" +
                                        Base64(QuadData.substr(0, 80) + Pack<uint16_t>({0, 1, 2, 0, 2, 7})) + "\"",
                                    Picture);
    std::string Huge = R"({"asset":{"version":"2.0"},"nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"accessors":[{"componentType":5126,"count":999999999,"type":"VEC3"}]})";
    // One object and one value beyond the limits (the file's own object and "asset" count too).
    std::string Materials = R"({"asset":{"version":"2.0"},"materials":[{})";
    for (int64_t I = 2; I < MaxModelJsonObjects; ++I) Materials += ",{}";
    Materials += "]}";
    std::string Numbers = R"({"asset":{"version":"2.0"},"extras":[0)";
    for (int64_t I = 4; I < MaxModelJsonValues; ++I) Numbers += ",0";
    Numbers += "]}";
    struct TCase {
        const char* Name;
        std::string Bytes;   // not written when empty
        const char* Says;
        bool Strict = false;   // a side file's fault, refused only when strict
    } Cases[] = {
        {"missing.obj", "", "cannot be read"},
        {"model.stl", "solid x\n", "unknown model file extension"},
        {"index.obj", Quad + "f 1 2 4\n", "names vertex 4, beyond the 3"},
        {"relative.obj", Quad + "f 1 2 -4\n", "beyond the 3"},
        {"infinite.obj", Quad + "v 1e39 0 0\nf 1 2 4\n", "line 4: \"1e39\" is not a finite 32-bit number"},
        // Numbers the OBJ library would read as 0 or overflow on.
        {"nan.obj", Quad + "v 1 NaN 0\nf 1 2 4\n", "line 4: \"NaN\" is not a number"},
        {"texinf.obj", Quad + "\r\n# uv\nvt 0 -Infinity\nf 1/1 2/1 3/1\n", "line 6: \"-Infinity\" is not a number"},
        {"comma.obj", "v 0 0 0\nv 1,5 0 0\nv 1 1 0\nf 1 2 3\n", "line 2: \"1,5\" is not a number"},
        {"exponent.obj", Quad + "vn 1e2147483649 0 0\nf 1 2 3\n", "line 4: the exponent of \"1e2147483649\" is too long"},
        {"nancolour.obj", "mtllib n.mtl\n" + Quad + "usemtl n\nf 1 2 3\n", "material file \"n.mtl\", line 2: \"nan\" is not a number"},
        {"infcolour.obj", "mtllib i.mtl\n" + Quad + "usemtl i\nf 1 2 3\n", "material \"i\": its colour (Kd) is not a finite 32-bit number"},
        {"infcolour.gltf", Replace(QuadGltf(DataUri, Picture), "[0,0.5,1,1]", "[0,1e39,1,1]"),
         "material 1: its base colour factor is not a finite 32-bit number"},
        {"inftranslation.gltf", Replace(QuadGltf(DataUri, Picture), "[1,0,0]", "[1e39,0,0]"), "not a finite number"},
        // JSON beyond its limit, refused before it is parsed (files of zeros, written sparse below).
        {"bigjson.gltf", "", "is 67108865 bytes, more than the limit of 67108864"},
        {"bigjson.glb", "", "its JSON chunk is 67108868 bytes, more than the limit of 67108864"},
        // Many small objects or values, refused before the reader builds them.
        {"objects.gltf", Materials, "its JSON holds more than 250000 objects, the limit"},
        {"objects.glb", Glb(Materials, ""), "its JSON holds more than 250000 objects, the limit"},
        {"values.gltf", Numbers, "its JSON holds more than 4000000 values, the limit"},
        {"nothing.obj", Quad + "l 1 2\n", "holds no triangles"},
        {"missingmtl.obj", "mtllib none.mtl\n" + Quad + "f 1 2 3\n", "material file \"none.mtl\" cannot be read", true},
        {"notexture.obj", "mtllib t.mtl\n" + Quad + "vt 0 0\nusemtl t\nf 1/1 2/1 3/1\n", "texture \"gone.png\": Cannot open file", true},
        {"badtexture.obj", "mtllib b.mtl\n" + Quad + "vt 0 0\nusemtl b\nf 1/1 2/1 3/1\n", "texture \"bad.png\": PNG error", true},
        {"malformed.gltf", "{\"asset\": [", "parse error"},
        {"beyond.gltf", Beyond, "reaches beyond its buffer"},
        {"badindex.gltf", BadIndex, "index 7 is beyond its 4 corners"},
        {"badimage.gltf", QuadGltf(DataUri, R"({"uri":"data:image/png;base64,AAAA"})"), "image 0: PNG error", true},
        {"huge.gltf", Huge, "more than 4000000 triangles"},
        {"truncated.glb", Glb(QuadGltf("", Picture), QuadData).substr(0, 40), ""},
        {"empty.glb", "", "Too short"},
        {"imageview.glb",
         Glb(QuadGltf("", R"({"bufferView":3,"mimeType":"image/jpeg"})", 92, R"(,{"buffer":0,"byteOffset":80,"byteLength":100000})"),
             QuadData),
         "image 0: its buffer view reaches beyond its buffer"},
    };
    Write("t.mtl", "newmtl t\nmap_Kd gone.png\n");
    Write("b.mtl", "newmtl b\nmap_Kd bad.png\n");
    Write("bad.png", "\x89PNG\r\n\x1a\n not really");
    Write("n.mtl", "newmtl n\nKd 1 nan 1\n");
    Write("i.mtl", "newmtl i\nKd 1e39 0 0\n");
    Write("bigjson.gltf", "{");
    fs::resize_file(Dir / "bigjson.gltf", MaxModelJsonBytes + 1);
    const uint32_t Chunk = MaxModelJsonBytes + 4;
    Write("bigjson.glb", Pack<uint32_t>({0x46546C67u, 2u, 20 + Chunk, Chunk, 0x4E4F534Au}));
    fs::resize_file(Dir / "bigjson.glb", 20 + Chunk);
    const size_t Polygons = Polys.size(), Corners = Vects.size(), Pictures = Textures.size();
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string File = (Dir / C.Name).string();
        if (!C.Bytes.empty() || std::string(C.Name) == "empty.glb") Write(C.Name, C.Bytes);
        TModelOptions Options;
        Options.Strict = C.Strict;
        try {
            LoadModel(File, Placed(Options));
            ADD_FAILURE() << "loaded";
        } catch (const EModelError& E) {
            const std::string Message = E.what();
            EXPECT_EQ(Message.rfind(File + ": ", 0), 0u) << Message;
            EXPECT_NE(Message.find(C.Says), std::string::npos) << Message;
            EXPECT_EQ(Message.find('\n'), std::string::npos) << Message;
        }
        EXPECT_EQ(Polys.size(), Polygons);
        EXPECT_EQ(Vects.size(), Corners);
        EXPECT_EQ(AuxVects.size(), Corners);
        EXPECT_EQ(Textures.size(), Pictures);
        EXPECT_EQ(TexturePixels.size(), Pictures);
    }
}

// A glTF of one mesh built piece by piece: every accessor in one buffer (a data URI).
struct TGltf {
    std::string Bin;
    std::vector<std::string> Views, Accessors;
    std::string Nodes = R"([{"mesh":0}])", Primitives, Materials = "[]", Textures = "[]", Images = "[]", Top;
    // Adds Bytes as a buffer view with its accessor; returns the accessor's index.
    int Add(const std::string& Bytes, int Component, int Count, const char* Type, bool Normalized = false) {
        while (Bin.size() % 4) Bin += '\0';
        Views.push_back(R"({"buffer":0,"byteOffset":)" + std::to_string(Bin.size()) + R"(,"byteLength":)" +
                        std::to_string(Bytes.size()) + "}");
        Bin += Bytes;
        Accessors.push_back(R"({"bufferView":)" + std::to_string(Views.size() - 1) + R"(,"componentType":)" +
                            std::to_string(Component) + R"(,"count":)" + std::to_string(Count) + R"(,"type":")" + Type +
                            "\"" + (Normalized ? R"(,"normalized":true)" : "") + "}");
        return static_cast<int>(Accessors.size() - 1);
    }
    int Floats(std::initializer_list<float> Values, const char* Type) {
        const int Per = std::string(Type) == "VEC2" ? 2 : std::string(Type) == "VEC3" ? 3 : 4;
        return Add(Pack<float>(Values), 5126, static_cast<int>(Values.size()) / Per, Type);
    }
    std::string Json() const {
        auto List = [](const std::vector<std::string>& Items) {
            std::string Out = "[";
            for (size_t I = 0; I < Items.size(); ++I) Out += (I ? "," : "") + Items[I];
            return Out + "]";
        };
        return R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[0]}],"nodes":)" + Nodes + R"(,"meshes":[{"primitives":[)" +
               Primitives + R"(]}],"materials":)" + Materials + R"(,"textures":)" + Textures + R"(,"images":)" + Images +
               R"(,"buffers":[{"byteLength":)" + std::to_string(Bin.size()) +
               R"(,"uri":"data:application/octet-stream;base64,)" + Base64(Bin) + R"("}],"bufferViews":)" + List(Views) +
               R"(,"accessors":)" + List(Accessors) + Top + "}";
    }
};

// The bounding sphere about the box's middle fills the radius ModelRadius: a box whose corners
// are all 3 from its middle, a model whose farthest corner is not a box corner, and spans
// whose squares a float cannot hold (they are taken times a power of two).
TEST_F(Model, FramingFillsTheSphere) {
    const std::string Box = "v -1 0 0\nv 3 0 0\nv 3 2 4\nv -1 2 4\nf 1 2 3\nf 1 3 4\n";
    struct TCase {
        const char* Name;
        std::string Obj;
        TVect Centre;
        float Radius;   // the exact float expected, or 0 to check only the sphere
    } Cases[] = {
        {"box.obj", Box, MakeVect(1, 1, 2), 3.0f},
        // Box middle (0, 0, 0); the corner (1, 1, 0) is nearer than the box's corner would be.
        {"cross.obj", "v -2 0 0\nv 2 0 0\nv 1 1 0\nv 0 -1 0\nf 1 2 3\nf 1 2 4\n", MakeVect(0, 0, 0), 2.0f},
        {"huge.obj", "v -1e30 0 0\nv 1e30 0 0\nv 0 1e30 0\nf 1 2 3\n", MakeVect(0, 0.5e30f, 0), 0},
        {"tiny.obj", "v -1e-30 0 0\nv 1e-30 0 0\nv 0 1e-30 0\nf 1 2 3\n", MakeVect(0, 0.5e-30f, 0), 0},
        {"point.obj", "v 7 7 7\nv 7 7 7\nv 7 7 7\nf 1 2 3\n", MakeVect(7, 7, 7), 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetEngine();
        const TModelInfo Info = LoadModel(Write(C.Name, C.Obj), Placed());
        ExpectCorner(Info.Centre, C.Centre.X, C.Centre.Y, C.Centre.Z);
        if (C.Radius > 0) {
            EXPECT_EQ(Info.Radius, C.Radius);
        }
        if (std::string(C.Name) == "point.obj") {
            EXPECT_EQ(Info.Radius, 0.0f);
            EXPECT_EQ(Info.Scale, 1.0f);
            ExpectCorner(Vects[0], 2.5f, 2.5f, 0);
            continue;
        }
        EXPECT_EQ(Info.Scale, ModelRadius / Info.Radius);
        // Every corner within the sphere, and the farthest on it, but for rounding.
        double Farthest = 0;
        for (const TVect& V : Vects) {
            const double D = std::sqrt((V.X - 2.5) * (V.X - 2.5) + (V.Y - 2.5) * (V.Y - 2.5) + double(V.Z) * V.Z);
            EXPECT_LE(D, ModelRadius * (1 + 1e-6));
            Farthest = std::max(Farthest, D);
        }
        EXPECT_NEAR(Farthest, ModelRadius, 1e-5);
    }
    // The box's corners as stored, each operation rounded as documented.
    ResetEngine();
    const TModelInfo Info = LoadModel(Write("box.obj", Box), Placed());
    const float Scale = 3.15f / 3.0f;
    EXPECT_EQ(Info.Scale, Scale);
    ExpectCorner(Vects[0], (-1.0f - 1.0f) * Scale + 2.5f, (0.0f - 1.0f) * Scale + 2.5f, (0.0f - 2.0f) * Scale + 0.0f);
    ExpectCorner(Vects[2], (3.0f - 1.0f) * Scale + 2.5f, (2.0f - 1.0f) * Scale + 2.5f, (4.0f - 2.0f) * Scale + 0.0f);
}

// The placement is the caller's. With none, the corners are stored as the file gives them, bit
// for bit, the scale is 1, and what is too small or too large to place still loads; the box, the
// centre and the radius are those a placed load reports. With the demo's placement such models
// are refused. Another placement moves and scales by the same rule.
TEST_F(Model, PlacementIsTheCallers) {
    struct TCase {
        const char* Name;
        std::string Obj;
        std::vector<TVect> Corners;   // the file's, in the order they are first named
        const char* Placed;           // what the demo's placement refuses it for, or nullptr
    } Cases[] = {
        {"box.obj", "v -1 0 0\nv 3 0 0\nv 3 2 4\nv -1 2 4\nf 1 2 3\nf 1 3 4\n",
         {MakeVect(-1, 0, 0), MakeVect(3, 0, 0), MakeVect(3, 2, 4), MakeVect(-1, 2, 4)}, nullptr},
        {"point.obj", "v 7 7 7\nv 7 7 7\nv 7 7 7\nf 1 2 3\n", {MakeVect(7, 7, 7)}, nullptr},
        // Its radius (about 1e-40) takes 3.15 beyond the largest float.
        {"subnormal.obj", "v -1e-40 0 0\nv 1e-40 0 0\nv 0 1e-40 0\nf 1 2 3\n",
         {MakeVect(-1e-40f, 0, 0), MakeVect(1e-40f, 0, 0), MakeVect(0, 1e-40f, 0)}, "is too small to be scaled to the view"},
        // Its radius (about 5.2e38) is beyond the largest float.
        {"vast.obj", "v 3e38 3e38 3e38\nv -3e38 -3e38 -3e38\nv 3e38 -3e38 0\nf 1 2 3\n",
         {MakeVect(3e38f, 3e38f, 3e38f), MakeVect(-3e38f, -3e38f, -3e38f), MakeVect(3e38f, -3e38f, 0)},
         "spans more than the numbers can hold"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetEngine();
        const std::string File = Write(C.Name, C.Obj);
        const TModelInfo Own = LoadModel(File);
        EXPECT_EQ(Own.Scale, 1.0f);
        ASSERT_EQ(Vects.size(), C.Corners.size());
        for (size_t I = 0; I < Vects.size(); ++I) ExpectCorner(Vects[I], C.Corners[I].X, C.Corners[I].Y, C.Corners[I].Z);
        ResetEngine();
        if (C.Placed) {
            try {
                LoadModel(File, Placed());
                ADD_FAILURE() << "placed";
            } catch (const EModelError& E) {
                EXPECT_EQ(std::string(E.what()), File + ": " + C.Placed);
            }
            EXPECT_TRUE(Vects.empty());
            EXPECT_TRUE(Polys.empty());
            continue;
        }
        const TModelInfo Info = LoadModel(File, Placed());
        ExpectCorner(Info.Min, Own.Min.X, Own.Min.Y, Own.Min.Z);
        ExpectCorner(Info.Max, Own.Max.X, Own.Max.Y, Own.Max.Z);
        ExpectCorner(Info.Centre, Own.Centre.X, Own.Centre.Y, Own.Centre.Z);
        EXPECT_EQ(Info.Radius, Own.Radius);
        EXPECT_EQ(Info.Scale, Own.Radius > 0 ? ModelRadius / Own.Radius : 1.0f);
        ExpectPlaced(Vects[0], Info.Centre, Info.Scale, C.Corners[0].X, C.Corners[0].Y, C.Corners[0].Z);
    }

    // The box (centre (1, 1, 2), radius 3) on (-10, 0, 4) with the radius 0.5.
    ResetEngine();
    const std::string Box = Write("box.obj", Cases[0].Obj);
    TModelOptions Options;
    Options.Place = TPlacement{MakeVect(-10, 0, 4), 0.5f};
    const TModelInfo Info = LoadModel(Box, Options);
    const float Scale = 0.5f / 3.0f;
    EXPECT_EQ(Info.Scale, Scale);
    ExpectCorner(Vects[0], (-1.0f - 1.0f) * Scale + -10.0f, (0.0f - 1.0f) * Scale + 0.0f, (0.0f - 2.0f) * Scale + 4.0f);
    ExpectCorner(Vects[2], (3.0f - 1.0f) * Scale + -10.0f, (2.0f - 1.0f) * Scale + 0.0f, (4.0f - 2.0f) * Scale + 4.0f);
    // A placement whose corners a float cannot hold, and one whose scale a float cannot hold
    // (3e38 over the radius 0.001); the stores are left as they were.
    const std::string Small = Write("small.obj", "v -0.001 0 0\nv 0.001 0 0\nv 0 0.001 0\nf 1 2 3\n");
    struct TRefused {
        std::string File;
        TPlacement Place;
        const char* Says;
    } Refused[] = {
        {Box, {MakeVect(3e38f, 0, 0), 1e38f}, "spans more than the numbers can hold"},
        {Small, {MakeVect(0, 0, 0), 3e38f}, "is too small to be scaled to the view"},
    };
    const size_t Corners = Vects.size(), Polygons = Polys.size();
    for (const TRefused& R : Refused) {
        SCOPED_TRACE(R.Says);
        Options.Place = R.Place;
        try {
            LoadModel(R.File, Options);
            ADD_FAILURE() << "placed";
        } catch (const EModelError& E) {
            EXPECT_EQ(std::string(E.what()), R.File + ": " + R.Says);
        }
        EXPECT_EQ(Vects.size(), Corners);
        EXPECT_EQ(Polys.size(), Polygons);
    }
}

// The unit normal of each corner, (x, y, z) of AuxVects.
std::vector<float> NormalOf(const TModelInfo& Info, int32_t Triangle, int Corner) {
    const TVect& N = AuxVects[Polys[Info.FirstPoly + Triangle].Aux[Corner]];
    return {N.X, N.Y, N.Z};
}

// A file's normal made unit length by the documented rule: times the power of two that brings
// its largest component into 1 ... 2 (each product rounded once from binary64), then each
// component divided by the square root of the sum of squares, in floats.
std::vector<float> UnitByRule(float X, float Y, float Z) {
    float W[3] = {X, Y, Z};
    int Exponent = 0;
    std::frexp(std::max({std::fabs(X), std::fabs(Y), std::fabs(Z)}), &Exponent);
    for (float& C : W) C = static_cast<float>(std::ldexp(static_cast<double>(C), 1 - Exponent));
    const float Length = std::sqrt(W[0] * W[0] + W[1] * W[1] + W[2] * W[2]);
    return {W[0] / Length, W[1] / Length, W[2] / Length};
}

// Normals of every size a float holds come out unit length by the rule, bit for bit: about
// 2^-127 and 2^127 the loader's power of two stops being a normal float and it takes another way.
TEST_F(Model, FileNormalsOfEverySizeAreMadeUnit) {
    const float Normals[][3] = {
        {0, 0, 5},         {3, -4, 12},          {1e-3f, 2e-3f, -7e-4f},
        {1.7e38f, -1e38f, 1e-45f},   // largest below 2^127
        {1.71e38f, 2e37f, -3e-40f},  // from 2^127 on
        {3.4e38f, 3.4e38f, -3.4e38f},
        {5.9e-39f, -1e-39f, 0},      // largest from 2^-127 on (subnormal)
        {5.8e-39f, 2e-40f, 1e-45f},  // below 2^-127
        {1e-45f, 0, -1e-45f},        {2e-38f, -1.5e-38f, 3e-39f},
    };
    // One triangle per normal, the normal at its three corners (a node without a transform
    // hands the file's values over unchanged).
    const int Count = static_cast<int>(std::size(Normals));
    std::string Positions, Corners;
    for (int I = 0; I < Count; ++I) {
        const float F = static_cast<float>(I);
        Positions += Pack<float>({F, 0, 0, F, 1, 0, F, 0, 1});
        for (int C = 0; C < 3; ++C) Corners += Pack<float>({Normals[I][0], Normals[I][1], Normals[I][2]});
    }
    TGltf G;
    const int P = G.Add(Positions, 5126, 3 * Count, "VEC3");
    const int N = G.Add(Corners, 5126, 3 * Count, "VEC3");
    G.Primitives = R"({"attributes":{"POSITION":)" + std::to_string(P) + R"(,"NORMAL":)" + std::to_string(N) + "}}";
    const TModelInfo Info = LoadModel(Write("sizes.gltf", G.Json()));
    ASSERT_EQ(Info.Triangles, Count);
    for (int I = 0; I < Count; ++I) {
        SCOPED_TRACE(I);
        const std::vector<float> Expected = UnitByRule(Normals[I][0], Normals[I][1], Normals[I][2]);
        for (int C = 0; C < 3; ++C) EXPECT_EQ(NormalOf(Info, I, C), Expected);
        EXPECT_NEAR(Expected[0] * Expected[0] + Expected[1] * Expected[1] + Expected[2] * Expected[2], 1.0f, 1e-6f);
    }
}

// Normals: the file's, made unit length; else the smooth normal of the faces around each
// position that lie within 60 degrees, weighted by their area; none at all when not asked for.
TEST_F(Model, CornerNormals) {
    const float R = 1.0f / std::sqrt(2.0f);
    // A roof of two faces meeting at 90 degrees along x = 0 (a crease), and a shallow one of two
    // faces at about 22 degrees, each face's corners its own vertices (as a seam would be).
    const std::string Roof = "v -1 0 0\nv 0 0 1\nv 0 1 1\nv 1 0 0\nv 1 1 0\nv -1 1 0\n"
                             "f 1 2 3\nf 1 3 6\nf 2 4 5\nf 2 5 3\n";
    const std::string Shallow = "v -1 0 0\nv 0 0 0.2\nv 0 1 0.2\nv 0 0 0.2\nv 1 0 0\nv 0 1 0.2\n"
                                "f 1 2 3\nf 4 5 6\n";
    {
        // File normals: given at some corners (of any length), missing (or zero) at others.
        const TModelInfo Info = LoadModel(Write("n.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 5\nvn 3 4 0\nvn 0 0 0\n"
                                                          "f 1//1 2//2 3//3\nf 1 2 3\n"), Placed());
        EXPECT_EQ(NormalOf(Info, 0, 0), std::vector<float>({0, 0, 1}));
        EXPECT_EQ(NormalOf(Info, 0, 1), std::vector<float>({0.6f, 0.8f, 0}));
        EXPECT_EQ(NormalOf(Info, 0, 2), std::vector<float>({0, 0, 1}));   // zero: the face's own
        EXPECT_EQ(NormalOf(Info, 1, 1), std::vector<float>({0, 0, 1}));
    }
    {
        ResetEngine();
        const TModelInfo Info = LoadModel(Write("roof.obj", Roof), Placed());
        // Across the crease nothing is shared: every corner has its own face's normal.
        for (int C = 0; C < 3; ++C) {
            EXPECT_EQ(NormalOf(Info, 0, C), std::vector<float>({-R, 0, R}));
            EXPECT_EQ(NormalOf(Info, 2, C), std::vector<float>({R, 0, R}));
        }
    }
    {
        ResetEngine();
        const TModelInfo Info = LoadModel(Write("shallow.obj", Shallow), Placed());
        // Corners at one position (separate vertices) are smoothed together: the ridge's normal
        // is straight up; the outer corners keep their face's normal.
        EXPECT_EQ(NormalOf(Info, 0, 1), std::vector<float>({0, 0, 1}));
        EXPECT_EQ(NormalOf(Info, 1, 0), std::vector<float>({0, 0, 1}));
        EXPECT_EQ(NormalOf(Info, 0, 2), std::vector<float>({0, 0, 1}));
        const std::vector<float> Outer = NormalOf(Info, 0, 0);
        EXPECT_LT(Outer[0], -0.19f);
        EXPECT_NEAR(Outer[0] * Outer[0] + Outer[2] * Outer[2], 1.0f, 1e-6f);
        // Not asked for: zero vectors.
        ResetEngine();
        TModelOptions Options;
        Options.Normals = false;
        const TModelInfo None = LoadModel(Write("shallow.obj", Shallow), Placed(Options));
        for (const TVect& N : AuxVects) EXPECT_TRUE(N.X == 0 && N.Y == 0 && N.Z == 0);
        EXPECT_EQ(None.Triangles, 2);
    }
    {
        // A face of no area gets none (the shader uses its face's); the other keeps its own.
        ResetEngine();
        const TModelInfo Info = LoadModel(Write("flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 4\n"), Placed());
        EXPECT_EQ(NormalOf(Info, 0, 0), std::vector<float>({0, 0, 0}));
        EXPECT_EQ(NormalOf(Info, 1, 0), std::vector<float>({0, 0, 1}));
    }
    {
        // glTF: NORMAL through the node's inverse transpose (a scale of 2 along x, a mirror in
        // the second node), and a seam: the second primitive's corners at the same positions.
        ResetEngine();
        TGltf G;
        const int P = G.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        const int N = G.Floats({1, 1, 0, 1, 1, 0, 1, 1, 0}, "VEC3");
        const int Q = G.Floats({0, 0, 0, 0, 1, 0, 0, 0, 1}, "VEC3");
        G.Nodes = R"([{"children":[1,2]},{"mesh":0,"scale":[2,1,1]},{"mesh":0,"scale":[-1,1,1]}])";
        G.Primitives = R"({"attributes":{"POSITION":)" + std::to_string(P) + R"(,"NORMAL":)" + std::to_string(N) +
                       R"(}},{"attributes":{"POSITION":)" + std::to_string(Q) + "}}";
        const TModelInfo Info = LoadModel(Write("n.gltf", G.Json()), Placed());
        ASSERT_EQ(Info.Triangles, 4);
        // (1, 1, 0) through diag(0.5, 1, 1): (0.5, 1, 0) made unit length in floats.
        const float L = std::sqrt(0.5f * 0.5f + 1.0f * 1.0f + 0.0f * 0.0f);
        EXPECT_EQ(NormalOf(Info, 0, 0), std::vector<float>({0.5f / L, 1.0f / L, 0.0f / L}));
        EXPECT_EQ(NormalOf(Info, 2, 0), std::vector<float>({-R, R, 0}));   // mirrored
        // The second primitive (the plane x = 0, at 90 degrees) keeps its own normal.
        EXPECT_EQ(NormalOf(Info, 1, 0), std::vector<float>({1, 0, 0}));
    }
    {
        // The same triangle twice (as a seam split by texture coordinates makes it): smoothed
        // together, still the face's normal.
        ResetEngine();
        TGltf G;
        const int P = G.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        G.Primitives = R"({"attributes":{"POSITION":)" + std::to_string(P) + "}}";
        const TModelInfo Info = LoadModel(Write("seam.gltf", G.Json()), Placed());
        for (int T = 0; T < 2; ++T)
            for (int C = 0; C < 3; ++C) EXPECT_EQ(NormalOf(Info, T, C), std::vector<float>({0, 0, 1}));
    }
}

// Each distinct position is stored once, after what the stores held, and the triangles name
// them by index; a -0 of the file is placed where its +0 is; a normal is stored once per position, a file's once however many
// corners name it, and without normals one zero vector serves every corner.
TEST_F(Model, PositionsAndNormalsStoredOnce) {
    struct TCase {
        const char* Name;
        std::string Text;
        bool Normals;
        size_t Positions, Auxes;   // what the model adds to Vects and AuxVects
    };
    const TCase Cases[] = {
        // A square of two triangles sharing two vertices: four positions, four smooth normals.
        {"square.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n", true, 4, 4},
        // The same square with each triangle's own vertices: the same four positions.
        {"split.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 4 5 6\n", true, 4, 4},
        // The file's normal named by all six corners: stored once.
        {"given.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 2\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\n", true, 4, 1},
        {"none.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n", false, 4, 1},
        // A shallow ridge whose middle corner is (0, 0, 0.2) in one face and (-0, 0, 0.2) in the
        // other: placed, both are one position, smoothed as one.
        {"zeros.obj", "v -1 0 0\nv 0 0 0.2\nv 0 1 0.2\nv -0 0 0.2\nv 1 0 0\nf 1 2 3\nf 4 5 3\n", true, 4, 4},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetEngine();
        BuildDemoScene();
        const size_t VectsBefore = Vects.size(), AuxBefore = AuxVects.size();
        TModelOptions Options;
        Options.Normals = C.Normals;
        const TModelInfo Info = LoadModel(Write(C.Name, C.Text), Placed(Options));
        EXPECT_EQ(Vects.size() - VectsBefore, C.Positions);
        EXPECT_EQ(AuxVects.size() - AuxBefore, C.Auxes);
        for (int32_t T = 0; T < Info.Triangles; ++T)
            for (int I = 0; I < 3; ++I) {
                const TPoly& P = Polys[static_cast<size_t>(Info.FirstPoly + T)];
                EXPECT_GE(static_cast<size_t>(P.Vert[I]), VectsBefore);
                EXPECT_GE(static_cast<size_t>(P.Aux[I]), AuxBefore);
            }
        for (size_t I = VectsBefore; I < Vects.size(); ++I)
            for (size_t J = VectsBefore; J < I; ++J) EXPECT_NE(0, std::memcmp(&Vects[I], &Vects[J], sizeof(TVect)));
    }
    // The ridge: the two middle corners at one position, with one normal, straight up.
    TModelInfo Info;
    Info.FirstPoly = static_cast<int32_t>(Polys.size()) - 2;
    EXPECT_EQ(Polys[static_cast<size_t>(Info.FirstPoly)].Vert[1], Polys[static_cast<size_t>(Info.FirstPoly) + 1].Vert[0]);
    EXPECT_EQ(Polys[static_cast<size_t>(Info.FirstPoly)].Aux[1], Polys[static_cast<size_t>(Info.FirstPoly) + 1].Aux[0]);
    EXPECT_EQ(NormalOf(Info, 0, 1), std::vector<float>({0, 0, 1}));
    EXPECT_EQ(NormalOf(Info, 1, 0), std::vector<float>({0, 0, 1}));

    // glTF: a mesh placed by two nodes has its positions once per node, named by its indices.
    ResetEngine();
    TGltf G;
    const int P = G.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3");
    const int I = G.Add(Pack<uint16_t>({0, 1, 2, 0, 2, 3}), 5123, 6, "SCALAR");
    G.Nodes = R"([{"children":[1,2]},{"mesh":0},{"mesh":0,"translation":[0,0,1]}])";
    G.Primitives = R"({"attributes":{"POSITION":)" + std::to_string(P) + R"(},"indices":)" + std::to_string(I) + "}";
    const TModelInfo Two = LoadModel(Write("two.gltf", G.Json()), Placed());
    ASSERT_EQ(Two.Triangles, 4);
    EXPECT_EQ(Vects.size(), 8u);
    EXPECT_EQ(Polys[0].Vert[0], Polys[1].Vert[0]);
    EXPECT_EQ(Polys[2].Vert[0], 4);
}

// A small picture of known colours, as a PNG file's bytes: (200, 101, 255) at the top left,
// (10, 20, 30) elsewhere.
std::string SmallPng() {
    std::vector<TColor> Pixels(16, 0x1E140A);
    Pixels[0] = 0xFF65C8;
    const std::vector<uint8_t> Png = EncodePng(4, 4, Pixels, 6);
    return std::string(Png.begin(), Png.end());
}

// glTF materials: the base colour factor tints the picture (a copy per factor, none for white),
// COLOR_0 comes back per corner, KHR_texture_transform moves the coordinates.
TEST_F(Model, GltfMaterials) {
    TGltf G;
    const int P = G.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0}, "VEC3");
    const int UV = G.Floats({0, 0, 1, 0, 1, 1}, "VEC2");
    const int UV1 = G.Floats({0, 0, 0.25f, 0, 0.25f, 0.5f}, "VEC2");
    const int Bytes = G.Add(Pack<uint8_t>({255, 0, 51, 7, 0, 255, 0, 7, 128, 128, 128, 7}), 5121, 3, "VEC4", true);
    const int Floats = G.Floats({0.5f, 2, -1, 0.25f, 0.25f, 0.25f, 1, 1, 1}, "VEC3");
    auto Primitive = [&](int Material, int Colours) {
        return R"({"attributes":{"POSITION":)" + std::to_string(P) + R"(,"TEXCOORD_0":)" + std::to_string(UV) +
               R"(,"TEXCOORD_1":)" + std::to_string(UV1) +
               (Colours >= 0 ? R"(,"COLOR_0":)" + std::to_string(Colours) : std::string()) + R"(},"material":)" +
               std::to_string(Material) + "}";
    };
    G.Primitives = Primitive(0, -1) + "," + Primitive(1, Bytes) + "," + Primitive(2, Floats) + "," + Primitive(3, -1);
    G.Materials = R"([{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}},
        {"pbrMetallicRoughness":{"baseColorTexture":{"index":0},"baseColorFactor":[0.5,1,0.25,0.5]}},
        {"pbrMetallicRoughness":{"baseColorTexture":{"index":0,"extensions":{"KHR_texture_transform":
            {"offset":[0,1],"rotation":1.57079632679,"scale":[0.5,0.5]}}},"baseColorFactor":[1,1,1,1]}},
        {"pbrMetallicRoughness":{"baseColorTexture":{"index":0,"extensions":{"KHR_texture_transform":{"texCoord":1,"scale":[2,2]}}}}}])";
    G.Textures = R"([{"source":0}])";
    G.Images = R"([{"uri":"data:image/png;base64,)" + Base64(SmallPng()) + "\"}]";
    G.Top = R"(,"extensionsUsed":["KHR_texture_transform","KHR_lights_punctual"],"extensionsRequired":["KHR_texture_transform"])";
    const TModelInfo Info = LoadModel(Write("m.gltf", G.Json()), Placed());
    ASSERT_EQ(Info.Triangles, 4);
    EXPECT_TRUE(Info.Warnings.empty());
    // The picture and one tinted copy: (200, 101, 255) x (0.5, 1, 0.25) = (100, 101, 64) (63.75
    // rounded), (10, 20, 30) x ... = (5, 20, 8) (7.5 rounded up).
    EXPECT_EQ(Info.TexturesAdded, 2);
    const int32_t Plain = Polys[Info.FirstPoly].Tex, Tinted = Polys[Info.FirstPoly + 1].Tex;
    EXPECT_EQ(Polys[Info.FirstPoly + 2].Tex, Plain);
    EXPECT_EQ(static_cast<uint32_t>(TexturePixels[Plain]->ReadPixel(0, 0)) & 0xFFFFFF, 0xFF65C8u);
    EXPECT_EQ(static_cast<uint32_t>(TexturePixels[Tinted]->ReadPixel(0, 0)) & 0xFFFFFF, 0x406564u);
    EXPECT_EQ(static_cast<uint32_t>(TexturePixels[Tinted]->ReadPixel(2, 3)) & 0xFFFFFF, 0x081405u);

    // Colours: white where a primitive has none; bytes as fractions; floats clamped to 0 ... 1.
    ASSERT_EQ(Info.CornerColours.size(), 12u);
    auto Colour = [&](size_t I) { return std::vector<float>({Info.CornerColours[I].X, Info.CornerColours[I].Y, Info.CornerColours[I].Z}); };
    EXPECT_EQ(Colour(0), std::vector<float>({1, 1, 1}));
    EXPECT_EQ(Colour(3), std::vector<float>({1, 0, 0.2f}));
    EXPECT_EQ(Colour(5), std::vector<float>({128 / 255.0f, 128 / 255.0f, 128 / 255.0f}));
    EXPECT_EQ(Colour(6), std::vector<float>({0.5f, 1, 0}));
    EXPECT_EQ(Colour(11), std::vector<float>({1, 1, 1}));

    // The extension's own example: the lower left quarter of the picture, turned a quarter
    // clockwise: (0, 0) -> (0, 1), (1, 0) -> (0, 0.5), (1, 1) -> (0.5, 0.5).
    const TTexCoords& T = Polys[Info.FirstPoly + 2].TexCoords;
    EXPECT_EQ(T.U0, 0.0f);
    EXPECT_EQ(T.V0, 1.0f);
    EXPECT_NEAR(T.U1, 0.0f, 1e-9f);
    EXPECT_GE(T.U1, 0.0f);
    EXPECT_EQ(T.V1, 0.5f);
    EXPECT_NEAR(T.U2, 0.5f, 1e-7f);
    EXPECT_NEAR(T.V2, 0.5f, 1e-7f);
    // texCoord 1 of the transform in place of set 0, scaled by 2.
    const TTexCoords& S = Polys[Info.FirstPoly + 3].TexCoords;
    EXPECT_EQ(std::vector<float>({S.U0, S.V0, S.U1, S.V1, S.U2, S.V2}), std::vector<float>({0, 0, 0.5f, 0, 0.5f, 1}));

    // No COLOR_0 anywhere: none returned.
    ResetEngine();
    G.Primitives = Primitive(0, -1);
    EXPECT_TRUE(LoadModel(Write("plain.gltf", G.Json()), Placed()).CornerColours.empty());
}

// glTF that is drawn otherwise than it asks, or not at all: glTF 1.0 in each form, extensions
// required that are not read (refused), and used (a warning).
TEST_F(Model, ObjVertexColours) {
    // Colours after the position, clamped to 0 ... 1; a face without a material on white. A file
    // whose vertices are all white has none.
    const std::string Obj = "v 0 0 0 1 0 0\nv 1 0 0 0 2 0\nv 0 1 0 0 0 -1\nf 1 2 3\n";
    const TModelInfo Info = LoadModel(Write("coloured.obj", Obj), Placed());
    ASSERT_EQ(Info.CornerColours.size(), 3u);
    const float Expected[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    for (size_t I = 0; I < 3; ++I) {
        EXPECT_EQ(Info.CornerColours[I].X, Expected[I][0]) << I;
        EXPECT_EQ(Info.CornerColours[I].Y, Expected[I][1]) << I;
        EXPECT_EQ(Info.CornerColours[I].Z, Expected[I][2]) << I;
    }
    EXPECT_EQ(ColourOf(Polys[static_cast<size_t>(Info.FirstPoly)].Tex), 0xFFFFFFu);
    EXPECT_TRUE(LoadModel(Write("white.obj", "v 0 0 0 1 1 1\nv 1 0 0 1 1 1\nv 0 1 0 1 1 1\nf 1 2 3\n"), Placed()).CornerColours.empty());
}

TEST_F(Model, GltfVersionsAndExtensions) {
    TGltf G;
    G.Primitives = R"({"attributes":{"POSITION":)" + std::to_string(G.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3")) + "}}";
    const std::string Good = G.Json();
    std::string OldBinary = Glb(Good, "");
    OldBinary[4] = 1;
    struct TCase {
        const char* Name;
        std::string Bytes;
        const char* Refused;   // the message, or null when it loads
        const char* Warning;   // the one warning when it loads, or null for none
    } Cases[] = {
        {"old.gltf", Replace(Good, R"("version":"2.0")", R"("version":"1.0.3")"), "glTF 1.0 is not supported (only glTF 2.0)", nullptr},
        {"dictionaries.gltf", R"({"meshes":{"box":{"primitives":[]}},"nodes":{}})", "glTF 1.0 is not supported (only glTF 2.0)", nullptr},
        {"old.glb", OldBinary, "glTF 1.0 is not supported (only glTF 2.0)", nullptr},
        {"old-json.glb", Glb(Replace(Good, R"("version":"2.0")", R"("version":"1.0")"), ""), "glTF 1.0 is not supported", nullptr},
        {"plain.gltf", Good, nullptr, nullptr},
        {"required.gltf", Replace(Good, R"("asset")", R"("extensionsRequired":["KHR_texture_transform","EXT_meshopt_compression"],"asset")"),
         "requires the extension EXT_meshopt_compression, which is not read here", nullptr},
        {"used.gltf", Replace(Good, R"("asset")", R"("extensionsUsed":["KHR_materials_sheen","KHR_materials_pbrSpecularGlossiness"],"asset")"),
         nullptr, "uses the extension KHR_materials_pbrSpecularGlossiness, which is not read here: it is drawn without it"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetEngine();
        const std::string File = Write(C.Name, C.Bytes);
        try {
            const TModelInfo Info = LoadModel(File, Placed());
            EXPECT_EQ(C.Refused, nullptr) << "loaded";
            EXPECT_EQ(Info.Warnings.size(), C.Warning ? 1u : 0u);
            if (C.Warning && !Info.Warnings.empty()) {
                EXPECT_EQ(Info.Warnings[0], File + ": " + C.Warning);
            }
        } catch (const EModelError& E) {
            ASSERT_NE(C.Refused, nullptr) << E.what();
            EXPECT_EQ(std::string(E.what()).rfind(File + ": ", 0), 0u) << E.what();
            EXPECT_NE(std::string(E.what()).find(C.Refused), std::string::npos) << E.what();
        }
    }
}

// A side file that is missing or cannot be read: one warning naming it, its materials in mid
// grey, the rest drawn; refused when strict. An MTL name with spaces is one name.
TEST_F(Model, SideFilesWarnUnlessStrict) {
    const std::string Tri = "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 3 0\nvt 3 2\n";
    Write("red.mtl", "newmtl red\nKd 1 0 0\n");
    Write("my colours.mtl", "newmtl red\nKd 1 0 0\n");
    Write("t.mtl", "newmtl gone\nmap_Kd gone.png\nnewmtl tga\nKd 1 0 0\nmap_Kd picture.tga\nnewmtl red\nKd 1 0 0\n");
    Write("picture.tga", std::string(64, '\0'));
    TGltf G;
    const int P = G.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0}, "VEC3"), UV = G.Floats({0, 0, 2, 0, 2, 2}, "VEC2");
    G.Primitives = R"({"attributes":{"POSITION":)" + std::to_string(P) + R"(,"TEXCOORD_0":)" + std::to_string(UV) +
                   R"(},"material":0})";
    G.Materials = R"([{"pbrMetallicRoughness":{"baseColorTexture":{"index":0},"baseColorFactor":[1,0,0,1]}}])";
    G.Textures = R"([{"source":0}])";
    G.Images = R"([{"uri":"missing.png"}])";
    TGltf Broken = G;
    Broken.Images = R"([{"uri":"data:image/png;base64,AAAA"}])";
    struct TCase {
        const char* Name;
        std::string Bytes;
        const char* Warning;   // null: loads without one
        int Grey;              // triangles in mid grey
    } Cases[] = {
        {"nomtl.obj", "mtllib none.mtl\n" + Tri + "usemtl red\nf 1 2 3\n", "material file \"none.mtl\" cannot be read: ", 1},
        {"nopicture.obj", "mtllib t.mtl\n" + Tri + "usemtl gone\nf 1/1 2/2 3/3\nusemtl red\nf 1 2 3\n", "texture \"gone.png\": ", 1},
        {"tga.obj", "mtllib t.mtl\n" + Tri + "usemtl tga\nf 1/1 2/2 3/3\n", "texture \"picture.tga\": ", 1},
        {"spaces.obj", "mtllib my colours.mtl\n" + Tri + "usemtl red\nf 1 2 3\n", nullptr, 0},
        {"both.obj", "mtllib none.mtl red.mtl\n" + Tri + "usemtl red\nf 1 2 3\n", "material file \"none.mtl\" cannot be read: ", 0},
        {"missing.gltf", G.Json(), "image 0 (\"missing.png\") cannot be read", 1},
        {"broken.gltf", Broken.Json(), "image 0: PNG error", 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetEngine();
        const std::string File = Write(C.Name, C.Bytes);
        const TModelInfo Info = LoadModel(File, Placed());
        int Grey = 0;
        for (int32_t T = 0; T < Info.Triangles; ++T) {
            const TPoly& Poly = Polys[Info.FirstPoly + T];
            if (Textures[Poly.Tex]->Width() != 2) continue;
            if (ColourOf(Poly.Tex) == 0x808080u) {
                ++Grey;
                // At the colour's texel, not beyond the 2 x 2 texture.
                const TTexCoords Zero;
                EXPECT_EQ(0, std::memcmp(&Poly.TexCoords, &Zero, sizeof(TTexCoords)));
            } else {
                EXPECT_EQ(ColourOf(Poly.Tex), 0x0000FFu);
            }
        }
        EXPECT_EQ(Grey, C.Grey);
        ASSERT_EQ(Info.Warnings.size(), C.Warning ? 1u : 0u);
        if (!C.Warning) continue;
        EXPECT_EQ(Info.Warnings[0].rfind(File + ": " + C.Warning, 0), 0u) << Info.Warnings[0];
        EXPECT_NE(Info.Warnings[0].find("; its materials draw in mid grey"), std::string::npos) << Info.Warnings[0];
        EXPECT_EQ(Info.Warnings[0].find('\n'), std::string::npos);
        // Strict: refused with the same line, the stores as they were.
        ResetEngine();
        TModelOptions Strict;
        Strict.Strict = true;
        try {
            LoadModel(File, Placed(Strict));
            ADD_FAILURE() << "loaded";
        } catch (const EModelError& E) {
            EXPECT_EQ(std::string(E.what()).rfind(File + ": " + C.Warning, 0), 0u) << E.what();
        }
        EXPECT_TRUE(Polys.empty() && Vects.empty() && Textures.empty());
    }
}

// Models that no one here wrote, from Debian's assimp-testmodels: textured and untextured,
// several materials and meshes, OBJ and glTF in each form, and broken ones refused.
TEST(ModelRealData, DebianSampleModelsLoadOrAreRefused) {
    const std::string Root = "/usr/share/assimp/models/";
    ASSERT_TRUE(fs::is_directory(Root)) << Root << " is missing: scripts/setup.sh --for tests installs assimp-testmodels";
    struct TCase {
        const char* File;
        int32_t Triangles, Textures;   // when loaded
        const char* Says;              // when refused
    } Cases[] = {
        // Pictures named with backslashes, several materials; three of its pictures repeat (a
        // tiled copy each).
        {"OBJ/spider.obj", 1368, 7, nullptr},
        {"OBJ/regr01.obj", 2710, 10, nullptr},
        {"OBJ/concave_polygon.obj", 64, 1, nullptr},
        {"OBJ/testmixed.obj", 12, 1, nullptr},
        {"glTF2/BoxTextured-glTF/BoxTextured.gltf", 12, 1, nullptr},
        {"glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf", 12, 1, nullptr},
        {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", 12, 1, nullptr},
        {"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", 121496, 7, nullptr},
        {"glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_13.gltf", 2, 1, nullptr},
        {"glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", 0, 0, "not a finite number"},
        {"glTF2/IndexOutOfRange/IndexOutOfRange.gltf", 0, 0, "index 255 is beyond its 24 corners"},
        {"glTF2/RecursiveNodes/RecursiveNodes.gltf", 0, 0, "is its own ancestor"},
        {"glTF2/MissingBin/BoxTextured.gltf", 0, 0, "BoxTextured0.bin"},
        {"OBJ/point_cloud.obj", 0, 0, "holds no triangles"},
        {"OBJ/number_formats.obj", 0, 0, "line 11: \"3.1+e2\" is not a number"},
        {"glTF/TwoBoxes/TwoBoxes.gltf", 0, 0, "glTF 1.0 is not supported (only glTF 2.0)"},
        {"glTF/CesiumMilkTruck/CesiumMilkTruck.gltf", 0, 0, "glTF 1.0 is not supported (only glTF 2.0)"},
        {"glTF/BoxTextured-glTF-Binary/BoxTextured.glb", 0, 0, "glTF 1.0 is not supported (only glTF 2.0)"},
        {"glTF2/draco/2CylinderEngine.gltf", 0, 0, "requires the extension KHR_draco_mesh_compression"},
        // Its MTL file is missing: drawn in mid grey, with a warning.
        {"OBJ/cube_mtllib_after_g.obj", 12, 1, nullptr},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.File);
        ResetEngine();
        try {
            const TModelInfo Info = LoadModel(Root + C.File, Placed());
            EXPECT_EQ(C.Says, nullptr) << "loaded";
            EXPECT_EQ(Info.Triangles, C.Triangles);
            EXPECT_EQ(Info.TexturesAdded, C.Textures);
        } catch (const EModelError& E) {
            ASSERT_NE(C.Says, nullptr) << E.what();
            EXPECT_NE(std::string(E.what()).find(C.Says), std::string::npos) << E.what();
            EXPECT_TRUE(Polys.empty());
        }
    }
    ResetEngine();
}

// Frames of the test models, by every fill kernel, against the recorded images and counts
// (scripts/record-golden.sh writes them).
TEST(ModelFrames, MatchTheRecordedImages) {
    const std::string Golden = std::string(ENGINE_SOURCE_DIR) + "/tests/golden/";
    std::ifstream Counts(Golden + "model-pixelcounts.txt");
    std::string Model;
    uint32_t Tick;
    int32_t Count;
    int Shots = 0;
    while (Counts >> Model >> Tick >> Count) {
        ++Shots;
        char Name[64];
        // A path in the repository, or an absolute one (a model of a Debian package).
        const std::string Base = fs::path(Model).filename().string();
        const std::string File = Model[0] == '/' ? Model : std::string(ENGINE_SOURCE_DIR) + "/" + Model;
        std::snprintf(Name, sizeof Name, "model-%s-%05u.png", Base.substr(0, Base.find('.')).c_str(), Tick);
        const TPicture Recorded = LoadPicture(Golden + Name);
        for (const TFillKernel Kernel : AllFillKernels()) {
            if (!FillKernelAvailable(Kernel)) continue;
            SCOPED_TRACE(std::string(Name) + ", " + FillKernelName(Kernel));
            ResetEngine();
            SetFillKernel(Kernel);
            StartUpScene(Recorded.Width, Recorded.Height, File);
            std::vector<TColor> Frame;
            RunFrame(Tick, [&](const TBitmap& Image) { Frame = BitmapColours(Image); });
            EXPECT_EQ(PixelCount, Count);
            ASSERT_EQ(Frame.size(), Recorded.Pixels.size());
            size_t Wrong = 0;
            for (size_t I = 0; I < Frame.size(); ++I) Wrong += Frame[I] != (Recorded.Pixels[I] & 0xFFFFFF);
            EXPECT_EQ(Wrong, 0u);
        }
    }
    EXPECT_EQ(Shots, 3);
    // The caption names the model's triangles in place of the demo's 100.
    EXPECT_EQ(SceneCaption(), "Engine v0.1 Software rendering 1368 polygons.");
    ShutDown();
    EXPECT_EQ(SceneCaption(), "Engine v0.1 Software rendering 100 polygons.");
    ResetEngine();
    SetFillKernel(FastestFillKernel());
}

} // namespace
} // namespace engine::test

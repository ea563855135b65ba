// Models from files into the stores: what is stored, how it is placed, and what is refused.
#include "support.h"

#include "app/demo.h"
#include "model/model.h"
#include "platform/errors.h"
#include "platform/picture.h"
#include "tools/png_write.h"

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

void ExpectCorner(TVect V, float X, float Y, float Z) {
    EXPECT_TRUE(SameBits(V.X, X));
    EXPECT_TRUE(SameBits(V.Y, Y));
    EXPECT_TRUE(SameBits(V.Z, Z));
}

// Faces of four and three corners as fans, a negative (relative) index, two materials, a face
// without texture coordinates: placed by the bounding box (centre (2, 1, 0), largest half side
// 2, so the scale is 1 and every corner moves by (0.5, 1.5, 0)).
TEST_F(Model, ObjFacesMaterialsAndPlacement) {
    Write("m.mtl", "newmtl wall\nKd 1 1 1\nmap_Kd wall.jpg\nnewmtl red\nKd 1 0 0\n");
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
    const TModelInfo Info = LoadModel(File);
    ASSERT_EQ(Info.FirstPoly, static_cast<int32_t>(Before));
    ASSERT_EQ(Info.Triangles, 4);
    ASSERT_EQ(Polys.size(), Before + 4);
    EXPECT_EQ(Info.FirstTexture, 1);
    EXPECT_EQ(Info.TexturesAdded, 3);   // the picture, red, and white for the face without coordinates
    ASSERT_EQ(Textures.size(), 4u);
    EXPECT_EQ(Info.Scale, 1.0f);
    ExpectCorner(Info.Centre, 2, 1, 0);

    // The quad as (1, 2, 3) and (1, 3, 4); V turned so that 0 is the picture's top row.
    ExpectCorner(Corner(Info, 0, 0), 0.5f, 1.5f, 0);
    ExpectCorner(Corner(Info, 0, 1), 2.5f, 1.5f, 0);
    ExpectCorner(Corner(Info, 0, 2), 2.5f, 3.5f, 0);
    ExpectCorner(Corner(Info, 1, 2), 0.5f, 3.5f, 0);
    const TTexCoords& T = Polys[Info.FirstPoly].TexCoords;
    EXPECT_EQ(std::vector<float>({T.U0, T.V0, T.U1, T.V1, T.U2, T.V2}), std::vector<float>({0, 1, 1, 1, 1, 0}));
    EXPECT_EQ(Polys[Info.FirstPoly].Tex, 1);
    EXPECT_EQ(Textures[1]->Width(), Textures[0]->Width());

    // -4 -3 -1 of five vertices: 2, 3, 5; red, its corners at (0, 0).
    ExpectCorner(Corner(Info, 2, 0), 2.5f, 1.5f, 0);
    ExpectCorner(Corner(Info, 2, 2), 4.5f, 1.5f, 0);
    EXPECT_EQ(ColourOf(Polys[Info.FirstPoly + 2].Tex), 0x0000FFu);
    const TTexCoords& R = Polys[Info.FirstPoly + 2].TexCoords;
    EXPECT_EQ(std::vector<float>({R.U0, R.V0, R.U1, R.V1, R.U2, R.V2}), std::vector<float>(6, 0.0f));
    EXPECT_EQ(ColourOf(Polys[Info.FirstPoly + 3].Tex), 0xFFFFFFu);
}

// Coordinates beyond 0 ... 1 repeat the picture: a triangle within [1, 2] moves back by one
// picture; one spanning two pictures across and one and a half down is drawn from a copy tiled
// 2 x 2 with its coordinates halved; one within 0 ... 1 is kept as it is.
TEST_F(Model, RepeatingCoordinatesTileThePicture) {
    Write("r.mtl", "newmtl wall\nmap_Kd wall.jpg\n");
    const std::string File = Write("r.obj", "mtllib r.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
                                            "vt 1 0\nvt 2 0\nvt 2 -1\nvt 0 1\nvt 2 1\nvt 2 -0.5\nvt 0 0\nvt 1 0\nvt 1 1\n"
                                            "usemtl wall\nf 1/1 2/2 3/3\nf 1/4 2/5 3/6\nf 1/7 2/8 3/9\n");
    const TModelInfo Info = LoadModel(File);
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
// turned quad spans (-1..1, -2..0), the moved one (-3..-2, 0..1); centre (-1, -0.5, 0), largest
// half side 2, scale 1, so every corner moves by (3.5, 3, 0).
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
        const TModelInfo Info = LoadModel(File);
        ASSERT_EQ(Info.Triangles, 4);
        EXPECT_EQ(Info.TexturesAdded, 2);
        ExpectCorner(Corner(Info, 0, 0), 4.5f, 3, 0);   // (0, 0, 0) -> (1, 0, 0)
        ExpectCorner(Corner(Info, 0, 2), 2.5f, 1, 0);   // (1, 1, 0) -> (-1, -2, 0)
        ExpectCorner(Corner(Info, 2, 1), 1.5f, 3, 0);   // (1, 0, 0) -> (-2, 0, 0)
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
        {"missingmtl.obj", "mtllib none.mtl\n" + Quad + "f 1 2 3\n", "material file \"none.mtl\" cannot be read"},
        {"notexture.obj", "mtllib t.mtl\n" + Quad + "vt 0 0\nusemtl t\nf 1/1 2/1 3/1\n", "texture \"gone.png\": Cannot open file"},
        {"badtexture.obj", "mtllib b.mtl\n" + Quad + "vt 0 0\nusemtl b\nf 1/1 2/1 3/1\n", "texture \"bad.png\": PNG error"},
        {"malformed.gltf", "{\"asset\": [", "parse error"},
        {"beyond.gltf", Beyond, "reaches beyond its buffer"},
        {"badindex.gltf", BadIndex, "index 7 is beyond its 4 corners"},
        {"badimage.gltf", QuadGltf(DataUri, R"({"uri":"data:image/png;base64,AAAA"})"), "image 0: PNG error"},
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
        try {
            LoadModel(File);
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
        {"glTF/TwoBoxes/TwoBoxes.gltf", 0, 0, "only glTF 2 is read"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.File);
        ResetEngine();
        try {
            const TModelInfo Info = LoadModel(Root + C.File);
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
    EXPECT_EQ(SceneCaption(), InitialCaption);
    ResetEngine();
    SetFillKernel(FastestFillKernel());
}

} // namespace
} // namespace engine::test

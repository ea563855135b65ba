// glTF 2.0, as text with its buffers and images or as one binary file: the library reads the
// structure, decodes data URIs and fetches the files it names; its pictures are decoded by our
// own picture loader, and the meshes of the scene's nodes are read and placed here.
#include "model/parts.h"

#include "engine/extended.h"
#include "model/model.h"
#include "platform/errors.h"
#include "platform/picture.h"

#include <tiny_gltf.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace engine::model {

namespace {

// The pictures of the file's images, by image index, decoded as the library meets them.
struct TImages {
    const tinygltf::Model* Model = nullptr;   // the model being read, its buffers already in
    std::string Directory;
    std::map<int, TPicture> Pictures;
    bool Strict = false;                // a picture that does not decode fails the model (else noted in Broken)
    std::map<int, std::string> Broken;  // by image index: why its picture did not decode
    std::string Failure;
};

// Returns the part after the last dot, or nothing if that dot belongs to a folder: "a.b/wood.png"
// gives "png", "a.b/wood" gives an empty string. A data URI has no file name, so its type must
// come from the MIME type.
std::string ExtensionOfUri(const std::string& Uri) {
    if (Uri.rfind("data:", 0) == 0) return {};
    const size_t Slash = Uri.find_last_of('/'), Dot = Uri.find_last_of('.');
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return {};
    return Uri.substr(Dot + 1);
}

bool DecodeImage(tinygltf::Image* Image, const int Index, std::string* Error, std::string*, int, int,
                 const unsigned char* Bytes, int Size, void* User) {
    auto& Images = *static_cast<TImages*>(User);
    const std::string Name = Image->uri.empty() || Image->uri.rfind("data:", 0) == 0
                                 ? "image " + std::to_string(Index)
                                 : "image " + std::to_string(Index) + " (\"" + Image->uri + "\")";
    std::string Extension;
    if (Image->mimeType == "image/png") Extension = "png";
    else if (Image->mimeType == "image/jpeg") Extension = "jpg";
    else Extension = ExtensionOfUri(Image->uri);
    // The library hands over an image's buffer view without checking that it lies inside its
    // buffer: that is checked here, before a byte of it is read (a fault of the file itself).
    if (Image->bufferView >= 0) {
        const tinygltf::BufferView& View = Images.Model->bufferViews[static_cast<size_t>(Image->bufferView)];
        const size_t Size = Images.Model->buffers[static_cast<size_t>(View.buffer)].data.size();
        if (View.byteOffset > Size || View.byteLength > Size - View.byteOffset) {
            Images.Failure = Name + ": its buffer view reaches beyond its buffer";
            if (Error) *Error += Images.Failure;
            return false;
        }
    }
    try {
        if (Extension.empty())
            throw EInvalidGraphic("of type \"" + Image->mimeType + "\", which has no decoder");
        Images.Pictures[Index] = DecodePicture(Bytes, Size < 0 ? 0 : static_cast<size_t>(Size), Extension, Name);
    } catch (const Exception& E) {
        if (!Images.Strict) {
            Images.Broken[Index] = Name + ": " + E.what();
            return true;
        }
        Images.Failure = Name + ": " + E.what();
        if (Error) *Error += Images.Failure;
        return false;
    }
    return true;
}

// Tests by opening for reading, so a file that exists but may not be read counts as missing.
bool FileExists(const std::string& Name, void*) {
    std::FILE* File = std::fopen(Name.c_str(), "rb");
    if (File) std::fclose(File);
    return File != nullptr;
}

// The name is used as it stands: no variables or "~" are expanded.
std::string ExpandFilePath(const std::string& Name, void*) { return Name; }

// Adds its reason as one complete line, since ReadGltf reports only the first line of the
// collected errors.
bool ReadFile(std::vector<unsigned char>* Into, std::string* Error, const std::string& Name, void*) {
    std::string Why;
    if (ReadWholeFile(Name, *Into, Why)) return true;
    if (Error) *Error += "\"" + Name + "\" cannot be read: " + Why + "\n";
    return false;
}

// Fills the writer's place in the library's set of callbacks and refuses every call.
bool WriteFile(std::string* Error, const std::string&, const std::vector<unsigned char>&, void*) {
    if (Error) *Error += "writing is not done here\n";
    return false;
}

// A 4 x 4 matrix, column-major as the file stores it, in binary64 arithmetic: each product and
// sum rounded in the order written, the same on every machine.
struct TMatrix {
    // Element (Row, Column) is M[Column * 4 + Row], so the translation is in M[12] to M[14]. The
    // initial value is the identity, which Walk uses as the parent of the root nodes.
    double M[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The result applies B first, then A, so the parent must be the left factor. With A moving by 5
// and B scaling by 2 along X, the point 1 goes to 7.
TMatrix Multiply(const TMatrix& A, const TMatrix& B) {
    TMatrix R;
    for (int Column = 0; Column < 4; ++Column)
        for (int Row = 0; Row < 4; ++Row) {
            double Sum = 0;
            for (int K = 0; K < 4; ++K) Sum = Sum + A.M[K * 4 + Row] * B.M[Column * 4 + K];
            R.M[Column * 4 + Row] = Sum;
        }
    return R;
}

// The matrix that turns normals as M turns positions: the inverse of M's upper left 3 x 3,
// transposed (row r, column c at N[3 * r + c]): each cofactor (products of M's elements in the
// order written) divided by the determinant. False when the determinant is zero or not finite.
bool NormalMatrix(const TMatrix& World, double (&N)[9]) {
    auto M = [&](int Row, int Column) { return World.M[Column * 4 + Row]; };
    N[0] = M(1, 1) * M(2, 2) - M(1, 2) * M(2, 1);
    N[1] = M(1, 2) * M(2, 0) - M(1, 0) * M(2, 2);
    N[2] = M(1, 0) * M(2, 1) - M(1, 1) * M(2, 0);
    N[3] = M(0, 2) * M(2, 1) - M(0, 1) * M(2, 2);
    N[4] = M(0, 0) * M(2, 2) - M(0, 2) * M(2, 0);
    N[5] = M(0, 1) * M(2, 0) - M(0, 0) * M(2, 1);
    N[6] = M(0, 1) * M(1, 2) - M(0, 2) * M(1, 1);
    N[7] = M(0, 2) * M(1, 0) - M(0, 0) * M(1, 2);
    N[8] = M(0, 0) * M(1, 1) - M(0, 1) * M(1, 0);
    const double Determinant = M(0, 0) * N[0] + M(0, 1) * N[1] + M(0, 2) * N[2];
    if (!(Determinant != 0) || !std::isfinite(Determinant)) return false;
    for (double& V : N) V = V / Determinant;
    return true;
}

// KHR_texture_transform of a texture reference: uv' = T x R x S x uv.
struct TUVTransform {
    bool Active = false;
    int TexCoord = -1;   // the set it names instead of the reference's own, if any
    double Cos = 1, Sin = 0, ScaleU = 1, ScaleV = 1, OffsetU = 0, OffsetV = 0;
};

TUVTransform UVTransformOf(const tinygltf::TextureInfo& Info) {
    TUVTransform T;
    const auto Found = Info.extensions.find("KHR_texture_transform");
    if (Found == Info.extensions.end() || !Found->second.IsObject()) return T;
    const tinygltf::Value& V = Found->second;
    T.Active = true;
    auto Pair = [&](const char* Key, double& A, double& B) {
        if (!V.Has(Key)) return;
        const tinygltf::Value& P = V.Get(Key);
        if (P.IsArray() && P.ArrayLen() == 2 && P.Get(0).IsNumber() && P.Get(1).IsNumber())
            A = P.Get(0).GetNumberAsDouble(), B = P.Get(1).GetNumberAsDouble();
    };
    Pair("offset", T.OffsetU, T.OffsetV);
    Pair("scale", T.ScaleU, T.ScaleV);
    if (V.Has("rotation") && V.Get("rotation").IsNumber()) {
        const Ext Angle = static_cast<Ext>(V.Get("rotation").GetNumberAsDouble());
        T.Cos = static_cast<double>(ExtCos(Angle));
        T.Sin = static_cast<double>(ExtSin(Angle));
    }
    if (V.Has("texCoord") && V.Get("texCoord").IsInt() && V.Get("texCoord").GetNumberAsInt() >= 0)
        T.TexCoord = V.Get("texCoord").GetNumberAsInt();
    return T;
}

// The node's own transform: its matrix, or translation x rotation x scale.
TMatrix LocalMatrix(const tinygltf::Node& Node) {
    TMatrix R;
    // A full matrix takes precedence; translation, rotation and scale are then not looked at.
    if (Node.matrix.size() == 16) {
        for (int I = 0; I < 16; ++I) R.M[I] = Node.matrix[I];
        return R;
    }
    // A property that is absent or has the wrong length keeps these neutral values: no movement,
    // no rotation, scale 1.
    double T[3] = {0, 0, 0}, Q[4] = {0, 0, 0, 1}, S[3] = {1, 1, 1};
    if (Node.translation.size() == 3) for (int I = 0; I < 3; ++I) T[I] = Node.translation[I];
    if (Node.rotation.size() == 4) for (int I = 0; I < 4; ++I) Q[I] = Node.rotation[I];
    if (Node.scale.size() == 3) for (int I = 0; I < 3; ++I) S[I] = Node.scale[I];
    // Rot below is listed column by column. A quarter turn about Z, (0, 0, 0.7071, 0.7071), gives
    // a first column of about (0, 1, 0): the X axis turns onto Y.
    const double X = Q[0], Y = Q[1], Z = Q[2], W = Q[3];
    // The rotation of the unit quaternion (X, Y, Z, W), each column then scaled.
    const double Rot[9] = {1 - 2 * (Y * Y + Z * Z), 2 * (X * Y + Z * W), 2 * (X * Z - Y * W),
                           2 * (X * Y - Z * W), 1 - 2 * (X * X + Z * Z), 2 * (Y * Z + X * W),
                           2 * (X * Z + Y * W), 2 * (Y * Z - X * W), 1 - 2 * (X * X + Y * Y)};
    // Scaling the columns rather than the rows makes the scale act before the rotation. The bottom
    // row keeps 0, 0, 0, 1 from the identity.
    for (int Column = 0; Column < 3; ++Column)
        for (int Row = 0; Row < 3; ++Row) R.M[Column * 4 + Row] = Rot[Column * 3 + Row] * S[Column];
    for (int Row = 0; Row < 3; ++Row) R.M[12 + Row] = T[Row];
    return R;
}

// Reads accessors after checking that every element lies inside its buffer.
class TAccessors {
public:
    explicit TAccessors(const tinygltf::Model& Model) : Model_(Model) {}

    // The first step for every accessor: Get resolves the index, Check tests type and range, and
    // only then may Value or Index read elements. What names the reference in error messages.
    const tinygltf::Accessor& Get(int Index, const char* What) const {
        if (Index < 0 || static_cast<size_t>(Index) >= Model_.accessors.size())
            Fail(std::string(What) + " names accessor " + std::to_string(Index) + ", which does not exist");
        const tinygltf::Accessor& A = Model_.accessors[static_cast<size_t>(Index)];
        if (A.sparse.isSparse) Fail("accessor " + std::to_string(Index) + " is sparse, which is not read here");
        return A;
    }

    // Where an accessor's elements are, for reading many of them (Check it first).
    struct TView {
        const unsigned char* Base;   // element 0
        size_t Stride;               // 0 for an accessor without data: every element is zero
        int ComponentType, ComponentSize;
    };
    TView View(const tinygltf::Accessor& A) const {
        static const unsigned char Zeros[16] = {};
        if (A.bufferView < 0) return {Zeros, 0, A.componentType, tinygltf::GetComponentSizeInBytes(A.componentType)};
        const tinygltf::BufferView& View = Model_.bufferViews[static_cast<size_t>(A.bufferView)];
        const auto& Data = Model_.buffers[static_cast<size_t>(View.buffer)].data;
        return {Data.data() + View.byteOffset + A.byteOffset, static_cast<size_t>(A.ByteStride(View)), A.componentType,
                tinygltf::GetComponentSizeInBytes(A.componentType)};
    }

    // Component Component of element Element, as a float (normalized integers as fractions).
    static float Value(const TView& V, size_t Element, int Component) {
        const unsigned char* P = V.Base + Element * V.Stride + Component * V.ComponentSize;
        switch (V.ComponentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: { float F; std::memcpy(&F, P, 4); return F; }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return static_cast<float>(*P) / 255.0f;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { uint16_t U; std::memcpy(&U, P, 2); return static_cast<float>(U) / 65535.0f; }
            default: return 0.0f;
        }
    }

    // The same for an accessor of floats (all positions and normals; Check has made sure).
    static float FloatValue(const TView& V, size_t Element, int Component) {
        float F;
        std::memcpy(&F, V.Base + Element * V.Stride + Component * 4, 4);
        return F;
    }

    static uint32_t Index(const TView& V, size_t Element) {
        const unsigned char* P = V.Base + Element * V.Stride;
        switch (V.ComponentType) {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return *P;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { uint16_t U; std::memcpy(&U, P, 2); return U; }
            default: { uint32_t U; std::memcpy(&U, P, 4); return U; }
        }
    }

    // Checks A's type and range once, before its elements are read.
    void Check(const tinygltf::Accessor& A, int Type, bool Indices, const char* What, bool Fractions = false) const {
        const int C = A.componentType;
        const bool Float = C == TINYGLTF_COMPONENT_TYPE_FLOAT;
        const bool Fraction = A.normalized && (C == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE || C == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
        const bool Integer = C == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE || C == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                             C == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        if (A.type != Type || (Indices ? !Integer : !(Float || ((Type == TINYGLTF_TYPE_VEC2 || Fractions) && Fraction))))
            Fail(std::string(What) + " has a type or component type that is not read here");
        if (A.count == 0 || A.bufferView < 0) return;
        if (static_cast<size_t>(A.bufferView) >= Model_.bufferViews.size())
            Fail(std::string(What) + " names a buffer view that does not exist");
        const tinygltf::BufferView& View = Model_.bufferViews[static_cast<size_t>(A.bufferView)];
        if (View.buffer < 0 || static_cast<size_t>(View.buffer) >= Model_.buffers.size())
            Fail(std::string(What) + " names a buffer that does not exist");
        const uint64_t Size = Model_.buffers[static_cast<size_t>(View.buffer)].data.size();
        const int Stride = A.ByteStride(View);
        const uint64_t ElementBytes = static_cast<uint64_t>(tinygltf::GetComponentSizeInBytes(A.componentType)) *
                                      tinygltf::GetNumComponentsInType(A.type);
        if (Stride <= 0) Fail(std::string(What) + " has a wrong byte stride");
        const uint64_t Start = uint64_t{View.byteOffset} + A.byteOffset;
        const uint64_t End = Start + uint64_t{A.count - 1} * static_cast<uint64_t>(Stride) + ElementBytes;
        if (A.count > Size || A.byteOffset > View.byteLength || End > Size || End - View.byteOffset > View.byteLength)
            Fail(std::string(What) + " reaches beyond its buffer");
    }

private:
    const tinygltf::Model& Model_;
};

class TReader {
public:
    TReader(const tinygltf::Model& Model, TImages& Images, TBuilder& Builder)
        : Model_(Model), Images_(Images), Builder_(Builder), Accessors_(Model) {}

    void Run() {
        std::vector<int> Roots;
        int Scene = Model_.defaultScene;
        if (Scene < 0 && !Model_.scenes.empty()) Scene = 0;
        if (Scene >= static_cast<int>(Model_.scenes.size())) Fail("its default scene does not exist");
        if (Scene >= 0) {
            Roots = Model_.scenes[static_cast<size_t>(Scene)].nodes;
        } else {
            // No scene: every node that is no other's child.
            std::vector<bool> Child(Model_.nodes.size(), false);
            for (const tinygltf::Node& Node : Model_.nodes)
                for (int C : Node.children)
                    if (C >= 0 && static_cast<size_t>(C) < Child.size()) Child[static_cast<size_t>(C)] = true;
            for (size_t I = 0; I < Child.size(); ++I)
                if (!Child[I]) Roots.push_back(static_cast<int>(I));
        }
        // First the count, so that the limit is met before anything is built; then the triangles.
        Counting_ = true;
        Walk(Roots);
        Builder_.Reserve(Count_);
        Builder_.ReservePositions(Vertices_);
        Counting_ = false;
        Walk(Roots);
    }

private:
    void Walk(const std::vector<int>& Roots) {
        std::vector<bool> Visiting(Model_.nodes.size(), false);
        for (int Root : Roots) Visit(Root, TMatrix(), Visiting, 0);
    }

    void Visit(int Index, const TMatrix& Parent, std::vector<bool>& Visiting, int Depth) {
        if (Index < 0 || static_cast<size_t>(Index) >= Model_.nodes.size())
            Fail("a scene names node " + std::to_string(Index) + ", which does not exist");
        if (Visiting[static_cast<size_t>(Index)] || Depth > 1000)
            Fail("node " + std::to_string(Index) + " is its own ancestor");
        Visiting[static_cast<size_t>(Index)] = true;
        const tinygltf::Node& Node = Model_.nodes[static_cast<size_t>(Index)];
        const TMatrix World = Multiply(Parent, LocalMatrix(Node));
        if (Node.mesh >= 0) {
            if (static_cast<size_t>(Node.mesh) >= Model_.meshes.size())
                Fail("node " + std::to_string(Index) + " names mesh " + std::to_string(Node.mesh) + ", which does not exist");
            double Normals[9];
            const bool Turns = !Counting_ && Builder_.Options.Normals && NormalMatrix(World, Normals);
            for (const tinygltf::Primitive& P : Model_.meshes[static_cast<size_t>(Node.mesh)].primitives)
                Primitive(P, World, Turns ? Normals : nullptr);
        }
        for (int Child : Node.children) Visit(Child, World, Visiting, Depth + 1);
        Visiting[static_cast<size_t>(Index)] = false;
    }

    // A material's base colour factor (R, G, B; white when it gives none), checked.
    void FactorOf(int Material, float (&Colour)[3]) const {
        const auto& F = Model_.materials[static_cast<size_t>(Material)].pbrMetallicRoughness.baseColorFactor;
        for (int I = 0; I < 3; ++I) {
            if (F.size() < 3) {
                Colour[I] = 1.0f;
                continue;
            }
            // Beyond the range of 32-bit floats the factor would be infinite.
            if (!(std::fabs(F[I]) <= std::numeric_limits<float>::max()))
                Fail("material " + std::to_string(Material) + ": its base colour factor is not a finite 32-bit number");
            Colour[I] = static_cast<float>(F[I]);
        }
    }

    // The texture of a material, for triangles with (HasUV) or without texture coordinates: its
    // picture times its base colour factor, else that colour; mid grey when the picture is missing.
    int32_t TextureOf(int Material, bool HasUV) {
        if (Material < 0) return Builder_.Colour(NoMaterialGrey, NoMaterialGrey, NoMaterialGrey);
        const tinygltf::PbrMetallicRoughness& Pbr = Model_.materials[static_cast<size_t>(Material)].pbrMetallicRoughness;
        const int Texture = Pbr.baseColorTexture.index;
        float Factor[3];
        FactorOf(Material, Factor);
        if (HasUV && Texture >= 0) {
            if (static_cast<size_t>(Texture) >= Model_.textures.size())
                Fail("material " + std::to_string(Material) + " names texture " + std::to_string(Texture) + ", which does not exist");
            const int Image = Model_.textures[static_cast<size_t>(Texture)].source;
            const auto Found = Images_.Pictures.find(Image);
            if (Found != Images_.Pictures.end()) {
                const std::string Key = "image:" + std::to_string(Image);
                if (Factor[0] == 1.0f && Factor[1] == 1.0f && Factor[2] == 1.0f)
                    return Builder_.Picture(Key, [&] { return Found->second; });
                uint32_t Bits[3];
                std::memcpy(Bits, Factor, sizeof Bits);
                return Builder_.Picture(Key + " tinted " + std::to_string(Bits[0]) + " " + std::to_string(Bits[1]) + " " +
                                            std::to_string(Bits[2]),
                                        [&] { return Tinted(Found->second, Factor); });
            }
            if (Image >= 0) {
                if (Image >= static_cast<int>(Model_.images.size()))
                    Fail("texture " + std::to_string(Texture) + " names image " + std::to_string(Image) + ", which does not exist");
                const auto Broken = Images_.Broken.find(Image);
                const std::string& Uri = Model_.images[static_cast<size_t>(Image)].uri;
                Builder_.SideFile(Broken != Images_.Broken.end() ? Broken->second
                                  : Uri.empty() || Uri.rfind("data:", 0) == 0
                                      ? "image " + std::to_string(Image) + " has no picture"
                                      : "image " + std::to_string(Image) + " (\"" + Uri + "\") cannot be read");
                return Builder_.Colour(NoMaterialGrey, NoMaterialGrey, NoMaterialGrey);
            }
        }
        return Builder_.Colour(Factor[0], Factor[1], Factor[2]);
    }

    // A copy of Picture with each channel c of every pixel times the factor f of its channel:
    // round(c x f), the exact product in binary64 rounded half up, clamped to 0 ... 255.
    static TPicture Tinted(const TPicture& Picture, const float (&Factor)[3]) {
        TPicture Copy = Picture;
        for (uint32_t& Pixel : Copy.Pixels) {
            uint32_t Out = Pixel & 0xFF000000u;
            for (int C = 0; C < 3; ++C) {
                const double Product = static_cast<double>((Pixel >> (8 * C)) & 0xFF) * static_cast<double>(Factor[C]);
                const uint32_t Value = !(Product > 0) ? 0u : Product >= 255.0 ? 255u : static_cast<uint32_t>(Product + 0.5);
                Out |= Value << (8 * C);
            }
            Pixel = Out;
        }
        return Copy;
    }

    void Primitive(const tinygltf::Primitive& P, const TMatrix& World, const double* NormalMatrix) {
        const int Mode = P.mode < 0 ? TINYGLTF_MODE_TRIANGLES : P.mode;
        if (Mode != TINYGLTF_MODE_TRIANGLES && Mode != TINYGLTF_MODE_TRIANGLE_STRIP && Mode != TINYGLTF_MODE_TRIANGLE_FAN)
            return;   // points and lines: nothing to fill
        const auto Position = P.attributes.find("POSITION");
        if (Position == P.attributes.end()) return;
        const tinygltf::Accessor& Positions = Accessors_.Get(Position->second, "a primitive's POSITION");
        Accessors_.Check(Positions, TINYGLTF_TYPE_VEC3, false, "a primitive's POSITION");
        const tinygltf::Accessor* Indices = nullptr;
        if (P.indices >= 0) {
            Indices = &Accessors_.Get(P.indices, "a primitive's indices");
            Accessors_.Check(*Indices, TINYGLTF_TYPE_SCALAR, true, "a primitive's indices");
        }
        const size_t Corners = Indices ? Indices->count : Positions.count;
        const size_t Triangles = Mode == TINYGLTF_MODE_TRIANGLES ? Corners / 3 : Corners >= 3 ? Corners - 2 : 0;
        if (Counting_) {
            Count_ += Triangles;
            // At most this many positions: each vertex once, or each corner its own.
            Vertices_ += std::min<uint64_t>(Positions.count, Corners);
            if (Count_ > static_cast<uint64_t>(MaxModelTriangles)) Builder_.Reserve(Count_);
            return;
        }
        if (P.material >= static_cast<int>(Model_.materials.size()))
            Fail("a primitive names material " + std::to_string(P.material) + ", which does not exist");
        // Texture coordinates from the set the base colour texture names (its transform's, if
        // that names one).
        int Set = 0;
        TUVTransform Transform;
        if (P.material >= 0) {
            const tinygltf::TextureInfo& Info = Model_.materials[static_cast<size_t>(P.material)].pbrMetallicRoughness.baseColorTexture;
            Set = Info.texCoord;
            Transform = UVTransformOf(Info);
            if (Transform.TexCoord >= 0) Set = Transform.TexCoord;
        }
        const tinygltf::Accessor* Normals = nullptr;
        const auto NormalAttribute = P.attributes.find("NORMAL");
        if (NormalMatrix && NormalAttribute != P.attributes.end()) {
            Normals = &Accessors_.Get(NormalAttribute->second, "a primitive's NORMAL");
            Accessors_.Check(*Normals, TINYGLTF_TYPE_VEC3, false, "a primitive's NORMAL");
            if (Normals->count < Positions.count) Fail("a primitive has fewer normals than corners");
        }
        const tinygltf::Accessor* Colours = nullptr;
        const auto ColourAttribute = P.attributes.find("COLOR_0");
        if (ColourAttribute != P.attributes.end()) {
            Colours = &Accessors_.Get(ColourAttribute->second, "a primitive's COLOR_0");
            Accessors_.Check(*Colours, Colours->type == TINYGLTF_TYPE_VEC4 ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3, false,
                             "a primitive's COLOR_0", true);
            if (Colours->count < Positions.count) Fail("a primitive has fewer colours than corners");
        }
        const auto UVAttribute = P.attributes.find("TEXCOORD_" + std::to_string(Set));
        const tinygltf::Accessor* UVs = nullptr;
        if (UVAttribute != P.attributes.end()) {
            UVs = &Accessors_.Get(UVAttribute->second, "a primitive's TEXCOORD");
            Accessors_.Check(*UVs, TINYGLTF_TYPE_VEC2, false, "a primitive's TEXCOORD");
            if (UVs->count < Positions.count) Fail("a primitive has fewer texture coordinates than corners");
        }
        const int32_t Texture = TextureOf(P.material, UVs != nullptr);
        const bool Textured = UVs && P.material >= 0 &&
                              Model_.materials[static_cast<size_t>(P.material)].pbrMetallicRoughness.baseColorTexture.index >= 0;
        using TView = TAccessors::TView;
        const TView IndexView = Indices ? Accessors_.View(*Indices) : TView{};
        const TView PositionView = Accessors_.View(Positions);
        const TView NormalView = Normals ? Accessors_.View(*Normals) : TView{};
        const TView ColourView = Colours ? Accessors_.View(*Colours) : TView{};
        const TView UVView = UVs ? Accessors_.View(*UVs) : TView{};
        auto Corner = [&](size_t K) -> size_t {
            const size_t I = Indices ? TAccessors::Index(IndexView, K) : K;
            if (I >= Positions.count)
                Fail("a primitive's index " + std::to_string(I) + " is beyond its " + std::to_string(Positions.count) + " corners");
            return I;
        };
        // Each vertex of the primitive is placed (and its normal turned) once, at its first use,
        // and handed to the builder once: per vertex its index there. An accessor of many more
        // vertices than the primitive names (one without data may claim any count) is not
        // tracked: each corner then brings its own.
        const bool UVFloat = UVs && UVView.ComponentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
        const bool Picture = Builder_.Content.Pictures[static_cast<size_t>(Texture)];   // fixed for the primitive
        constexpr uint32_t None = UINT32_MAX;
        const bool Track = Positions.count <= Corners + 64;
        std::vector<uint32_t> PositionOf(Track ? Positions.count : 0, None);
        std::vector<int32_t> NormalOf(Track && Normals ? Positions.count : 0, -1);
        for (size_t T = 0; T < Triangles; ++T) {
            size_t K[3];
            if (Mode == TINYGLTF_MODE_TRIANGLES) K[0] = 3 * T, K[1] = 3 * T + 1, K[2] = 3 * T + 2;
            else if (Mode == TINYGLTF_MODE_TRIANGLE_FAN) K[0] = 0, K[1] = T + 1, K[2] = T + 2;
            else if (T % 2 == 0) K[0] = T, K[1] = T + 1, K[2] = T + 2;
            else K[0] = T + 1, K[1] = T, K[2] = T + 2;
            TTriangle Triangle{};
            Triangle.Texture = Texture;
            int32_t Normal[3] = {-1, -1, -1};
            float Colour[9];
            for (int C = 0; C < 3; ++C) {
                const size_t I = Corner(K[C]);
                if (!Track || PositionOf[I] == None) {
                    double P3[3];
                    for (int Axis = 0; Axis < 3; ++Axis) P3[Axis] = TAccessors::FloatValue(PositionView, I, Axis);
                    float Placed[3];
                    for (int Row = 0; Row < 3; ++Row) {
                        double Sum = World.M[12 + Row];
                        for (int Axis = 0; Axis < 3; ++Axis) Sum = Sum + World.M[Axis * 4 + Row] * P3[Axis];
                        Placed[Row] = static_cast<float>(Sum);
                    }
                    const uint32_t At = Builder_.Position(Placed);
                    if (Track) PositionOf[I] = At;
                    Triangle.Corner[C] = At;
                } else {
                    Triangle.Corner[C] = PositionOf[I];
                }
                if (Normals) {
                    if (!Track || NormalOf[I] < 0) {
                        double N[3];
                        for (int Axis = 0; Axis < 3; ++Axis) N[Axis] = TAccessors::FloatValue(NormalView, I, Axis);
                        float Turned[3];
                        for (int Row = 0; Row < 3; ++Row) {
                            double Sum = 0;
                            for (int Axis = 0; Axis < 3; ++Axis) Sum = Sum + NormalMatrix[3 * Row + Axis] * N[Axis];
                            Turned[Row] = static_cast<float>(Sum);
                        }
                        const int32_t At = Builder_.Normal(Turned);
                        if (Track) NormalOf[I] = At;
                        Normal[C] = At;
                    } else {
                        Normal[C] = NormalOf[I];
                    }
                }
                if (Colours)
                    for (int Channel = 0; Channel < 3; ++Channel) {
                        const float V = TAccessors::Value(ColourView, I, Channel);
                        Colour[3 * C + Channel] = !(V > 0.0f) ? 0.0f : V > 1.0f ? 1.0f : V;
                    }
                if (Textured) {
                    const float U = UVFloat ? TAccessors::FloatValue(UVView, I, 0) : TAccessors::Value(UVView, I, 0);
                    const float V = UVFloat ? TAccessors::FloatValue(UVView, I, 1) : TAccessors::Value(UVView, I, 1);
                    if (Transform.Active) {
                        const double SU = Transform.ScaleU * U, SV = Transform.ScaleV * V;
                        Triangle.UV[2 * C] = static_cast<float>((Transform.Cos * SU + Transform.Sin * SV) + Transform.OffsetU);
                        Triangle.UV[2 * C + 1] = static_cast<float>((Transform.Cos * SV - Transform.Sin * SU) + Transform.OffsetV);
                    } else {
                        Triangle.UV[2 * C] = U;
                        Triangle.UV[2 * C + 1] = V;
                    }
                }
            }
            // Drawn in one colour (also when its picture is missing): at (0, 0) of it.
            if (!Picture)
                for (float& Value : Triangle.UV) Value = 0.0f;
            Builder_.Add(Triangle, Normals ? Normal : nullptr, Colours ? Colour : nullptr);
        }
    }

    const tinygltf::Model& Model_;
    TImages& Images_;
    TBuilder& Builder_;
    TAccessors Accessors_;
    bool Counting_ = false;
    uint64_t Count_ = 0;
    uint64_t Vertices_ = 0;   // the most positions the primitives may hand over
};

// Counts the objects and values of JSON text as it is scanned, no tree built, and stops the
// scan at the first beyond the limits. Text that is not JSON is left to the reader to refuse.
// On the way it notes what tells glTF 1.0 from 2.0 (the asset's version; top-level lists given
// as objects, as 1.0 has them) and the extensions the file names.
struct TJsonCounter {
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    int64_t Objects = 0, Values = 0;
    bool Beyond = false;
    bool Dictionaries = false;
    std::string Version;
    std::vector<std::string> Required, Used;

    bool Value() {
        Beyond = ++Values > MaxModelJsonValues || Objects > MaxModelJsonObjects;
        return !Beyond;
    }
    bool null() { return Value(); }
    bool boolean(bool) { return Value(); }
    bool number_integer(number_integer_t V) { return AtVersion() ? Number(std::to_string(V)) : Value(); }
    bool number_unsigned(number_unsigned_t V) { return AtVersion() ? Number(std::to_string(V)) : Value(); }
    bool number_float(number_float_t, const string_t& Text) { return AtVersion() ? Number(Text) : Value(); }
    bool string(string_t& S) {
        if (AtVersion()) Version = S.substr(0, 32);
        if (Depth_ == 2 && In_ >= 2) {
            auto& List = In_ == 2 ? Required : Used;
            if (List.size() < 100) List.push_back(S.substr(0, 100));
        }
        return Value();
    }
    bool binary(binary_t&) { return Value(); }
    bool start_object(size_t) {
        ++Objects;
        if (Depth_ == 1) {
            if (Key1_ == "asset") In_ = 1;
            else Dictionaries = Dictionaries || IsList(Key1_);
        }
        ++Depth_;
        return Value();
    }
    bool key(string_t& K) {
        if (Depth_ == 1) Key1_ = K.substr(0, 32);
        else if (Depth_ == 2) Key2_ = K.substr(0, 32);
        return true;
    }
    bool end_object() { return Leave(); }
    bool start_array(size_t) {
        if (Depth_ == 1) In_ = Key1_ == "extensionsRequired" ? 2 : Key1_ == "extensionsUsed" ? 3 : 0;
        ++Depth_;
        return Value();
    }
    bool end_array() { return Leave(); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // A number; the asset's version given as one (as some 1.0 files do) is kept as its text.
    bool AtVersion() const { return Depth_ == 2 && In_ == 1 && Key2_ == "version"; }
    bool Number(const std::string& Text) {
        Version = Text.substr(0, 32);
        return Value();
    }
    static bool IsList(const std::string& Key) {
        for (const char* List : {"accessors", "animations", "buffers", "bufferViews", "cameras", "images", "materials",
                                 "meshes", "nodes", "samplers", "scenes", "skins", "textures"})
            if (Key == List) return true;
        return false;
    }
    bool Leave() {
        if (--Depth_ == 1) In_ = 0;
        return true;
    }
    int Depth_ = 0;
    int In_ = 0;   // inside the asset (1), extensionsRequired (2), extensionsUsed (3)
    std::string Key1_, Key2_;
};

// The extensions read here, and those that change nothing of what is drawn (lights, the
// shading of materials beyond their base colour, metadata).
bool ReadHere(const std::string& Name) { return Name == "KHR_texture_transform"; }
bool ChangesNothingDrawn(const std::string& Name) {
    for (const char* E : {"KHR_lights_punctual", "KHR_materials_emissive_strength", "KHR_materials_clearcoat",
                          "KHR_materials_sheen", "KHR_materials_specular", "KHR_materials_ior", "KHR_materials_iridescence",
                          "KHR_materials_anisotropy", "KHR_materials_dispersion", "KHR_materials_variants",
                          "KHR_animation_pointer", "KHR_xmp", "KHR_xmp_json_ld"})
        if (Name == E) return true;
    return false;
}

// Checks JSON text before the reader builds it: refuses more objects or values than the
// limits, glTF 1.0, and an extension it requires that is not read here; warns of one it uses
// that would draw it otherwise.
void CheckJson(const unsigned char* Begin, const unsigned char* End, TBuilder& Builder) {
    TJsonCounter Counter;
    nlohmann::json::sax_parse(Begin, End, &Counter);
    if (Counter.Objects > MaxModelJsonObjects)
        Fail("its JSON holds more than " + std::to_string(MaxModelJsonObjects) + " objects, the limit");
    if (Counter.Beyond)
        Fail("its JSON holds more than " + std::to_string(MaxModelJsonValues) + " values, the limit");
    // 1.0 gave its lists (meshes, nodes ...) as objects of named entries.
    if (Counter.Version.rfind("1", 0) == 0 || Counter.Dictionaries)
        Fail("glTF 1.0 is not supported (only glTF 2.0)");
    for (const std::string& Name : Counter.Required)
        if (!ReadHere(Name)) Fail("requires the extension " + Name + ", which is not read here");
    for (const std::string& Name : Counter.Used)
        if (!ReadHere(Name) && !ChangesNothingDrawn(Name))
            Builder.Warn("uses the extension " + Name + ", which is not read here: it is drawn without it");
}

} // namespace

void ReadGltf(const std::vector<unsigned char>& Bytes, bool Binary, const std::string& Directory, TBuilder& Builder) {
    tinygltf::Model Model;
    tinygltf::TinyGLTF Loader;
    TImages Images;
    Images.Model = &Model;
    Images.Directory = Directory;
    Images.Strict = Builder.Options.Strict;
    Loader.SetImageLoader(DecodeImage, &Images);
    Loader.SetFsCallbacks({FileExists, ExpandFilePath, ReadFile, WriteFile, nullptr});
    // The JSON chunk of a binary file is held to the limit of JSON text; its BIN chunk only to
    // the file's (the library checks the chunks' layout).
    if (Binary && Bytes.size() >= 8 && std::memcmp(Bytes.data(), "glTF", 4) == 0 && Bytes[4] == 1 && Bytes[5] == 0 &&
        Bytes[6] == 0 && Bytes[7] == 0)
        Fail("glTF 1.0 is not supported (only glTF 2.0)");
    if (Binary && Bytes.size() >= 20 && std::memcmp(Bytes.data(), "glTF", 4) == 0) {
        const uint32_t Json = Bytes[12] | Bytes[13] << 8 | Bytes[14] << 16 | static_cast<uint32_t>(Bytes[15]) << 24;
        if (Json > static_cast<uint64_t>(MaxModelJsonBytes))
            Fail("its JSON chunk is " + std::to_string(Json) + " bytes, more than the limit of " +
                 std::to_string(MaxModelJsonBytes));
        if (Json <= Bytes.size() - 20) CheckJson(Bytes.data() + 20, Bytes.data() + 20 + Json, Builder);
    } else if (!Binary) {
        CheckJson(Bytes.data(), Bytes.data() + Bytes.size(), Builder);
    }
    std::string Error, Warning;
    const std::string Base = Directory.empty() ? "." : Directory;
    const bool Read = Binary ? Loader.LoadBinaryFromMemory(&Model, &Error, &Warning, Bytes.data(),
                                                           static_cast<unsigned int>(Bytes.size()), Base)
                             : Loader.LoadASCIIFromString(&Model, &Error, &Warning, reinterpret_cast<const char*>(Bytes.data()),
                                                          static_cast<unsigned int>(Bytes.size()), Base);
    if (!Images.Failure.empty()) Fail(Images.Failure);
    if (!Read) {
        std::string Line = Error.substr(0, Error.find('\n'));
        while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ')) Line.pop_back();
        Fail(Line.empty() ? "is not a glTF file the reader accepts" : Line);
    }
    if (!Model.asset.version.empty() && Model.asset.version[0] != '2')
        Fail("is glTF " + Model.asset.version + "; only glTF 2 is read");
    TReader(Model, Images, Builder).Run();
}

} // namespace engine::model

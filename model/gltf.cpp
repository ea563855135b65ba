// glTF 2.0, as text with its buffers and images or as one binary file: the library reads the
// structure, decodes data URIs and fetches the files it names; its pictures are decoded by our
// own picture loader, and the meshes of the scene's nodes are read and placed here.
#include "model/parts.h"

#include "model/model.h"
#include "platform/errors.h"
#include "platform/picture.h"

#include <tiny_gltf.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace engine::model {

namespace {

// The pictures of the file's images, by image index, decoded as the library meets them.
struct TImages {
    const tinygltf::Model* Model = nullptr;   // the model being read, its buffers already in
    std::string Directory;
    // An entry stays after TextureOf has moved its picture out, so finding the key shows that the
    // image was loaded, not that its pixels are still here.
    std::map<int, TPicture> Pictures;
    // Empty unless a picture failed to decode; ReadGltf reports it in preference to the library's
    // own error text.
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

// Called by the library for each image while it is still loading the file. User is the TImages
// that ReadGltf registered; a false return makes the load fail.
bool DecodeImage(tinygltf::Image* Image, const int Index, std::string* Error, std::string*, int, int,
                 const unsigned char* Bytes, int Size, void* User) {
    auto& Images = *static_cast<TImages*>(User);
    // A data URI is left out of the name, as it would put the whole encoded picture into the error
    // message.
    const std::string Name = Image->uri.empty() || Image->uri.rfind("data:", 0) == 0
                                 ? "image " + std::to_string(Index)
                                 : "image " + std::to_string(Index) + " (\"" + Image->uri + "\")";
    std::string Extension;
    // A stated MIME type takes precedence over the extension of the file name.
    if (Image->mimeType == "image/png") Extension = "png";
    else if (Image->mimeType == "image/jpeg") Extension = "jpg";
    else Extension = ExtensionOfUri(Image->uri);
    try {
        // The library hands over an image's buffer view without checking that it lies inside
        // its buffer: that is checked here, before a byte of it is read.
        if (Image->bufferView >= 0) {
            const tinygltf::BufferView& View = Images.Model->bufferViews[static_cast<size_t>(Image->bufferView)];
            const size_t Size = Images.Model->buffers[static_cast<size_t>(View.buffer)].data.size();
            // Comparing with the bytes left avoids the sum of offset and length, which could wrap.
            // With 100 bytes, offset 90 and length 20, 20 > 10 refuses the view; the first test
            // keeps the subtraction from going below zero.
            if (View.byteOffset > Size || View.byteLength > Size - View.byteOffset)
                throw EInvalidGraphic("its buffer view reaches beyond its buffer");
        }
        if (Extension.empty())
            throw EInvalidGraphic("of type \"" + Image->mimeType + "\", which has no decoder");
        Images.Pictures[Index] = DecodePicture(Bytes, Size < 0 ? 0 : static_cast<size_t>(Size), Extension, Name);
    } catch (const Exception& E) {
        // The exception ends here instead of passing through the library's code; its text is kept
        // for ReadGltf.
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

    // Component Component of element Element of A, as a float (normalized integers as fractions).
    float Value(const tinygltf::Accessor& A, size_t Element, int Component) const {
        // The components of an element lie side by side; the stride in Address applies only from
        // one element to the next.
        const unsigned char* P = Address(A, Element) + Component * tinygltf::GetComponentSizeInBytes(A.componentType);
        switch (A.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: { float F; std::memcpy(&F, P, 4); return F; }
            // A normalized byte maps 0 to 255 onto 0 to 1, so 51 becomes 0.2. Check lets integers
            // through to here only if they are marked normalized.
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return static_cast<float>(*P) / 255.0f;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { uint16_t U; std::memcpy(&U, P, 2); return static_cast<float>(U) / 65535.0f; }
            default: return 0.0f;
        }
    }

    uint32_t Index(const tinygltf::Accessor& A, size_t Element) const {
        const unsigned char* P = Address(A, Element);
        switch (A.componentType) {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return *P;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { uint16_t U; std::memcpy(&U, P, 2); return U; }
            // Check has refused everything but the three unsigned types, so this is the 32-bit
            // one. The bytes are copied because their place in the buffer need not be aligned for
            // a uint32_t.
            default: { uint32_t U; std::memcpy(&U, P, 4); return U; }
        }
    }

    // Checks A's type and range once, before its elements are read.
    void Check(const tinygltf::Accessor& A, int Type, bool Indices, const char* What) const {
        const int C = A.componentType;
        const bool Float = C == TINYGLTF_COMPONENT_TYPE_FLOAT;
        const bool Fraction = A.normalized && (C == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE || C == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
        const bool Integer = C == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE || C == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                             C == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        // Indices must be unsigned integers of 8, 16 or 32 bits. Other data must be floats, except
        // that two-component data, the texture coordinates, may also be normalized 8- or 16-bit
        // fractions.
        if (A.type != Type || (Indices ? !Integer : !(Float || (Type == TINYGLTF_TYPE_VEC2 && Fraction))))
            Fail(std::string(What) + " has a type or component type that is not read here");
        // Without elements nothing is read, and without a buffer view Address supplies zeros, so
        // there is no range to test.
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
        // ByteStride returns a negative value for a stride it cannot use, which would become huge
        // in the unsigned arithmetic below.
        if (Stride <= 0) Fail(std::string(What) + " has a wrong byte stride");
        const uint64_t Start = uint64_t{View.byteOffset} + A.byteOffset;
        // The last element counts with its own size, not a whole stride: three elements of 12
        // bytes at stride 16 end at 2 * 16 + 12 = 44, not 48.
        const uint64_t End = Start + uint64_t{A.count - 1} * static_cast<uint64_t>(Stride) + ElementBytes;
        // The end must lie within both the buffer and the view. A count above the buffer's size is
        // refused by itself, so a product that wrapped because of such a count cannot pass.
        if (A.count > Size || A.byteOffset > View.byteLength || End > Size || End - View.byteOffset > View.byteLength)
            Fail(std::string(What) + " reaches beyond its buffer");
    }

private:
    const unsigned char* Address(const tinygltf::Accessor& A, size_t Element) const {
        // Sixteen bytes cover the largest element read here, a position of three floats with 12
        // bytes.
        static const unsigned char Zeros[16] = {};
        if (A.bufferView < 0) return Zeros;   // no data: every element is zero
        const tinygltf::BufferView& View = Model_.bufferViews[static_cast<size_t>(A.bufferView)];
        const auto& Data = Model_.buffers[static_cast<size_t>(View.buffer)].data;
        // Tests nothing itself: it relies on an earlier Check of this accessor and on Element
        // being below its count.
        return Data.data() + View.byteOffset + A.byteOffset + Element * static_cast<size_t>(A.ByteStride(View));
    }
    const tinygltf::Model& Model_;
};

class TReader {
public:
    TReader(const tinygltf::Model& Model, TImages& Images, TBuilder& Builder)
        : Model_(Model), Images_(Images), Builder_(Builder), Accessors_(Model) {}

    void Run() {
        std::vector<int> Roots;
        // The library leaves this at -1 if the file names no default scene; the first scene is
        // used then.
        int Scene = Model_.defaultScene;
        if (Scene < 0 && !Model_.scenes.empty()) Scene = 0;
        if (Scene >= static_cast<int>(Model_.scenes.size())) Fail("its default scene does not exist");
        if (Scene >= 0) {
            Roots = Model_.scenes[static_cast<size_t>(Scene)].nodes;
        } else {
            // No scene: every node that is no other's child.
            std::vector<bool> Child(Model_.nodes.size(), false);
            // Child numbers out of range are passed over here and left for Visit to refuse.
            for (const tinygltf::Node& Node : Model_.nodes)
                for (int C : Node.children)
                    if (C >= 0 && static_cast<size_t>(C) < Child.size()) Child[static_cast<size_t>(C)] = true;
            for (size_t I = 0; I < Child.size(); ++I)
                if (!Child[I]) Roots.push_back(static_cast<int>(I));
        }
        // First the count, so that the limit is met before anything is built; then the triangles.
        Counting_ = true;
        Walk(Roots);
        // Both walks follow the same nodes and primitives, so this total is the number of
        // triangles the second walk adds.
        Builder_.Reserve(Count_);
        Counting_ = false;
        Walk(Roots);
    }

private:
    void Walk(const std::vector<int>& Roots) {
        std::vector<bool> Visiting(Model_.nodes.size(), false);
        for (int Root : Roots) Visit(Root, TMatrix(), Visiting, 0);
    }

    // Goes depth first. Visiting marks only the nodes on the path from the root to here, so a node
    // reached through two parents is placed twice, while one that reaches itself again is refused.
    // The depth limit bounds the recursion.
    void Visit(int Index, const TMatrix& Parent, std::vector<bool>& Visiting, int Depth) {
        if (Index < 0 || static_cast<size_t>(Index) >= Model_.nodes.size())
            Fail("a scene names node " + std::to_string(Index) + ", which does not exist");
        if (Visiting[static_cast<size_t>(Index)] || Depth > 1000)
            Fail("node " + std::to_string(Index) + " is its own ancestor");
        Visiting[static_cast<size_t>(Index)] = true;
        const tinygltf::Node& Node = Model_.nodes[static_cast<size_t>(Index)];
        // The parent's transform is the left factor, so a point goes through the node's own
        // transform first and then through those of its ancestors.
        const TMatrix World = Multiply(Parent, LocalMatrix(Node));
        if (Node.mesh >= 0) {
            if (static_cast<size_t>(Node.mesh) >= Model_.meshes.size())
                Fail("node " + std::to_string(Index) + " names mesh " + std::to_string(Node.mesh) + ", which does not exist");
            // The mesh is read anew for every node that names it, so a mesh shared by two nodes
            // gives its triangles twice, each time with that node's transform.
            for (const tinygltf::Primitive& P : Model_.meshes[static_cast<size_t>(Node.mesh)].primitives) Primitive(P, World);
        }
        for (int Child : Node.children) Visit(Child, World, Visiting, Depth + 1);
        // Cleared on the way out, or a second parent or scene entry naming this node would be
        // taken for a cycle.
        Visiting[static_cast<size_t>(Index)] = false;
    }

    // The texture of a material, for triangles with (HasUV) or without texture coordinates.
    int32_t TextureOf(int Material, bool HasUV) {
        if (Material < 0) return Builder_.Colour(NoMaterialGrey, NoMaterialGrey, NoMaterialGrey);
        const tinygltf::PbrMetallicRoughness& Pbr = Model_.materials[static_cast<size_t>(Material)].pbrMetallicRoughness;
        const int Texture = Pbr.baseColorTexture.index;
        // Without texture coordinates a texture cannot be placed, so such triangles take the plain
        // base colour below.
        if (HasUV && Texture >= 0) {
            if (static_cast<size_t>(Texture) >= Model_.textures.size())
                Fail("material " + std::to_string(Material) + " names texture " + std::to_string(Texture) + ", which does not exist");
            const int Image = Model_.textures[static_cast<size_t>(Texture)].source;
            const auto Found = Images_.Pictures.find(Image);
            // The picture is moved out only when the builder runs the callable, which must happen
            // at most once per key: a second run would find it emptied. Later materials with the
            // same image pass the same key.
            if (Found != Images_.Pictures.end())
                return Builder_.Picture("image:" + std::to_string(Image), [&] { return std::move(Found->second); });
            // A texture without a source image has a negative number here and falls through to the
            // base colour.
            if (Image >= 0) Fail("texture " + std::to_string(Texture) + " names image " + std::to_string(Image) + ", which was not loaded");
        }
        const auto& F = Pbr.baseColorFactor;
        // Without a usable factor the colour is white. A fourth component, alpha, is not used.
        if (F.size() < 3) return Builder_.Colour(1, 1, 1);
        float Colour[3];
        // The comparison is negated as a whole so that NaN, which compares false with everything,
        // is refused along with too large values.
        for (int I = 0; I < 3; ++I) {
            // Beyond the range of 32-bit floats the factor would be infinite.
            if (!(std::fabs(F[I]) <= std::numeric_limits<float>::max()))
                Fail("material " + std::to_string(Material) + ": its base colour factor is not a finite 32-bit number");
            Colour[I] = static_cast<float>(F[I]);
        }
        return Builder_.Colour(Colour[0], Colour[1], Colour[2]);
    }

    // Runs once in each walk: the first time it only adds to Count_, the second time it builds the
    // triangles.
    void Primitive(const tinygltf::Primitive& P, const TMatrix& World) {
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
        // Corners left over are dropped: seven corners make two separate triangles, or five in a
        // strip or fan. The test for three keeps the unsigned subtraction from wrapping.
        const size_t Triangles = Mode == TINYGLTF_MODE_TRIANGLES ? Corners / 3 : Corners >= 3 ? Corners - 2 : 0;
        if (Counting_) {
            Count_ += Triangles;
            // Hands an excessive count to the builder at once, where the limit is enforced,
            // instead of walking the rest of the nodes first.
            if (Count_ > static_cast<uint64_t>(MaxModelTriangles)) Builder_.Reserve(Count_);
            return;
        }
        // Has to come before the material is used as an index here and in TextureOf. The signed
        // comparison lets -1, no material, pass.
        if (P.material >= static_cast<int>(Model_.materials.size()))
            Fail("a primitive names material " + std::to_string(P.material) + ", which does not exist");
        // Texture coordinates from the set the base colour texture names.
        int Set = 0;
        // The set number is part of the attribute's name: set 1 is looked up as "TEXCOORD_1".
        if (P.material >= 0) Set = Model_.materials[static_cast<size_t>(P.material)].pbrMetallicRoughness.baseColorTexture.texCoord;
        const auto UVAttribute = P.attributes.find("TEXCOORD_" + std::to_string(Set));
        const tinygltf::Accessor* UVs = nullptr;
        if (UVAttribute != P.attributes.end()) {
            UVs = &Accessors_.Get(UVAttribute->second, "a primitive's TEXCOORD");
            Accessors_.Check(*UVs, TINYGLTF_TYPE_VEC2, false, "a primitive's TEXCOORD");
            // Corner tests an index only against the number of positions, and the same index then
            // reads the texture coordinates, so there must be at least as many of those.
            if (UVs->count < Positions.count) Fail("a primitive has fewer texture coordinates than corners");
        }
        const int32_t Texture = TextureOf(P.material, UVs != nullptr);
        // Otherwise the texture coordinates keep the zeros that Triangle is created with.
        const bool Textured = UVs && P.material >= 0 &&
                              Model_.materials[static_cast<size_t>(P.material)].pbrMetallicRoughness.baseColorTexture.index >= 0;
        // Turns a corner's place in the primitive into the number of its vertex, through the
        // indices if there are any. The indices come from the file, so each is tested before it is
        // used.
        auto Corner = [&](size_t K) -> size_t {
            const size_t I = Indices ? Accessors_.Index(*Indices, K) : K;
            if (I >= Positions.count)
                Fail("a primitive's index " + std::to_string(I) + " is beyond its " + std::to_string(Positions.count) + " corners");
            return I;
        };
        for (size_t T = 0; T < Triangles; ++T) {
            size_t K[3];
            // For T = 1 a list takes corners 3, 4, 5, a fan 0, 2, 3 and a strip 2, 1, 3. Every odd
            // triangle of a strip swaps its first two corners, so that all of them wind the same
            // way round.
            if (Mode == TINYGLTF_MODE_TRIANGLES) K[0] = 3 * T, K[1] = 3 * T + 1, K[2] = 3 * T + 2;
            else if (Mode == TINYGLTF_MODE_TRIANGLE_FAN) K[0] = 0, K[1] = T + 1, K[2] = T + 2;
            else if (T % 2 == 0) K[0] = T, K[1] = T + 1, K[2] = T + 2;
            else K[0] = T + 1, K[1] = T, K[2] = T + 2;
            TTriangle Triangle{};
            Triangle.Texture = Texture;
            for (int C = 0; C < 3; ++C) {
                const size_t I = Corner(K[C]);
                double P3[3];
                for (int Axis = 0; Axis < 3; ++Axis) P3[Axis] = Accessors_.Value(Positions, I, Axis);
                for (int Row = 0; Row < 3; ++Row) {
                    // Starts from the translation and adds each axis times its matrix column. The
                    // sum stays in double and is rounded to float once, at the end.
                    double Sum = World.M[12 + Row];
                    for (int Axis = 0; Axis < 3; ++Axis) Sum = Sum + World.M[Axis * 4 + Row] * P3[Axis];
                    Triangle.Corner[3 * C + Row] = static_cast<float>(Sum);
                }
                if (Textured) {
                    Triangle.UV[2 * C] = Accessors_.Value(*UVs, I, 0);
                    Triangle.UV[2 * C + 1] = Accessors_.Value(*UVs, I, 1);
                }
            }
            Builder_.Add(Triangle);
        }
    }

    const tinygltf::Model& Model_;
    TImages& Images_;
    TBuilder& Builder_;
    TAccessors Accessors_;
    bool Counting_ = false;
    // 64 bits wide, as meshes repeated by many nodes can add up to far more than the file itself
    // holds.
    uint64_t Count_ = 0;
};

// Counts the objects and values of JSON text as it is scanned, no tree built, and stops the
// scan at the first beyond the limits. Text that is not JSON is left to the reader to refuse.
struct TJsonCounter {
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    int64_t Objects = 0, Values = 0;
    bool Beyond = false;

    // Returning false makes the parser stop at once, so Beyond stays set after the scan. An object
    // counts as a value too: {"a": [1, 2]} has one object and four values, and its key is not
    // counted.
    bool Value() {
        Beyond = ++Values > MaxModelJsonValues || Objects > MaxModelJsonObjects;
        return !Beyond;
    }
    bool null() { return Value(); }
    bool boolean(bool) { return Value(); }
    bool number_integer(number_integer_t) { return Value(); }
    bool number_unsigned(number_unsigned_t) { return Value(); }
    bool number_float(number_float_t, const string_t&) { return Value(); }
    bool string(string_t&) { return Value(); }
    bool binary(binary_t&) { return Value(); }
    // The object is counted before Value tests the limits, so the scan stops at the very object
    // that exceeds them.
    bool start_object(size_t) { ++Objects; return Value(); }
    bool key(string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(size_t) { return Value(); }
    bool end_array() { return true; }
    // Ends the scan with Beyond still false, so CountJson returns normally for malformed text.
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// Refuses JSON text of more objects or values than the limits, before the reader builds them.
void CountJson(const unsigned char* Begin, const unsigned char* End) {
    TJsonCounter Counter;
    // The result is ignored because it is false both for malformed text and for a limit passed;
    // the counter tells the two apart.
    nlohmann::json::sax_parse(Begin, End, &Counter);
    // Tested first because too many objects also set Beyond, which would otherwise be reported as
    // too many values.
    if (Counter.Objects > MaxModelJsonObjects)
        Fail("its JSON holds more than " + std::to_string(MaxModelJsonObjects) + " objects, the limit");
    if (Counter.Beyond)
        Fail("its JSON holds more than " + std::to_string(MaxModelJsonValues) + " values, the limit");
}

} // namespace

// Applies the JSON limits first, then lets the library load the structure and call DecodeImage for
// the pictures, and lastly has TReader place the meshes in Builder.
void ReadGltf(const std::vector<unsigned char>& Bytes, bool Binary, const std::string& Directory, TBuilder& Builder) {
    tinygltf::Model Model;
    tinygltf::TinyGLTF Loader;
    TImages Images;
    // Set before loading, because DecodeImage looks up buffer views in the model while the library
    // is still filling it.
    Images.Model = &Model;
    Images.Directory = Directory;
    Loader.SetImageLoader(DecodeImage, &Images);
    Loader.SetFsCallbacks({FileExists, ExpandFilePath, ReadFile, WriteFile, nullptr});
    // The JSON chunk of a binary file is held to the limit of JSON text; its BIN chunk only to
    // the file's (the library checks the chunks' layout).
    if (Binary && Bytes.size() >= 20 && std::memcmp(Bytes.data(), "glTF", 4) == 0) {
        // The file header takes 12 bytes; the first chunk's length follows, low byte first, then
        // its type, and its data starts at byte 20. The top byte is made unsigned before the
        // shift, since from 128 on it would overflow an int.
        const uint32_t Json = Bytes[12] | Bytes[13] << 8 | Bytes[14] << 16 | static_cast<uint32_t>(Bytes[15]) << 24;
        if (Json > static_cast<uint64_t>(MaxModelJsonBytes))
            Fail("its JSON chunk is " + std::to_string(Json) + " bytes, more than the limit of " +
                 std::to_string(MaxModelJsonBytes));
        // A length reaching past the end of the file is not scanned here, which would read beyond
        // Bytes; the library is left to refuse it.
        if (Json <= Bytes.size() - 20) CountJson(Bytes.data() + 20, Bytes.data() + 20 + Json);
    } else if (!Binary) {
        CountJson(Bytes.data(), Bytes.data() + Bytes.size());
    }
    std::string Error, Warning;
    // Relative names of buffers and images are looked up from this folder; an empty one means the
    // current directory.
    const std::string Base = Directory.empty() ? "." : Directory;
    const bool Read = Binary ? Loader.LoadBinaryFromMemory(&Model, &Error, &Warning, Bytes.data(),
                                                           static_cast<unsigned int>(Bytes.size()), Base)
                             : Loader.LoadASCIIFromString(&Model, &Error, &Warning, reinterpret_cast<const char*>(Bytes.data()),
                                                          static_cast<unsigned int>(Bytes.size()), Base);
    // Comes before the general test because this message names the image and the reason.
    if (!Images.Failure.empty()) Fail(Images.Failure);
    if (!Read) {
        // Only the first line of the library's errors is shown, without trailing carriage returns
        // or spaces; if nothing remains, a general message takes its place.
        std::string Line = Error.substr(0, Error.find('\n'));
        while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ')) Line.pop_back();
        Fail(Line.empty() ? "is not a glTF file the reader accepts" : Line);
    }
    // Only the first character counts, so "2.0" passes and "1.0" is refused. An empty version is
    // let through.
    if (!Model.asset.version.empty() && Model.asset.version[0] != '2')
        Fail("is glTF " + Model.asset.version + "; only glTF 2 is read");
    // The reader holds references to Model and Images, so it has to finish while both are still
    // alive in this function.
    TReader(Model, Images, Builder).Run();
}

} // namespace engine::model

#include "model/model.h"

#include "engine/store.h"
#include "model/parts.h"
#include "platform/picture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace engine {

namespace model {

namespace {

// A reader's complaint, before the file's name is put in front of it.
class TFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

uint32_t Channel(float Fraction) {
    const float Scaled = Fraction * 255.0f;
    if (!(Scaled > 0.0f)) return 0;   // NaN too
    if (Scaled >= 255.0f) return 255;
    return static_cast<uint32_t>(Scaled + 0.5f);
}

} // namespace

void Fail(const std::string& What) { throw TFailure(What); }

int32_t TBuilder::Colour(float Red, float Green, float Blue) {
    const uint32_t Packed = Channel(Red) | (Channel(Green) << 8) | (Channel(Blue) << 16) | (255u << 24);
    const auto Found = Colours_.find(Packed);
    if (Found != Colours_.end()) return Found->second;
    TPicture Picture;
    Picture.Width = 2;
    Picture.Height = 2;
    Picture.Pixels.assign(4, Packed);
    Content.Textures.push_back(std::move(Picture));
    Content.Pictures.push_back(false);
    return Colours_[Packed] = static_cast<int32_t>(Content.Textures.size() - 1);
}

void TBuilder::Reserve(uint64_t Count) {
    const uint64_t Total = Content.Triangles.size() + Count;
    if (Total > static_cast<uint64_t>(MaxModelTriangles))
        Fail("more than " + std::to_string(MaxModelTriangles) + " triangles (the limit)");
    Content.Triangles.reserve(static_cast<size_t>(Total));
}

void TBuilder::Add(const TTriangle& Triangle, const float* Normals, const float* Colours) {
    if (Content.Triangles.size() >= static_cast<size_t>(MaxModelTriangles))
        Fail("more than " + std::to_string(MaxModelTriangles) + " triangles (the limit)");
    const size_t Before = 9 * Content.Triangles.size();
    Content.Triangles.push_back(Triangle);
    // Normals and colours are kept only once some triangle brings them; those before get zero
    // normals (none given) and white.
    if (Normals || !Content.Normals.empty()) {
        if (Content.Normals.empty()) {
            Content.Normals.reserve(9 * Content.Triangles.capacity());
            Content.Normals.resize(Before, 0.0f);
        }
        if (Normals) Content.Normals.insert(Content.Normals.end(), Normals, Normals + 9);
        else Content.Normals.resize(Before + 9, 0.0f);
    }
    if (Colours || !Content.Colours.empty()) {
        if (Content.Colours.empty()) {
            Content.Colours.reserve(9 * Content.Triangles.capacity());
            Content.Colours.resize(Before, 1.0f);
        }
        if (Colours) Content.Colours.insert(Content.Colours.end(), Colours, Colours + 9);
        else Content.Colours.resize(Before + 9, 1.0f);
    }
}

void TBuilder::Warn(const std::string& What) {
    if (Warned_.insert(What).second) Content.Warnings.push_back(What);
}

void TBuilder::SideFile(const std::string& What) {
    if (Options.Strict) Fail(What);
    Warn(What + "; its materials draw in mid grey");
}

bool ReadWholeFile(const std::string& Name, std::vector<unsigned char>& Into, std::string& Why, int64_t Limit) {
    std::error_code Error;
    const std::filesystem::path Path(Name);
    if (std::filesystem::is_directory(Path, Error)) {
        Why = "is a folder, not a file";
        return false;
    }
    std::FILE* File = std::fopen(Name.c_str(), "rb");
    if (!File) {
        Why = std::generic_category().message(errno);
        return false;
    }
    const auto Size = std::filesystem::file_size(Path, Error);
    if (Error) {
        std::fclose(File);
        Why = Error.message();
        return false;
    }
    if (Size > static_cast<uint64_t>(Limit)) {
        std::fclose(File);
        Why = "is " + std::to_string(Size) + " bytes, more than the limit of " + std::to_string(Limit);
        return false;
    }
    Into.resize(static_cast<size_t>(Size));
    const size_t Read = Size ? std::fread(Into.data(), 1, Into.size(), File) : 0;
    const bool Short = Read != Into.size();
    std::fclose(File);
    if (Short) {
        Why = "could not be read whole";
        return false;
    }
    return true;
}

} // namespace model

namespace {

std::string LowerExtension(const std::string& Name) {
    std::string Extension = ExtensionOf(Name);
    for (char& C : Extension) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Extension;
}

std::string DirectoryOf(const std::string& Name) {
    const size_t Slash = Name.find_last_of("/\\");
    return Slash == std::string::npos ? std::string() : Name.substr(0, Slash + 1);
}

model::TContent Read(const std::string& FileName, const TModelOptions& Options) {
    const std::string Extension = LowerExtension(FileName);
    const bool Obj = Extension == "obj", Gltf = Extension == "gltf", Glb = Extension == "glb";
    if (!Obj && !Gltf && !Glb)
        model::Fail("unknown model file extension (." + Extension + "); give .obj, .gltf or .glb");
    std::vector<unsigned char> Bytes;
    std::string Why;
    // A .gltf is JSON throughout, held to the lower limit of JSON text.
    if (!model::ReadWholeFile(FileName, Bytes, Why, Gltf ? MaxModelJsonBytes : MaxModelFileBytes))
        model::Fail("cannot be read: " + Why);
    model::TBuilder Builder(Options);
    if (Obj)
        model::ReadObj(std::string(Bytes.begin(), Bytes.end()), DirectoryOf(FileName), Builder);
    else
        model::ReadGltf(Bytes, Glb, DirectoryOf(FileName), Builder);
    if (Builder.Content.Triangles.empty()) model::Fail("holds no triangles");
    return std::move(Builder.Content);
}

// Multiplies the N values at V by the power of two that brings the largest magnitude among
// them into 1 ... 2 (exact but for values that become subnormal); false when all are zero.
bool ScaleUp(float* V, int N, int& Exponent) {
    float Largest = 0.0f;
    for (int I = 0; I < N; ++I) Largest = std::max(Largest, std::fabs(V[I]));
    if (Largest == 0.0f) return false;
    std::frexp(Largest, &Exponent);
    Exponent = 1 - Exponent;
    for (int I = 0; I < N; ++I) V[I] = std::ldexp(V[I], Exponent);
    return true;
}

// Checks every value and places the triangles in the demo's space (see TModelInfo): the box's
// middle on (2.5, 2.5, 0), the bounding sphere about it scaled to ModelRadius.
void Frame(model::TContent& Content, TModelInfo& Info) {
    float Min[3], Max[3];
    for (int Axis = 0; Axis < 3; ++Axis) Min[Axis] = Max[Axis] = Content.Triangles[0].Corner[Axis];
    for (size_t T = 0; T < Content.Triangles.size(); ++T) {
        const model::TTriangle& Triangle = Content.Triangles[T];
        for (int I = 0; I < 9; ++I) {
            const float Value = Triangle.Corner[I];
            if (!std::isfinite(Value))
                model::Fail("triangle " + std::to_string(T) + " has a corner coordinate that is not a finite number");
            const int Axis = I % 3;
            if (Value < Min[Axis]) Min[Axis] = Value;
            if (Value > Max[Axis]) Max[Axis] = Value;
        }
        for (float Value : Triangle.UV)
            if (!std::isfinite(Value))
                model::Fail("triangle " + std::to_string(T) + " has a texture coordinate that is not a finite number");
    }
    float Centre[3];
    for (int Axis = 0; Axis < 3; ++Axis) Centre[Axis] = Min[Axis] * 0.5f + Max[Axis] * 0.5f;
    // The radius: the largest distance of a corner from the centre. The differences are taken
    // times a power of two (2^Exponent) that brings the largest of them into 1 ... 2, so that no
    // square overflows or underflows; in between that changes no bit of the result.
    float Largest = 0.0f;
    for (const model::TTriangle& Triangle : Content.Triangles)
        for (int I = 0; I < 9; ++I) Largest = std::max(Largest, std::fabs(Triangle.Corner[I] - Centre[I % 3]));
    float Radius = 0.0f;
    if (Largest > 0.0f) {
        int Exponent = 0;
        float Probe = Largest;
        ScaleUp(&Probe, 1, Exponent);
        float Squared = 0.0f;
        for (const model::TTriangle& Triangle : Content.Triangles)
            for (int C = 0; C < 3; ++C) {
                float D[3];
                for (int Axis = 0; Axis < 3; ++Axis)
                    D[Axis] = std::ldexp(Triangle.Corner[3 * C + Axis] - Centre[Axis], Exponent);
                const float Sum = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
                if (Sum > Squared) Squared = Sum;
            }
        Radius = std::ldexp(std::sqrt(Squared), -Exponent);
    }
    const float Scale = Radius > 0.0f ? ModelRadius / Radius : 1.0f;
    if (!std::isfinite(Scale)) model::Fail("is too small to be scaled to the view");
    const float Target[3] = {2.5f, 2.5f, 0.0f};
    for (model::TTriangle& Triangle : Content.Triangles)
        for (int I = 0; I < 9; ++I) {
            const int Axis = I % 3;
            Triangle.Corner[I] = (Triangle.Corner[I] - Centre[Axis]) * Scale + Target[Axis];
            if (!std::isfinite(Triangle.Corner[I])) model::Fail("spans more than the numbers can hold");
        }
    Info.Min = MakeVect(Min[0], Min[1], Min[2]);
    Info.Max = MakeVect(Max[0], Max[1], Max[2]);
    Info.Centre = MakeVect(Centre[0], Centre[1], Centre[2]);
    Info.Scale = Scale;
    Info.Radius = Radius;
}

// V made unit length in floats, each operation rounded: the vector times a power of two that
// brings its largest component into 1 ... 2 (which changes nothing else but keeps the squares
// from overflowing or underflowing), then each component divided by the square root of
// x * x + y * y + z * z, summed left to right. False, V unchanged, when V is zero or not finite.
bool Normalise(float* V) {
    if (!std::isfinite(V[0]) || !std::isfinite(V[1]) || !std::isfinite(V[2])) return false;
    float W[3] = {V[0], V[1], V[2]};
    int Exponent = 0;
    if (!ScaleUp(W, 3, Exponent)) return false;
    const float Length = std::sqrt(W[0] * W[0] + W[1] * W[1] + W[2] * W[2]);
    for (int I = 0; I < 3; ++I) V[I] = W[I] / Length;
    return true;
}

// The unit normal of every corner, nine values per triangle: the file's where it gives one,
// else the smooth normal of the faces around its position (see docs/models.md).
std::vector<float> CornerNormals(const model::TContent& Content) {
    const size_t Count = Content.Triangles.size();
    std::vector<float> Normals(9 * Count, 0.0f);
    std::vector<bool> Given(3 * Count, false);
    bool Missing = false;
    for (size_t I = 0; I < 3 * Count; ++I) {
        if (!Content.Normals.empty()) {
            float* N = &Normals[3 * I];
            for (int Axis = 0; Axis < 3; ++Axis) N[Axis] = Content.Normals[3 * I + Axis];
            Given[I] = Normalise(N);
            if (!Given[I]) N[0] = N[1] = N[2] = 0.0f;
        }
        Missing = Missing || !Given[I];
    }
    if (!Missing) return Normals;

    // Each face's area vector (c1 - c0) x (c2 - c0) and its unit normal (none for no area).
    std::vector<float> Area(3 * Count), Unit(3 * Count);
    std::vector<bool> HasUnit(Count);
    for (size_t T = 0; T < Count; ++T) {
        const float* C = Content.Triangles[T].Corner;
        const float E1[3] = {C[3] - C[0], C[4] - C[1], C[5] - C[2]};
        const float E2[3] = {C[6] - C[0], C[7] - C[1], C[8] - C[2]};
        float* A = &Area[3 * T];
        A[0] = E1[1] * E2[2] - E1[2] * E2[1];
        A[1] = E1[2] * E2[0] - E1[0] * E2[2];
        A[2] = E1[0] * E2[1] - E1[1] * E2[0];
        float* U = &Unit[3 * T];
        for (int Axis = 0; Axis < 3; ++Axis) U[Axis] = A[Axis];
        HasUnit[T] = Normalise(U);
    }
    // The corners grouped by their position's exact values (-0 as +0), in corner order within
    // each group: sorted by the position's bits, then by corner.
    struct TKey {
        uint32_t Bits[3];
        uint32_t Corner;
    };
    std::vector<TKey> Keys(3 * Count);
    for (size_t I = 0; I < 3 * Count; ++I) {
        const float* P = &Content.Triangles[I / 3].Corner[3 * (I % 3)];
        for (int Axis = 0; Axis < 3; ++Axis) {
            const float Value = P[Axis] + 0.0f;
            std::memcpy(&Keys[I].Bits[Axis], &Value, 4);
        }
        Keys[I].Corner = static_cast<uint32_t>(I);
    }
    std::sort(Keys.begin(), Keys.end(), [](const TKey& A, const TKey& B) {
        if (A.Bits[0] != B.Bits[0]) return A.Bits[0] < B.Bits[0];
        if (A.Bits[1] != B.Bits[1]) return A.Bits[1] < B.Bits[1];
        if (A.Bits[2] != B.Bits[2]) return A.Bits[2] < B.Bits[2];
        return A.Corner < B.Corner;
    });
    for (size_t First = 0; First < Keys.size();) {
        size_t End = First + 1;
        while (End < Keys.size() && std::memcmp(Keys[End].Bits, Keys[First].Bits, 12) == 0) ++End;
        for (size_t K = First; K < End; ++K) {
            const uint32_t Corner = Keys[K].Corner, T = Corner / 3;
            if (Given[Corner] || !HasUnit[T]) continue;
            const float* U = &Unit[3 * T];
            float Sum[3] = {0.0f, 0.0f, 0.0f};
            // Faces within 60 degrees of this one, in the order of their triangles.
            for (size_t J = First; J < End; ++J) {
                const uint32_t F = Keys[J].Corner / 3;
                if (!HasUnit[F]) continue;
                const float* V = &Unit[3 * F];
                if (!(U[0] * V[0] + U[1] * V[1] + U[2] * V[2] >= 0.5f)) continue;
                for (int Axis = 0; Axis < 3; ++Axis) Sum[Axis] = Sum[Axis] + Area[3 * F + Axis];
            }
            if (Normalise(Sum))
                for (int Axis = 0; Axis < 3; ++Axis) Normals[3 * Corner + Axis] = Sum[Axis];
        }
        First = End;
    }
    return Normals;
}

// Texture coordinates repeat the picture beyond 0 ... 1, as models expect; the fill rule
// does not. So the coordinates of a triangle that reaches outside 0 ... 1 by half a texel or
// more are moved by whole pictures to start within the first; a triangle that then still reaches beyond it is drawn
// from a tiled copy of its picture, R x S times (a texture of its own, made once per picture),
// with its coordinates divided by R and S. Other triangles keep their coordinates and their
// picture (see docs/models.md).
void Repeat(model::TContent& Content) {
    const size_t Count = Content.Textures.size();
    std::vector<float> Reach(2 * Count, 1.0f);   // per picture the largest U and V of the triangles beyond it
    std::vector<bool> Beyond(Content.Triangles.size(), false);
    for (size_t N = 0; N < Content.Triangles.size(); ++N) {
        model::TTriangle& T = Content.Triangles[N];
        if (!Content.Pictures[static_cast<size_t>(T.Texture)]) continue;
        for (int Axis = 0; Axis < 2; ++Axis) {
            const float Least = std::min({T.UV[Axis], T.UV[2 + Axis], T.UV[4 + Axis]});
            const float Largest = std::max({T.UV[Axis], T.UV[2 + Axis], T.UV[4 + Axis]});
            // Less than half a texel beyond the picture the fill rule still finds its edge.
            const TPicture& P = Content.Textures[static_cast<size_t>(T.Texture)];
            const int32_t Texels = Axis == 0 ? P.Width : P.Height;
            const float Half = Texels > 1 ? 0.5f / static_cast<float>(Texels - 1) : 1e30f;
            if (Least > -Half && Largest < 1.0f + Half) continue;
            const float Shift = std::floor(Least);
            for (int C = 0; C < 3; ++C) T.UV[2 * C + Axis] = T.UV[2 * C + Axis] - Shift;
            const float Most = Largest - Shift;
            if (Most > 1.0f) {
                Beyond[N] = true;
                float& R = Reach[2 * static_cast<size_t>(T.Texture) + Axis];
                if (Most > R) R = Most;
            }
        }
    }
    // The tiled copies, appended after the file's own textures.
    std::vector<int32_t> Copy(Count, -1), Across(Count, 1), Down(Count, 1);
    for (size_t I = 0; I < Count; ++I) {
        if (!Content.Pictures[I] || (Reach[2 * I] <= 1.0f && Reach[2 * I + 1] <= 1.0f)) continue;
        const float R = std::ceil(Reach[2 * I]), S = std::ceil(Reach[2 * I + 1]);
        const TPicture& P = Content.Textures[I];
        if (R > MaxModelTextureRepeats || S > MaxModelTextureRepeats ||
            double(R) * double(S) * P.Width * P.Height > double(MaxModelTilePixels))
            continue;   // left as it is: beyond one picture the fill rule's dark green shows
        Across[I] = static_cast<int32_t>(R);
        Down[I] = static_cast<int32_t>(S);
        TPicture Tiled;
        Tiled.Width = P.Width * Across[I];
        Tiled.Height = P.Height * Down[I];
        Tiled.Pixels.resize(static_cast<size_t>(Tiled.Width) * Tiled.Height);
        for (int32_t Y = 0; Y < Tiled.Height; ++Y)
            for (int32_t X = 0; X < Tiled.Width; ++X)
                Tiled.Pixels[static_cast<size_t>(Y) * Tiled.Width + X] =
                    P.Pixels[static_cast<size_t>(Y % P.Height) * P.Width + X % P.Width];
        Copy[I] = static_cast<int32_t>(Content.Textures.size());
        Content.Textures.push_back(std::move(Tiled));
        Content.Pictures.push_back(true);
    }
    for (size_t N = 0; N < Content.Triangles.size(); ++N) {
        model::TTriangle& T = Content.Triangles[N];
        const size_t I = static_cast<size_t>(T.Texture);
        if (!Beyond[N] || Copy[I] < 0) continue;
        T.Texture = Copy[I];
        for (int C = 0; C < 3; ++C) {
            T.UV[2 * C] = T.UV[2 * C] / static_cast<float>(Across[I]);
            T.UV[2 * C + 1] = T.UV[2 * C + 1] / static_cast<float>(Down[I]);
        }
    }
}

// Appends the content to the stores; on any error they are cut back to what they held.
void Store(model::TContent& Content, const std::vector<float>& Normals, TModelInfo& Info) {
    const size_t VectCount = Vects.size(), AuxCount = AuxVects.size(), PolyCount = Polys.size();
    const size_t TextureCount = Textures.size(), PixelsCount = TexturePixels.size();
    const uint64_t Corners = uint64_t{3} * Content.Triangles.size();
    if (VectCount + Corners > INT32_MAX || AuxCount + Corners > INT32_MAX || PolyCount + Content.Triangles.size() > INT32_MAX ||
        TextureCount + Content.Textures.size() > INT32_MAX)
        model::Fail("does not fit in the stores beside what they hold");
    Info.FirstPoly = static_cast<int32_t>(PolyCount);
    Info.FirstTexture = static_cast<int32_t>(TextureCount);
    try {
        Vects.reserve(VectCount + Corners);
        AuxVects.reserve(AuxCount + Corners);
        Polys.reserve(PolyCount + Content.Triangles.size());
        for (size_t I = 0; I < Content.Textures.size(); ++I) {
            try {
                AddTexture(std::move(Content.Textures[I]));
            } catch (const Exception& E) {
                model::Fail("texture " + std::to_string(I) + ": " + E.what());
            }
        }
        for (size_t I = 0; I < Content.Triangles.size(); ++I) {
            const model::TTriangle& T = Content.Triangles[I];
            TVect Verts[6] = {MakeVect(T.Corner[0], T.Corner[1], T.Corner[2]), MakeVect(T.Corner[3], T.Corner[4], T.Corner[5]),
                              MakeVect(T.Corner[6], T.Corner[7], T.Corner[8]), MakeVect(0, 0, 0), MakeVect(0, 0, 0),
                              MakeVect(0, 0, 0)};
            if (!Normals.empty())
                for (int C = 0; C < 3; ++C) {
                    const float* N = &Normals[9 * I + 3 * C];
                    Verts[3 + C] = MakeVect(N[0], N[1], N[2]);
                }
            AddTriangle(Verts, Info.FirstTexture + T.Texture,
                        MakeTexCoords(T.UV[0], T.UV[1], T.UV[2], T.UV[3], T.UV[4], T.UV[5]));
        }
    } catch (...) {
        Vects.resize(VectCount);
        AuxVects.resize(AuxCount);
        Polys.resize(PolyCount);
        TexturePixels.resize(PixelsCount);
        Textures.resize(TextureCount);
        throw;
    }
    Info.Triangles = static_cast<int32_t>(Content.Triangles.size());
    Info.TexturesAdded = static_cast<int32_t>(Content.Textures.size());
}

} // namespace

TModelInfo LoadModel(const std::string& FileName, const TModelOptions& Options) {
    try {
        model::TContent Content = Read(FileName, Options);
        TModelInfo Info;
        Frame(Content, Info);
        Repeat(Content);
        const std::vector<float> Normals = Options.Normals ? CornerNormals(Content) : std::vector<float>();
        Info.CornerColours.reserve(Content.Colours.size() / 3);
        for (size_t I = 0; I + 2 < Content.Colours.size(); I += 3)
            Info.CornerColours.push_back(MakeVect(Content.Colours[I], Content.Colours[I + 1], Content.Colours[I + 2]));
        for (const std::string& W : Content.Warnings) Info.Warnings.push_back(FileName + ": " + W);
        Store(Content, Normals, Info);
        return Info;
    } catch (const model::TFailure& F) {
        throw EModelError(FileName + ": " + F.what());
    } catch (const std::bad_alloc&) {
        throw EModelError(FileName + ": not enough memory to load it");
    } catch (const std::length_error&) {
        throw EModelError(FileName + ": not enough memory to load it");
    }
}

} // namespace engine

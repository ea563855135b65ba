#include "model/model.h"

#include "engine/store.h"
#include "model/parts.h"
#include "platform/memory.h"
#include "platform/picture.h"

#include <algorithm>
#include <bit>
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

// Turns a colour fraction into a byte, rounded to nearest: 0.5 gives 127.5, then 128. Both range
// tests come before the cast, because converting a NaN or an out-of-range float to an integer is
// undefined.
uint32_t Channel(float Fraction) {
    const float Scaled = Fraction * 255.0f;
    if (!(Scaled > 0.0f)) return 0;   // NaN too
    if (Scaled >= 255.0f) return 255;
    return static_cast<uint32_t>(Scaled + 0.5f);
}

} // namespace

// Does not return, so callers go on as if the tested condition held. LoadModel catches the
// exception.
void Fail(const std::string& What) { throw TFailure(What); }

// Returns the local index of a one-colour texture, made at the first request for that colour. The
// key is the packed pixel, red in the lowest byte and alpha full: (1, 0.5, 0) gives 0xFF0080FF.
// Fractions that round to the same bytes therefore share one texture.
int32_t TBuilder::Colour(float Red, float Green, float Blue) {
    const uint32_t Packed = Channel(Red) | (Channel(Green) << 8) | (Channel(Blue) << 16) | (255u << 24);
    const auto Found = Colours_.find(Packed);
    if (Found != Colours_.end()) return Found->second;
    TPicture Picture;
    Picture.Width = 2;
    Picture.Height = 2;
    Picture.Pixels.assign(4, Packed);
    Content.Textures.push_back(std::move(Picture));
    // Pictures runs parallel to Textures, so both must grow together. False marks a plain colour,
    // which Repeat skips because it looks the same at every coordinate.
    Content.Pictures.push_back(false);
    return Colours_[Packed] = static_cast<int32_t>(Content.Textures.size() - 1);
}

void TBuilder::Reserve(uint64_t Count) {
    const uint64_t Total = Content.Triangles.size() + Count;
    if (Total > static_cast<uint64_t>(MaxModelTriangles))
        Fail("more than " + std::to_string(MaxModelTriangles) + " triangles (the limit)");
    ReserveLarge(Content.Triangles, static_cast<size_t>(Total));
}

void TBuilder::ReservePositions(uint64_t Count) {
    // The triangle limit bounds it already: three corners each, three values per position.
    const uint64_t Most = 3 * static_cast<uint64_t>(MaxModelTriangles);
    ReserveLarge(Content.Positions, Content.Positions.size() + 3 * static_cast<size_t>(std::min(Count, Most)));
}

void TBuilder::AddWithAny(const TTriangle& Triangle, const int32_t* Normals, const float* Colours) {
    if (Content.Triangles.size() >= static_cast<size_t>(MaxModelTriangles))
        Fail("more than " + std::to_string(MaxModelTriangles) + " triangles (the limit)");
    const size_t Before = Content.Triangles.size();
    Content.Triangles.push_back(Triangle);
    // Normals and colours are kept only once some triangle brings them; those before get no
    // normals and white.
    if (Normals || !Content.Normals.empty()) {
        if (Content.Normals.empty()) {
            Content.Normals.reserve(3 * Content.Triangles.capacity());
            Content.Normals.resize(3 * Before, -1);
        }
        if (Normals) Content.Normals.insert(Content.Normals.end(), Normals, Normals + 3);
        else Content.Normals.resize(3 * Before + 3, -1);
    }
    if (Colours || !Content.Colours.empty()) {
        if (Content.Colours.empty()) {
            Content.Colours.reserve(9 * Content.Triangles.capacity());
            Content.Colours.resize(9 * Before, 1.0f);
        }
        if (Colours) Content.Colours.insert(Content.Colours.end(), Colours, Colours + 9);
        else Content.Colours.resize(9 * Before + 9, 1.0f);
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
    ReserveLarge(Into, static_cast<size_t>(Size));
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
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast
    // to unsigned char first.
    for (char& C : Extension) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Extension;
}

// Keeps the final separator so that a file name can be appended directly: "models/car.obj" gives
// "models/", and "car.obj" gives an empty string.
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

// The exponent E of a finite V other than zero with V = M x 2^E, 0.5 <= |M| < 1, as frexp gives.
int ExponentOf(float V) {
    uint32_t Bits;
    std::memcpy(&Bits, &V, 4);
    const int Biased = static_cast<int>((Bits >> 23) & 0xFF);
    if (Biased != 0) return Biased - 126;
    return (31 - std::countl_zero(Bits & 0x7FFFFFu)) - 148;   // subnormal: below 2^-126
}

// V x 2^E rounded to a float once, as ldexp gives it: V and the power are exact in binary64
// and so is their product (|E| <= 300 keeps it far from binary64's limits), so only the
// conversion rounds.
float TimesPowerOfTwo(float V, int E) {
    const uint64_t Bits = static_cast<uint64_t>(1023 + E) << 52;
    double Power;
    std::memcpy(&Power, &Bits, 8);
    return static_cast<float>(static_cast<double>(V) * Power);
}

// Multiplies the N values at V by the power of two that brings the largest magnitude among
// them into 1 ... 2 (exact but for values that become subnormal); false when all are zero.
bool ScaleUp(float* V, int N, int& Exponent) {
    float Largest = 0.0f;
    for (int I = 0; I < N; ++I) Largest = std::max(Largest, std::fabs(V[I]));
    if (Largest == 0.0f) return false;
    Exponent = 1 - ExponentOf(Largest);
    for (int I = 0; I < N; ++I) V[I] = TimesPowerOfTwo(V[I], Exponent);
    return true;
}

// Checks every value, measures the box and the bounding sphere (see TModelInfo) and, given a
// placement, places the positions: the box's middle on Place.Centre, the sphere about it scaled
// to Place.Radius. Every position is named by some corner, the first by the first triangle's
// first corner, so the box, the radius and each placed corner are those of the corners taken
// one by one.
void Frame(model::TContent& Content, const std::optional<TPlacement>& Place, TModelInfo& Info) {
    std::vector<float>& Positions = Content.Positions;
    bool Finite = true;
    for (const float Value : Positions) Finite = Finite && std::isfinite(Value);
    // The first triangle with a value that is not finite, its corners before its texture coordinates.
    for (size_t T = 0; T < Content.Triangles.size(); ++T) {
        const model::TTriangle& Triangle = Content.Triangles[T];
        if (!Finite)
            for (const uint32_t C : Triangle.Corner)
                for (int Axis = 0; Axis < 3; ++Axis)
                    if (!std::isfinite(Positions[3 * size_t{C} + Axis]))
                        model::Fail("triangle " + std::to_string(T) + " has a corner coordinate that is not a finite number");
        bool Bad = false;
        for (const float Value : Triangle.UV) Bad = Bad | !std::isfinite(Value);
        if (Bad) model::Fail("triangle " + std::to_string(T) + " has a texture coordinate that is not a finite number");
    }
    const size_t Count = Positions.size() / 3;
    float Min[3], Max[3];
    for (int Axis = 0; Axis < 3; ++Axis) Min[Axis] = Max[Axis] = Positions[Axis];
    for (size_t P = 0; P < Count; ++P)
        for (int Axis = 0; Axis < 3; ++Axis) {
            const float Value = Positions[3 * P + Axis];
            if (Value < Min[Axis]) Min[Axis] = Value;
            if (Value > Max[Axis]) Max[Axis] = Value;
        }
    float Centre[3];
    for (int Axis = 0; Axis < 3; ++Axis) Centre[Axis] = Min[Axis] * 0.5f + Max[Axis] * 0.5f;
    // The radius: the largest distance of a corner from the centre. The differences are taken
    // times a power of two (2^Exponent) that brings the largest of them into 1 ... 2, so that no
    // square overflows or underflows; in between that changes no bit of the result.
    float Largest = 0.0f;
    for (size_t P = 0; P < Count; ++P)
        for (int Axis = 0; Axis < 3; ++Axis) Largest = std::max(Largest, std::fabs(Positions[3 * P + Axis] - Centre[Axis]));
    float Radius = 0.0f;
    if (Largest > 0.0f) {
        int Exponent = 0;
        float Probe = Largest;
        ScaleUp(&Probe, 1, Exponent);
        float Squared = 0.0f;
        for (size_t P = 0; P < Count; ++P) {
            float D[3];
            for (int Axis = 0; Axis < 3; ++Axis) D[Axis] = TimesPowerOfTwo(Positions[3 * P + Axis] - Centre[Axis], Exponent);
            const float Sum = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
            if (Sum > Squared) Squared = Sum;
        }
        Radius = TimesPowerOfTwo(std::sqrt(Squared), -Exponent);
    }
    Info.Min = MakeVect(Min[0], Min[1], Min[2]);
    Info.Max = MakeVect(Max[0], Max[1], Max[2]);
    Info.Centre = MakeVect(Centre[0], Centre[1], Centre[2]);
    Info.Scale = 1.0f;
    Info.Radius = Radius;
    if (!Place) return;
    // A radius beyond the largest float would make the scale 0 and put every corner on one point.
    if (!std::isfinite(Radius)) model::Fail("spans more than the numbers can hold");
    const float Scale = Radius > 0.0f ? Place->Radius / Radius : 1.0f;
    if (!std::isfinite(Scale)) model::Fail("is too small to be scaled to the view");
    const float Target[3] = {Place->Centre.X, Place->Centre.Y, Place->Centre.Z};
    bool Spans = false;
    for (size_t P = 0; P < Count; ++P)
        for (int Axis = 0; Axis < 3; ++Axis) {
            float& Value = Positions[3 * P + Axis];
            Value = (Value - Centre[Axis]) * Scale + Target[Axis];
            Spans = Spans | !std::isfinite(Value);
        }
    if (Spans) model::Fail("spans more than the numbers can hold");
    Info.Scale = Scale;
}

// V made unit length in floats, each operation rounded: the vector times a power of two that
// brings its largest component into 1 ... 2 (which changes nothing else but keeps the squares
// from overflowing or underflowing), then each component divided by the square root of
// x * x + y * y + z * z, summed left to right. False, V unchanged, when V is zero or not finite.
bool Normalise(float* V) {
    if (!std::isfinite(V[0]) || !std::isfinite(V[1]) || !std::isfinite(V[2])) return false;
    float W[3] = {V[0], V[1], V[2]};
    // ScaleUp's power of two, multiplied in as a float where it is a normal one: the exact
    // product rounds to a float once either way, so every bit is the same.
    const float Largest = std::max(std::max(std::fabs(W[0]), std::fabs(W[1])), std::fabs(W[2]));
    if (Largest == 0.0f) return false;
    const int Exponent = 1 - ExponentOf(Largest);
    if (Exponent >= -126 && Exponent <= 127) {
        // Its bits set through memcpy: the web build's C++ library has no std::bit_cast.
        const uint32_t Bits = static_cast<uint32_t>(127 + Exponent) << 23;
        float Power;
        std::memcpy(&Power, &Bits, sizeof Power);
        for (float& C : W) C = C * Power;
    } else {
        for (float& C : W) C = TimesPowerOfTwo(C, Exponent);
    }
    const float Length = std::sqrt(W[0] * W[0] + W[1] * W[1] + W[2] * W[2]);
    for (int I = 0; I < 3; ++I) V[I] = W[I] / Length;
    return true;
}

// The indices of distinct keys of three 32-bit words, in the order first met: a table of
// linear probing, at most half full, each slot holding its key.
class TDistinct {
public:
    explicit TDistinct(size_t Most) {
        size_t Size = 16;
        while (Size < 2 * Most) Size *= 2;
        ReserveLarge(Slots_, Size);
        Slots_.assign(Size, TSlot{});
        ReserveLarge(Keys_, 3 * Most);
    }
    static uint64_t Hash(const uint32_t* Key) {
        uint64_t H = (Key[0] | uint64_t{Key[1]} << 32) * 0x9E3779B97F4A7C15ull ^ Key[2] * 0xC2B2AE3D27D4EB4Full;
        H ^= H >> 29;
        H *= 0xBF58476D1CE4E5B9ull;
        return H ^ (H >> 32);
    }
    // Asks for the slot of a key of hash H to be brought into the cache.
    void Prefetch(uint64_t H) const { __builtin_prefetch(&Slots_[static_cast<size_t>(H) & (Slots_.size() - 1)]); }
    // Key's index among the keys met so far (Count() before the call when it is new); H its Hash.
    uint32_t Find(const uint32_t* Key, uint64_t H) {
        const size_t Mask = Slots_.size() - 1;
        for (size_t Slot = static_cast<size_t>(H) & Mask;; Slot = (Slot + 1) & Mask) {
            TSlot& S = Slots_[Slot];
            if (S.Index == 0) {
                const uint32_t Index = Count();
                for (int K = 0; K < 3; ++K) Keys_.push_back(Key[K]);
                S = {{Key[0], Key[1], Key[2]}, Index + 1};
                return Index;
            }
            if (S.Key[0] == Key[0] && S.Key[1] == Key[1] && S.Key[2] == Key[2]) return S.Index - 1;
        }
    }
    uint32_t Find(const uint32_t* Key) { return Find(Key, Hash(Key)); }
    uint32_t Count() const { return static_cast<uint32_t>(Keys_.size() / 3); }
    // The keys, three words per key by index, handed over: the table is not used after.
    std::vector<uint32_t> TakeKeys() { return std::move(Keys_); }

private:
    struct TSlot {
        uint32_t Key[3] = {0, 0, 0};
        uint32_t Index = 0;   // the key's index + 1, 0 where empty
    };
    std::vector<TSlot> Slots_;
    std::vector<uint32_t> Keys_;   // three words per key, by index
};

// The positions as stored: each distinct position once, by its exact bits (a -0 apart from a
// +0), in the order the corners first name them.
struct TShared {
    std::vector<uint32_t> Bits;     // x, y, z of each stored position, as bits
    std::vector<uint32_t> StoredAs; // per position of the content: its stored index
};

TShared SharePositions(const model::TContent& Content) {
    const size_t Count = Content.Positions.size() / 3;
    TDistinct Distinct(Count);
    TShared Shared;
    ReserveLarge(Shared.StoredAs, Count);
    Shared.StoredAs.resize(Count);
    // In batches whose slots are asked for first, so that their cache misses overlap.
    constexpr size_t Batch = 16;
    uint64_t Hashes[Batch];
    for (size_t P = 0; P < Count; P += Batch) {
        const size_t N = std::min(Batch, Count - P);
        for (size_t I = 0; I < N; ++I) {
            uint32_t Key[3];
            std::memcpy(Key, &Content.Positions[3 * (P + I)], sizeof Key);
            Hashes[I] = TDistinct::Hash(Key);
            Distinct.Prefetch(Hashes[I]);
        }
        for (size_t I = 0; I < N; ++I) {
            uint32_t Key[3];
            std::memcpy(Key, &Content.Positions[3 * (P + I)], sizeof Key);
            Shared.StoredAs[P + I] = Distinct.Find(Key, Hashes[I]);
        }
    }
    Shared.Bits = Distinct.TakeKeys();
    return Shared;
}

// The corners' normals as stored: the distinct vectors, and per corner (three per triangle) the
// index of its own.
struct TCornerNormals {
    std::vector<TVect> Vectors;
    std::vector<int32_t> Of;
};

// The unit normal of every corner: the file's where it gives one, else the smooth normal of the
// faces around its position (see docs/models.md); zero where there is none. A file's normal is
// stored once however many corners name it, and a smooth normal once per position when every
// face there lies within 60 degrees of every other (the usual case), else once per corner.
TCornerNormals CornerNormals(const model::TContent& Content, const TShared& Shared) {
    const size_t Count = Content.Triangles.size();
    TCornerNormals Out;
    ReserveLarge(Out.Of, 3 * Count);
    Out.Of.assign(3 * Count, -1);
    int32_t Zero = -1;   // the zero vector's index, once it is stored
    const auto ZeroIndex = [&] {
        if (Zero < 0) {
            Zero = static_cast<int32_t>(Out.Vectors.size());
            Out.Vectors.push_back(MakeVect(0, 0, 0));
        }
        return Zero;
    };
    // The file's normals, each made unit length once and stored at its first use.
    const size_t Given = Content.NormalValues.size() / 3;
    std::vector<float> Units(Content.NormalValues);
    std::vector<int32_t> GivenAs(Given, -1);   // -1: not yet stored; -2: none (zero or not finite)
    // Without the file's normals every corner misses one (and the pass over them is skipped).
    bool Missing = Content.Normals.empty() && Count > 0;
    for (size_t I = 0; I < (Content.Normals.empty() ? 0 : 3 * Count); ++I) {
        const int32_t N = Content.Normals[I];
        if (N >= 0 && GivenAs[static_cast<size_t>(N)] == -1) {
            float* U = &Units[3 * static_cast<size_t>(N)];
            if (Normalise(U)) {
                GivenAs[static_cast<size_t>(N)] = static_cast<int32_t>(Out.Vectors.size());
                Out.Vectors.push_back(MakeVect(U[0], U[1], U[2]));
            } else {
                GivenAs[static_cast<size_t>(N)] = -2;
            }
        }
        if (N >= 0 && GivenAs[static_cast<size_t>(N)] >= 0) Out.Of[I] = GivenAs[static_cast<size_t>(N)];
        else Missing = true;
    }
    if (!Missing) return Out;

    // Each face's area vector (c1 - c0) x (c2 - c0) and its unit normal (none for no area).
    const std::vector<float>& Positions = Content.Positions;
    std::vector<float> Area, Unit;
    ReserveLarge(Area, 3 * Count);
    ReserveLarge(Unit, 3 * Count);
    Area.resize(3 * Count);
    Unit.resize(3 * Count);
    std::vector<uint8_t> HasUnit(Count);
    for (size_t T = 0; T < Count; ++T) {
        const float* C0 = &Positions[3 * size_t{Content.Triangles[T].Corner[0]}];
        const float* C1 = &Positions[3 * size_t{Content.Triangles[T].Corner[1]}];
        const float* C2 = &Positions[3 * size_t{Content.Triangles[T].Corner[2]}];
        const float E1[3] = {C1[0] - C0[0], C1[1] - C0[1], C1[2] - C0[2]};
        const float E2[3] = {C2[0] - C0[0], C2[1] - C0[1], C2[2] - C0[2]};
        float* A = &Area[3 * T];
        A[0] = E1[1] * E2[2] - E1[2] * E2[1];
        A[1] = E1[2] * E2[0] - E1[0] * E2[2];
        A[2] = E1[0] * E2[1] - E1[1] * E2[0];
        float* U = &Unit[3 * T];
        for (int Axis = 0; Axis < 3; ++Axis) U[Axis] = A[Axis];
        HasUnit[T] = Normalise(U);
    }
    // The corners grouped by their position's exact values, -0 as +0: each stored position is
    // its own group unless it holds a -0, then the group of its values with +0 in its place.
    // (Placing, x - c times the scale plus the target, gives no -0; the rule holds regardless.)
    const size_t Stored = Shared.Bits.size() / 3;
    std::vector<uint32_t> GroupOf;   // by stored position, where some holds a -0 (else its own index)
    bool NegativeZero = false;
    for (const uint32_t B : Shared.Bits) NegativeZero = NegativeZero || B == 0x80000000u;
    size_t Groups = Stored;
    if (NegativeZero) {
        GroupOf.resize(Stored);
        TDistinct Distinct(Stored);
        for (size_t P = 0; P < Stored; ++P) {
            uint32_t Key[3];
            for (int Axis = 0; Axis < 3; ++Axis) {
                const uint32_t B = Shared.Bits[3 * P + Axis];
                Key[Axis] = B == 0x80000000u ? 0u : B;
            }
            GroupOf[P] = Distinct.Find(Key);
        }
        Groups = Distinct.Count();
    }
    // Corner C of triangle T's group; Group(I) of corner I = 3 T + C.
    const auto GroupAt = [&](size_t T, int C) {
        const uint32_t P = Shared.StoredAs[Content.Triangles[T].Corner[C]];
        return NegativeZero ? GroupOf[P] : P;
    };
    const auto Group = [&](size_t Corner) { return GroupAt(Corner / 3, static_cast<int>(Corner % 3)); };
    const auto Dot = [&](uint32_t F, uint32_t G) {
        const float* U = &Unit[3 * size_t{F}];
        const float* V = &Unit[3 * size_t{G}];
        return U[0] * V[0] + U[1] * V[1] + U[2] * V[2];
    };
    const auto Keep = [&](float* Sum) {
        if (!Normalise(Sum)) return ZeroIndex();
        Out.Vectors.push_back(MakeVect(Sum[0], Sum[1], Sum[2]));
        return static_cast<int32_t>(Out.Vectors.size() - 1);
    };
    // One pass over the corners in order: per group the sum of the area vectors of all its
    // faces (those with a unit normal), in corner order, and whether each such face lies close
    // to the group's first one: its computed dot product with it at least 0.875. Close faces
    // are within 60 degrees of each other, so each corner's sum takes all of the group's faces,
    // this sum: the unit normals are 1 within 2^-22 and a computed dot product lies within
    // 2^-21 of the true one, so 0.875 computed means at most 28.97 degrees from the first face,
    // two such faces are at most 57.94 degrees apart, and their true dot product is at least
    // 0.531, computed at least 0.530 >= 0.5. A group not close is summed again below, face by
    // face as the rule reads.
    std::vector<float> Sums;
    ReserveLarge(Sums, 3 * Groups);
    Sums.assign(3 * Groups, 0.0f);
    ReserveLarge(Out.Vectors, Out.Vectors.size() + Groups + 1);   // one per group and the zero, as a rule
    std::vector<int32_t> FirstFace(Groups, -1);
    std::vector<uint8_t> Close(Groups, 1);
    {
        // Through plain pointers, read once: a store into Close (bytes) may alias anything, so
        // the vectors' own pointers would be read again after each.
        float* const SumsAt = Sums.data();
        int32_t* const FirstAt = FirstFace.data();
        uint8_t* const CloseAt = Close.data();
        const float* const AreaAt = Area.data();
        const uint8_t* const HasUnitAt = HasUnit.data();
        const model::TTriangle* const Triangles = Content.Triangles.data();
        const uint32_t* const StoredAs = Shared.StoredAs.data();
        const uint32_t* const GroupOfAt = GroupOf.data();
        for (size_t T = 0; T < Count; ++T) {
            if (!HasUnitAt[T]) continue;
            const uint32_t F = static_cast<uint32_t>(T);
            const float A[3] = {AreaAt[3 * T], AreaAt[3 * T + 1], AreaAt[3 * T + 2]};
            for (int C = 0; C < 3; ++C) {
                const uint32_t P = StoredAs[Triangles[T].Corner[C]];
                const uint32_t G = NegativeZero ? GroupOfAt[P] : P;   // GroupAt(T, C)
                if (FirstAt[G] < 0) FirstAt[G] = static_cast<int32_t>(F);
                else if (!(Dot(F, static_cast<uint32_t>(FirstAt[G])) >= 0.875f)) CloseAt[G] = 0;
                float* Sum = SumsAt + 3 * size_t{G};
                for (int Axis = 0; Axis < 3; ++Axis) Sum[Axis] = Sum[Axis] + A[Axis];
            }
        }
    }
    std::vector<int32_t> Whole(Groups, -1);   // a close group's stored normal, once made
    bool Apart = false;                       // some group is not close
    {
        // Through plain pointers, as above (Out.Of keeps its size; Keep appends to Out.Vectors only).
        int32_t* const Of = Out.Of.data();
        int32_t* const WholeAt = Whole.data();
        const uint8_t* const CloseAt = Close.data();
        const uint8_t* const HasUnitAt = HasUnit.data();
        const model::TTriangle* const Triangles = Content.Triangles.data();
        const uint32_t* const StoredAs = Shared.StoredAs.data();
        const uint32_t* const GroupOfAt = GroupOf.data();
        for (size_t T = 0; T < Count; ++T)
            for (int C = 0; C < 3; ++C) {
                const size_t I = 3 * T + static_cast<size_t>(C);
                if (Of[I] >= 0) continue;
                if (!HasUnitAt[T]) {
                    Of[I] = ZeroIndex();
                    continue;
                }
                const uint32_t P = StoredAs[Triangles[T].Corner[C]];
                const uint32_t G = NegativeZero ? GroupOfAt[P] : P;   // GroupAt(T, C)
                if (!CloseAt[G]) {
                    Apart = true;
                    continue;
                }
                if (WholeAt[G] < 0) WholeAt[G] = Keep(&Sums[3 * size_t{G}]);
                Of[I] = WholeAt[G];
            }
    }
    if (!Apart) return Out;

    // The groups not close, corner by corner: Members[First[G] ... First[G + 1]) their corners
    // in corner order.
    std::vector<uint32_t> First(Groups + 1, 0);
    for (size_t I = 0; I < 3 * Count; ++I)
        if (!Close[Group(I)]) ++First[Group(I) + 1];
    for (size_t G = 0; G < Groups; ++G) First[G + 1] += First[G];
    std::vector<uint32_t> Members(First[Groups]);
    {
        std::vector<uint32_t> Next(First.begin(), First.end() - 1);
        for (size_t I = 0; I < 3 * Count; ++I)
            if (!Close[Group(I)]) Members[Next[Group(I)]++] = static_cast<uint32_t>(I);
    }
    // The sum of the area vectors of the group's faces within 60 degrees of face F (all of them
    // when F is none), in the order of their corners, made unit length: stored, or the zero vector.
    const auto Smooth = [&](const uint32_t* Begin, const uint32_t* End, int64_t F) {
        float Sum[3] = {0.0f, 0.0f, 0.0f};
        for (const uint32_t* J = Begin; J != End; ++J) {
            const uint32_t G = *J / 3;
            if (!HasUnit[G]) continue;
            if (F >= 0 && !(Dot(static_cast<uint32_t>(F), G) >= 0.5f)) continue;
            for (int Axis = 0; Axis < 3; ++Axis) Sum[Axis] = Sum[Axis] + Area[3 * size_t{G} + Axis];
        }
        return Keep(Sum);
    };
    for (size_t G = 0; G < Groups; ++G) {
        const uint32_t* Begin = Members.data() + First[G];
        const uint32_t* End = Members.data() + First[G + 1];
        bool Wanted = false;
        for (const uint32_t* K = Begin; K != End; ++K) Wanted = Wanted || Out.Of[*K] < 0;
        if (!Wanted) continue;
        // When every two faces of the group (each with itself too) are within 60 degrees, every
        // corner's sum takes all of them: one sum for the group. The test is symmetric, each
        // product and sum the same either way round.
        bool Together = true;
        for (const uint32_t* K = Begin; K != End && Together; ++K) {
            if (!HasUnit[*K / 3]) continue;
            for (const uint32_t* J = K; J != End; ++J)
                if (HasUnit[*J / 3] && !(Dot(*K / 3, *J / 3) >= 0.5f)) {
                    Together = false;
                    break;
                }
        }
        const int32_t ForAll = Together ? Smooth(Begin, End, -1) : -1;
        for (const uint32_t* K = Begin; K != End; ++K)
            if (Out.Of[*K] < 0) Out.Of[*K] = Together ? ForAll : Smooth(Begin, End, *K / 3);
    }
    return Out;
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
    std::vector<uint8_t> Beyond(Content.Triangles.size(), 0);
    // Per texture: whether it is a picture, and half a texel across (U) and down (V) of it;
    // less than half a texel beyond the picture the fill rule still finds its edge.
    std::vector<uint8_t> Picture(Count, 0);
    std::vector<float> Half(2 * Count, 0.0f);
    for (size_t I = 0; I < Count; ++I) {
        Picture[I] = Content.Pictures[I] ? 1 : 0;
        const TPicture& P = Content.Textures[I];
        for (int Axis = 0; Axis < 2; ++Axis) {
            const int32_t Texels = Axis == 0 ? P.Width : P.Height;
            Half[2 * I + static_cast<size_t>(Axis)] = Texels > 1 ? 0.5f / static_cast<float>(Texels - 1) : 1e30f;
        }
    }
    for (size_t N = 0; N < Content.Triangles.size(); ++N) {
        model::TTriangle& T = Content.Triangles[N];
        if (!Picture[static_cast<size_t>(T.Texture)]) continue;
        for (int Axis = 0; Axis < 2; ++Axis) {
            const float Least = std::min({T.UV[Axis], T.UV[2 + Axis], T.UV[4 + Axis]});
            const float Largest = std::max({T.UV[Axis], T.UV[2 + Axis], T.UV[4 + Axis]});
            const float H = Half[2 * static_cast<size_t>(T.Texture) + static_cast<size_t>(Axis)];
            if (Least > -H && Largest < 1.0f + H) continue;
            const float Shift = std::floor(Least);
            for (int C = 0; C < 3; ++C) T.UV[2 * C + Axis] = T.UV[2 * C + Axis] - Shift;
            const float Most = Largest - Shift;
            if (Most > 1.0f) {
                Beyond[N] = 1;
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

// Appends the content to the stores, each stored position once and the triangles by index; on
// any error they are cut back to what they held.
void Store(model::TContent& Content, const TShared& Shared, const TCornerNormals& Normals, TModelInfo& Info) {
    const size_t VectCount = Vects.size(), AuxCount = AuxVects.size(), PolyCount = Polys.size();
    const size_t TextureCount = Textures.size(), PixelsCount = TexturePixels.size();
    const size_t Positions = Shared.Bits.size() / 3, Auxes = Normals.Of.empty() ? 1 : Normals.Vectors.size();
    if (VectCount + Positions > INT32_MAX || AuxCount + Auxes > INT32_MAX || PolyCount + Content.Triangles.size() > INT32_MAX ||
        TextureCount + Content.Textures.size() > INT32_MAX)
        model::Fail("does not fit in the stores beside what they hold");
    Info.FirstPoly = static_cast<int32_t>(PolyCount);
    Info.FirstTexture = static_cast<int32_t>(TextureCount);
    try {
        ReserveLarge(Vects, VectCount + Positions);
        ReserveLarge(AuxVects, AuxCount + Auxes);
        ReserveLarge(Polys, PolyCount + Content.Triangles.size());
        for (size_t I = 0; I < Content.Textures.size(); ++I) {
            try {
                AddTexture(std::move(Content.Textures[I]));
            } catch (const Exception& E) {
                model::Fail("texture " + std::to_string(I) + ": " + E.what());
            }
        }
        const int32_t FirstVect = static_cast<int32_t>(VectCount), FirstAux = static_cast<int32_t>(AuxCount);
        for (size_t P = 0; P < Positions; ++P) {
            TVect V;
            std::memcpy(&V.X, &Shared.Bits[3 * P], 4);
            std::memcpy(&V.Y, &Shared.Bits[3 * P + 1], 4);
            std::memcpy(&V.Z, &Shared.Bits[3 * P + 2], 4);
            AddVect(V);
        }
        // Without normals every corner has the one zero vector.
        if (Normals.Of.empty()) AddAuxVect(MakeVect(0, 0, 0));
        for (const TVect& N : Normals.Vectors) AddAuxVect(N);
        for (size_t I = 0; I < Content.Triangles.size(); ++I) {
            const model::TTriangle& T = Content.Triangles[I];
            int32_t Indices[7];
            for (int C = 0; C < 3; ++C) {
                Indices[C] = FirstVect + static_cast<int32_t>(Shared.StoredAs[T.Corner[C]]);
                Indices[3 + C] = FirstAux + (Normals.Of.empty() ? 0 : Normals.Of[3 * I + static_cast<size_t>(C)]);
            }
            Indices[6] = Info.FirstTexture + T.Texture;
            AddPoly(Indices, MakeTexCoords(T.UV[0], T.UV[1], T.UV[2], T.UV[3], T.UV[4], T.UV[5]));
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
        Frame(Content, Options.Place, Info);
        Repeat(Content);
        const TShared Shared = SharePositions(Content);
        const TCornerNormals Normals = Options.Normals ? CornerNormals(Content, Shared) : TCornerNormals();
        Info.CornerColours.reserve(Content.Colours.size() / 3);
        for (size_t I = 0; I + 2 < Content.Colours.size(); I += 3)
            Info.CornerColours.push_back(MakeVect(Content.Colours[I], Content.Colours[I + 1], Content.Colours[I + 2]));
        for (const std::string& W : Content.Warnings) Info.Warnings.push_back(FileName + ": " + W);
        Store(Content, Shared, Normals, Info);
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

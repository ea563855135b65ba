#include "model/model.h"

#include "engine/store.h"
#include "model/parts.h"
#include "platform/picture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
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

void TBuilder::Add(const TTriangle& Triangle) {
    if (Content.Triangles.size() >= static_cast<size_t>(MaxModelTriangles))
        Fail("more than " + std::to_string(MaxModelTriangles) + " triangles (the limit)");
    Content.Triangles.push_back(Triangle);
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

model::TContent Read(const std::string& FileName) {
    const std::string Extension = LowerExtension(FileName);
    const bool Obj = Extension == "obj", Gltf = Extension == "gltf", Glb = Extension == "glb";
    if (!Obj && !Gltf && !Glb)
        model::Fail("unknown model file extension (." + Extension + "); give .obj, .gltf or .glb");
    std::vector<unsigned char> Bytes;
    std::string Why;
    // A .gltf is JSON throughout, held to the lower limit of JSON text.
    if (!model::ReadWholeFile(FileName, Bytes, Why, Gltf ? MaxModelJsonBytes : MaxModelFileBytes))
        model::Fail("cannot be read: " + Why);
    model::TBuilder Builder;
    if (Obj)
        model::ReadObj(std::string(Bytes.begin(), Bytes.end()), DirectoryOf(FileName), Builder);
    else
        model::ReadGltf(Bytes, Glb, DirectoryOf(FileName), Builder);
    if (Builder.Content.Triangles.empty()) model::Fail("holds no triangles");
    return std::move(Builder.Content);
}

// Checks every value and places the triangles in the demo's space (see TModelInfo).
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
    float Centre[3], Half = 0.0f;
    for (int Axis = 0; Axis < 3; ++Axis) {
        Centre[Axis] = Min[Axis] * 0.5f + Max[Axis] * 0.5f;
        const float H = Max[Axis] * 0.5f - Min[Axis] * 0.5f;
        if (H > Half) Half = H;
    }
    const float Scale = Half > 0.0f ? 2.0f / Half : 1.0f;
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
void Store(model::TContent& Content, TModelInfo& Info) {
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
        const TVect Normal = MakeVect(0, 0, 1);
        for (const model::TTriangle& T : Content.Triangles) {
            const TVect Verts[6] = {MakeVect(T.Corner[0], T.Corner[1], T.Corner[2]),
                                    MakeVect(T.Corner[3], T.Corner[4], T.Corner[5]),
                                    MakeVect(T.Corner[6], T.Corner[7], T.Corner[8]), Normal, Normal, Normal};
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

TModelInfo LoadModel(const std::string& FileName, const TModelOptions&) {
    try {
        model::TContent Content = Read(FileName);
        TModelInfo Info;
        Frame(Content, Info);
        Repeat(Content);
        Store(Content, Info);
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

// Inside the model loader: what a file reader hands back before anything is stored.
#pragma once

#include "model/model.h"
#include "platform/graphics.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace engine::model {

// One triangle as read: its three corners as indices into TContent::Positions, their texture
// coordinates (U, V each, V = 0 the picture's top row) and the index of its texture among the
// model's.
struct TTriangle {
    uint32_t Corner[3];
    float UV[6];
    int32_t Texture;
};

// Everything a file brought, in the order it is to be stored.
struct TContent {
    std::vector<TTriangle> Triangles;
    // x, y, z of each position the triangles name, in the order first named; a reader lists a
    // position of the file once where it can (one vertex of the file named by several corners),
    // but the same values may come twice.
    std::vector<float> Positions;
    std::vector<TPicture> Textures;
    std::vector<bool> Pictures;   // per texture: a picture of the file (else a base colour)
    // Empty, or one per triangle corner: the index into NormalValues of the file's normal at that
    // corner, -1 where the file gives none.
    std::vector<int32_t> Normals;
    std::vector<float> NormalValues;   // x, y, z each, not yet normalised
    // Empty, or nine per triangle: each corner's colour factors (R, G, B in 0 ... 1).
    std::vector<float> Colours;
    std::vector<std::string> Warnings;   // without the file's name
};

// A file's problem, one line; the loader puts the file's name in front.
[[noreturn]] void Fail(const std::string& What);

// Collects a model's triangles and textures: pictures shared by their key, base colours by value.
class TBuilder {
public:
    explicit TBuilder(const TModelOptions& Options) : Options(Options) {}
    // The texture of Key (a file name, an image's index), decoded by Decode at its first use.
    template <class F> int32_t Picture(const std::string& Key, F&& Decode) {
        const auto Found = Pictures_.find(Key);
        if (Found != Pictures_.end()) return Found->second;
        Content.Textures.push_back(Decode());
        Content.Pictures.push_back(true);
        return Pictures_[Key] = static_cast<int32_t>(Content.Textures.size() - 1);
    }
    // The 2 x 2 texture of one colour, given as fractions of full intensity (clamped to 0..1).
    int32_t Colour(float Red, float Green, float Blue);
    // Makes room for Count more triangles, refusing a model beyond the triangle limit.
    void Reserve(uint64_t Count);
    // Makes room for Count more positions (a bound the reader knows; nothing is refused).
    void ReservePositions(uint64_t Count);
    // Appends a position (x, y, z); returns its index for TTriangle::Corner.
    uint32_t Position(const float* P) {
        for (int I = 0; I < 3; ++I) Content.Positions.push_back(P[I]);
        return static_cast<uint32_t>(Content.Positions.size() / 3 - 1);
    }
    // Appends a file's normal (x, y, z); returns its index for Add.
    int32_t Normal(const float* N) {
        for (int I = 0; I < 3; ++I) Content.NormalValues.push_back(N[I]);
        return static_cast<int32_t>(Content.NormalValues.size() / 3 - 1);
    }
    // Appends one triangle (Reserve first); refuses a model beyond the triangle limit. Normals:
    // three indices from Normal (-1 for a corner without), or null when the file gives none;
    // Colours: nine values (three per corner), or null.
    void Add(const TTriangle& Triangle, const int32_t* Normals = nullptr, const float* Colours = nullptr) {
        // Inline, the usual case: room reserved, and no normals or colours, so far or now.
        if (!Normals && !Colours && Content.Normals.empty() && Content.Colours.empty() &&
            Content.Triangles.size() < Content.Triangles.capacity() &&
            Content.Triangles.size() < static_cast<size_t>(MaxModelTriangles))
            Content.Triangles.push_back(Triangle);
        else
            AddWithAny(Triangle, Normals, Colours);
    }
    // Notes What once (a repeated line is dropped).
    void Warn(const std::string& What);
    // A side file (MTL, picture) that is missing or cannot be read: refuses the model when
    // strict, else a warning that its materials draw in mid grey.
    void SideFile(const std::string& What);

    TContent Content;
    const TModelOptions Options;

private:
    void AddWithAny(const TTriangle& Triangle, const int32_t* Normals, const float* Colours);   // Add, any case
    std::set<std::string> Warned_;
    std::map<std::string, int32_t> Pictures_;
    std::map<uint32_t, int32_t> Colours_;
};

// The grey of triangles that have no material at all.
inline constexpr float NoMaterialGrey = 0.5f;

// The readers: fill Builder from the file's bytes; Directory holds the file (for the files it
// names), ending in a separator or empty.
void ReadObj(const std::string& Text, const std::string& Directory, TBuilder& Builder);
void ReadGltf(const std::vector<unsigned char>& Bytes, bool Binary, const std::string& Directory, TBuilder& Builder);

// Reads a whole file of at most Limit bytes; false with Why when it cannot.
bool ReadWholeFile(const std::string& Name, std::vector<unsigned char>& Into, std::string& Why,
                   int64_t Limit = MaxModelFileBytes);

} // namespace engine::model

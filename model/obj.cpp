// Wavefront OBJ with its MTL files: the library reads the text; the faces are cut into
// triangles here, as fans from each face's first corner.
#include "model/parts.h"

#include "platform/errors.h"
#include "platform/picture.h"

#include <tiny_obj_loader.h>

#include <sstream>

namespace engine::model {

namespace {

// Reads the MTL files the OBJ names, from the OBJ's folder; one that is missing or too large
// fails the model.
class TMaterialFiles : public tinyobj::MaterialReader {
public:
    explicit TMaterialFiles(std::string Directory) : Directory_(std::move(Directory)) {}
    bool operator()(const std::string& Name, std::vector<tinyobj::material_t>* Materials,
                    std::map<std::string, int>* Names, std::string* Warning, std::string* Error) override {
        std::vector<unsigned char> Bytes;
        std::string Why;
        if (!ReadWholeFile(Directory_ + Name, Bytes, Why)) {
            Failure = "material file \"" + Name + "\" cannot be read: " + Why;
            return false;
        }
        std::istringstream Stream(std::string(Bytes.begin(), Bytes.end()));
        tinyobj::LoadMtl(Names, Materials, &Stream, Warning, Error);
        return true;
    }
    std::string Failure;

private:
    std::string Directory_;
};

// The corners' positions are found, checked and copied; an index out of range fails the model.
void CopyCorner(const tinyobj::attrib_t& Attributes, const tinyobj::index_t& Index, TTriangle& Triangle, int Corner,
                bool& HasUV, size_t Face) {
    const size_t Positions = Attributes.vertices.size() / 3, UVs = Attributes.texcoords.size() / 2;
    if (Index.vertex_index < 0 || static_cast<size_t>(Index.vertex_index) >= Positions)
        Fail("face " + std::to_string(Face) + " names vertex " + std::to_string(Index.vertex_index + 1) +
             ", beyond the " + std::to_string(Positions) + " the file has");
    for (int Axis = 0; Axis < 3; ++Axis)
        Triangle.Corner[3 * Corner + Axis] = Attributes.vertices[3 * static_cast<size_t>(Index.vertex_index) + Axis];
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

} // namespace

void ReadObj(const std::string& Text, const std::string& Directory, TBuilder& Builder) {
    tinyobj::attrib_t Attributes;
    std::vector<tinyobj::shape_t> Shapes;
    std::vector<tinyobj::material_t> Materials;
    std::string Warning, Error;
    std::istringstream Stream(Text);
    TMaterialFiles MaterialFiles(Directory);
    // Faces are kept whole: they are cut into fans below, the same on every machine.
    const bool Read = tinyobj::LoadObj(&Attributes, &Shapes, &Materials, &Warning, &Error, &Stream, &MaterialFiles,
                                       /*triangulate=*/false, /*default_vcols_fallback=*/false);
    if (!MaterialFiles.Failure.empty()) Fail(MaterialFiles.Failure);
    if (!Read) {
        std::string Line = Error.substr(0, Error.find('\n'));
        Fail(Line.empty() ? "is not a model file the OBJ reader accepts" : Line);
    }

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
                Textured[Material] = Builder.Picture("file:" + Name, [&] {
                    try {
                        return LoadPicture(Directory + Name);
                    } catch (const Exception& E) {
                        Fail("texture \"" + Name + "\": " + E.what());
                    }
                });
            }
            return Textured[Material];
        }
        if (Coloured[Material] < 0) Coloured[Material] = Builder.Colour(M.diffuse[0], M.diffuse[1], M.diffuse[2]);
        return Coloured[Material];
    };

    uint64_t Count = 0;
    for (const tinyobj::shape_t& Shape : Shapes)
        for (const unsigned int Corners : Shape.mesh.num_face_vertices)
            if (Corners >= 3) Count += Corners - 2;
    Builder.Reserve(Count);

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
                CopyCorner(Attributes, Mesh.indices[First], Triangle, 0, HasUV, Face);
                CopyCorner(Attributes, Mesh.indices[First + K], Triangle, 1, HasUV, Face);
                CopyCorner(Attributes, Mesh.indices[First + K + 1], Triangle, 2, HasUV, Face);
                const bool Textured = HasUV && Material >= 0 && static_cast<size_t>(Material) < Materials.size() &&
                                      !Materials[static_cast<size_t>(Material)].diffuse_texname.empty();
                if (!Textured)
                    for (float& Value : Triangle.UV) Value = 0.0f;
                Triangle.Texture = TextureOf(Material, Textured);
                Builder.Add(Triangle);
            }
            First += Corners;
        }
    }
}

} // namespace engine::model

// Where the programs find the demo's textures, and what they say when a texture does not load.
//
// One rule for every program: a folder the user names (--textures) is the only one read.
// Otherwise the first folder that holds both wall.jpg and height.jpg, of: the current folder,
// the folder holding the program, and for an installed program (<prefix>/bin/<program>) the
// installed textures in <prefix>/share/engine; when none does, the current folder, so that the
// error names its file and every place looked in.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine::cli {

struct TTextureFolders {
    std::string Dir;     // the folder to read from; "" for the current one
    bool Given = false;  // named by the user
    // The places looked in, in order: what each is ("the current folder") and its absolute path.
    std::vector<std::pair<std::string, std::string>> Looked;
};

// The textures' folder by the rule above: Given when the user named one; else the first of
// the rule's folders, then of Extra (what each is, its path), that holds both textures.
TTextureFolders FindTextures(const std::optional<std::string>& Given,
                             const std::vector<std::pair<std::string, std::string>>& Extra = {});

// The message for a texture that did not load, after "<program>: ": the loader's message, for
// a JPEG error preceded by the file's name and followed by the decoder's meaning, and for a
// missing file followed by where the textures were looked for and, when Option is not empty,
// how to name another folder ("give one with <Option> DIR"); one line.
std::string TextureError(const std::exception& E, const TTextureFolders& Folders, const std::string& Option);

} // namespace engine::cli

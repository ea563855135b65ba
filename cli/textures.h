// Where the programs find the demo's textures, and what they say when a texture does not load.
#pragma once

#include <exception>
#include <initializer_list>
#include <string>

namespace engine::cli {

// Whether Dir ("" for the current folder) holds both of the demo's textures.
bool HoldsTextures(const std::string& Dir);

// The installed textures' folder as seen from the running program (<prefix>/bin/<program>
// finds <prefix>/share/engine); empty when the program does not run from an installation.
std::string InstalledTextureDir();

// The folder to read the textures from when none is given: the current folder when it holds
// them, else the first of Others that does (empty entries skipped), else the current folder
// (so that the error names it). "" stands for the current folder.
std::string DefaultTextureDir(std::initializer_list<std::string> Others);

// The message for a texture that did not load, after "<program>: ": the loader's message,
// for a JPEG error preceded by the file's name and followed by the decoder's meaning, and for
// a missing file followed by where the textures were looked for; one line. Dir is the folder used
// ("" for the current one); Given says whether the user named it.
std::string TextureError(const std::exception& E, const std::string& Dir, bool Given);

} // namespace engine::cli

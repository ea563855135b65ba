// Picture files: the loader picks its decoder by the file name's extension.
#pragma once

#include "platform/graphics.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// Largest picture the loader accepts, in pixels; larger ones are refused before allocating.
constexpr int64_t MaxPicturePixels = 100'000'000;
// Most scans a progressive JPEG may carry.
constexpr int MaxJpegScans = 500;

// The extension of the last component of Name (folders end at '/', and on Windows also at '\\'
// and ':'), without its dot and as written; empty when there is none.
std::string ExtensionOf(const std::string& Name);

// Decodes FileName (name passed on unchanged, so relative names are taken from the current
// directory). Extensions, case-insensitive: "jpg" and "jpeg" (JPEG), "png" (PNG).
// Errors: EInvalidGraphic "Unknown picture file extension (.ext)" before any file is opened;
// EFOpenError "Cannot open file "<full path>". <system error text>"; EJPEG "JPEG error #<n>"
// for data the JPEG decoder rejects (carrying FileName and the decoder's text for <n>);
// EInvalidGraphic for PNG errors and for pictures beyond the limits above; EOutOfMemory when
// memory for the pixels cannot be had.
TPicture LoadPicture(const std::string& FileName);

// Decodes Size bytes at Data as a picture file with the given Extension (without its dot, as
// above), with the same pixels and errors as LoadPicture; Name stands for the file in messages.
TPicture DecodePicture(const void* Data, size_t Size, const std::string& Extension, const std::string& Name);

} // namespace engine

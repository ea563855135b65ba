// Writing images as PNG files.
#pragma once

#include "platform/graphics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// Writes Width x Height pixels, top row first, each a TColor (0x00BBGGRR), as an 8-bit RGB
// PNG. The file appears under Path only when whole (see TOutputFile). Throws Exception
// naming the path when the file cannot be written.
void WritePng(const std::string& Path, int32_t Width, int32_t Height, const std::vector<TColor>& Pixels);

// The same image as the bytes of a PNG file, compressed at zlib Level (0 to 9). Throws
// Exception with libpng's message when it cannot be encoded.
std::vector<uint8_t> EncodePng(int32_t Width, int32_t Height, const std::vector<TColor>& Pixels, int Level);

// The colours of a 32-bit bitmap, top row first (as the window shows it).
std::vector<TColor> BitmapColours(const TBitmap& Bitmap);
// The colours of the bitmap's image rows [Top, Bottom) into their place in Out, which holds
// Width x Height colours, top row first; bands of different rows may be copied at once.
void CopyColours(const TBitmap& Bitmap, int32_t Top, int32_t Bottom, std::vector<TColor>& Out);

} // namespace engine

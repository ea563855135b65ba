/*
 * Turns colours into PNG bytes in memory and writes them out, and reads a bitmap's colours into
 * the same layout. Encoding packs the pixels into RGB rows and has libpng send its output to a
 * growing byte vector. The libpng calls sit in a function of their own, because its errors come
 * back by longjmp, which must not skip C++ destructors. Failures leave here as exceptions.
 */
#include "images/png_write.h"

#include "platform/errors.h"
#include "images/output_file.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace engine {

namespace {

// Owned by EncodePng and reached by the callbacks through libpng's pointers, so the output and the
// message outlive the jump out of an error.
struct TEncoding {
    std::vector<uint8_t> Png;
    std::string Error;
};

// Must not return to libpng. The message is copied before the jump to the setjmp in EncodeRows.
[[noreturn]] void EncodeError(png_structp Png, png_const_charp Message) {
    static_cast<TEncoding*>(png_get_error_ptr(Png))->Error = Message;
    png_longjmp(Png, 1);
}

// Given so that libpng does not print its warnings to stderr.
void EncodeWarning(png_structp, png_const_charp) {}

void AppendBytes(png_structp Png, png_bytep Data, png_size_t Size) {
    auto& Out = static_cast<TEncoding*>(png_get_io_ptr(Png))->Png;
    Out.insert(Out.end(), Data, Data + Size);
}

// Without a function here libpng would use its own flush, which takes the I/O pointer for a FILE*.
void NoFlush(png_structp) {}

// Has libpng filter and compress the rows into a PNG in memory; no C++ object with a
// destructor lives in this frame.
bool EncodeRows(TEncoding& Encoding, uint32_t Width, uint32_t Height, png_bytep* Rows, int Level) {
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &Encoding, EncodeError, EncodeWarning);
    if (!Png) return false;
    png_infop Info = png_create_info_struct(Png);
    if (!Info) {
        png_destroy_write_struct(&Png, nullptr);
        return false;
    }
    // Zero on the first pass; an error in the calls below comes back here with 1, and both
    // structures are freed.
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_write_struct(&Png, &Info);
        return false;
    }
    png_set_write_fn(Png, &Encoding, AppendBytes, NoFlush);
    png_set_IHDR(Png, Info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(Png, Level);
    png_write_info(Png, Info);
    png_write_image(Png, Rows);
    png_write_end(Png, Info);
    png_destroy_write_struct(&Png, &Info);
    return true;
}

} // namespace

std::vector<uint8_t> EncodePng(int32_t Width, int32_t Height, const std::vector<TColor>& Pixels, int Level) {
    if (Width <= 0 || Height <= 0 || Pixels.size() != static_cast<size_t>(Width) * Height)
        throw Exception("empty or inconsistent image");
    std::vector<png_byte> Bytes(Pixels.size() * 3);
    for (size_t I = 0; I < Pixels.size(); ++I) {
        // The low byte of a TColor is red: 0x010305 becomes the bytes 05, 03, 01.
        Bytes[3 * I] = static_cast<png_byte>(Pixels[I]);
        Bytes[3 * I + 1] = static_cast<png_byte>(Pixels[I] >> 8);
        Bytes[3 * I + 2] = static_cast<png_byte>(Pixels[I] >> 16);
    }
    std::vector<png_bytep> Rows(static_cast<size_t>(Height));
    // Computed in size_t, as the byte offset in a large image can exceed 32 bits. The pointers
    // hold because Bytes is not resized.
    for (int32_t Y = 0; Y < Height; ++Y) Rows[Y] = Bytes.data() + static_cast<size_t>(Y) * Width * 3;
    TEncoding Encoding;
    // The message is empty when libpng could not create its structures and reported nothing.
    if (!EncodeRows(Encoding, static_cast<uint32_t>(Width), static_cast<uint32_t>(Height), Rows.data(), Level))
        throw Exception(Encoding.Error.empty() ? "PNG error" : Encoding.Error);
    return std::move(Encoding.Png);
}

void WritePng(const std::string& Path, int32_t Width, int32_t Height, const std::vector<TColor>& Pixels) {
    std::vector<uint8_t> Png;
    try {
        // Encoded before the file is opened, so a bad image leaves an existing file untouched. The
        // encoder does not know the path, which is added below.
        Png = EncodePng(Width, Height, Pixels, 6);
    } catch (const Exception& E) {
        throw Exception("Cannot write \"" + Path + "\": " + E.what());
    }
    WriteWholeFile(Path, Png.data(), Png.size());
}

std::vector<TColor> BitmapColours(const TBitmap& Bitmap) {
    std::vector<TColor> Out(static_cast<size_t>(Bitmap.Width()) * Bitmap.Height());
    CopyColours(Bitmap, 0, Bitmap.Height(), Out);
    return Out;
}

// Rows outside the image are skipped. Out must already have its full size: it is not resized here,
// which is what lets bands be copied at once.
void CopyColours(const TBitmap& Bitmap, int32_t Top, int32_t Bottom, std::vector<TColor>& Out) {
    const int32_t Width = Bitmap.Width();
    for (int32_t Y = std::max(Top, 0); Y < std::min(Bottom, Bitmap.Height()); ++Y) {
        TColor* const Target = Out.data() + static_cast<size_t>(Y) * Width;
        if (Bitmap.PixelFormat() == pf32bit) {
            // Bytes blue, green, red, unused: the colour is red, green, blue from the low byte up.
            const uint8_t* const Row = Bitmap.ScanLine(Y);
            for (int32_t X = 0; X < Width; ++X) {
                uint32_t P;
                std::memcpy(&P, Row + 4 * static_cast<size_t>(X), 4);
                // Swaps red and blue and drops the fourth byte: bytes 01 03 05 00 load as
                // 0x00050301 on a little-endian machine and give 0x010305.
                Target[X] = (P & 0xFF) << 16 | (P & 0xFF00) | (P >> 16 & 0xFF);
            }
        } else {
            for (int32_t X = 0; X < Width; ++X) Target[X] = Bitmap.LoadPixel(X, Y);
        }
    }
}

} // namespace engine

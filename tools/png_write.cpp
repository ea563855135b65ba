/*
 * Saves 8-bit RGB pixels as a PNG through libpng, and copies a bitmap into the pixel list that the
 * writer takes. WritePng checks the size, unpacks the colours and opens the file before passing
 * row pointers to WriteRows. A libpng error jumps back into WriteRows, which returns false, and
 * WritePng turns that into an exception.
 */
#include "tools/png_write.h"

#include "platform/errors.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace engine {

namespace {

struct TFileCloser {
    void operator()(std::FILE* F) const { std::fclose(F); }
};

[[noreturn]] void PngError(png_structp Png, png_const_charp Message) {
    auto* Text = static_cast<std::string*>(png_get_error_ptr(Png));
    *Text = Message;
    // libpng's error handler must not return, so the message is stored first and control then
    // jumps to the setjmp in WriteRows.
    png_longjmp(Png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Runs libpng over rows already converted; no C++ object with a destructor lives in this frame.
bool WriteRows(std::FILE* File, int32_t Width, int32_t Height, png_bytep* Rows, std::string& Error) {
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &Error, PngError, PngWarning);
    if (!Png) return false;
    png_infop Info = png_create_info_struct(Png);
    if (!Info) {
        png_destroy_write_struct(&Png, nullptr);
        return false;
    }
    // Returns 0 at first and nonzero after an error in a call below; Png and Info are not changed
    // in between, so both are still valid to destroy.
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_write_struct(&Png, &Info);
        return false;
    }
    png_init_io(Png, File);
    png_set_IHDR(Png, Info, static_cast<png_uint_32>(Width), static_cast<png_uint_32>(Height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(Png, 6);
    png_write_info(Png, Info);
    png_write_image(Png, Rows);
    png_write_end(Png, Info);
    png_destroy_write_struct(&Png, &Info);
    return true;
}

} // namespace

void WritePng(const std::string& Path, int32_t Width, int32_t Height, const std::vector<TColor>& Pixels) {
    // The signs are tested first: as size_t, -1 x -1 would wrap to 1 and match a single pixel.
    if (Width <= 0 || Height <= 0 || Pixels.size() != static_cast<size_t>(Width) * Height)
        throw Exception("Cannot write \"" + Path + "\": empty or inconsistent image");
    std::vector<png_byte> Bytes(static_cast<size_t>(Width) * Height * 3);
    std::vector<png_bytep> Rows(static_cast<size_t>(Height));
    for (size_t I = 0; I < Pixels.size(); ++I) {
        // Red is the lowest byte: 0x336699 is stored as 0x99, 0x66, 0x33.
        Bytes[3 * I] = static_cast<png_byte>(Pixels[I]);
        Bytes[3 * I + 1] = static_cast<png_byte>(Pixels[I] >> 8);
        Bytes[3 * I + 2] = static_cast<png_byte>(Pixels[I] >> 16);
    }
    // The rows point into Bytes, which must not be resized before WriteRows returns.
    for (int32_t Y = 0; Y < Height; ++Y) Rows[Y] = Bytes.data() + static_cast<size_t>(Y) * Width * 3;
    std::unique_ptr<std::FILE, TFileCloser> File(std::fopen(Path.c_str(), "wb"));
    if (!File) throw Exception("Cannot write \"" + Path + "\": " + std::strerror(errno));
    std::string Error;
    if (!WriteRows(File.get(), Width, Height, Rows.data(), Error))
        throw Exception("Cannot write \"" + Path + "\": " + (Error.empty() ? "PNG error" : Error));
    // Buffered data may fail to reach the disk only here, after libpng has reported success.
    if (std::fflush(File.get()) != 0 || std::ferror(File.get()))
        throw Exception("Cannot write \"" + Path + "\": " + std::strerror(errno));
}

std::vector<TColor> BitmapColours(const TBitmap& Bitmap) {
    std::vector<TColor> Out(static_cast<size_t>(Bitmap.Width()) * Bitmap.Height());
    for (int32_t Y = 0; Y < Bitmap.Height(); ++Y)
        for (int32_t X = 0; X < Bitmap.Width(); ++X)
            Out[static_cast<size_t>(Y) * Bitmap.Width() + X] = Bitmap.LoadPixel(X, Y);
    return Out;
}

} // namespace engine

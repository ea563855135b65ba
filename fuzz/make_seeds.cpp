// Writes the seed corpora of the fuzz targets: tiny JPEG and PNG files in several layouts, and
// inputs for the pixel-accessor, rasterizer and projection targets in their byte layouts
// (described at the top of fuzz_quickpixels.cpp, fuzz_raster.cpp and fuzz_projection.cpp).
// Everything comes from this code alone.
//
// Usage: fuzz-make-seeds --out DIR   (the corpus folder, which holds one subfolder per target)

#include "cli/options.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

namespace fs = std::filesystem;

using TBytes = std::vector<uint8_t>;

// The folder is made first because fopen does not create missing folders. Mode "wb" empties an
// existing file, so a second run overwrites the same names and leaves other files alone.
void Save(const fs::path& Path, const TBytes& Bytes) {
    fs::create_directories(Path.parent_path());
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    // The tests run left to right: nothing is written without an open file, and fclose is tested
    // too because buffered bytes may reach the disk only then. A failure ends the program with
    // status 1.
    if (!F || std::fwrite(Bytes.data(), 1, Bytes.size(), F) != Bytes.size() || std::fclose(F) != 0) {
        std::perror(Path.c_str());
        std::exit(1);
    }
}

// A pattern sample: channel C of pixel (X, Y).
uint8_t Sample(int X, int Y, int C) { return static_cast<uint8_t>((X * 37 + Y * 71 + C * 101) & 0xFF); }

// ---------------------------------------------------------------------------------------------
// JPEG

struct TJpegOptions {
    int Width = 8, Height = 8;
    J_COLOR_SPACE Space = JCS_RGB;
    // Must agree with Space (3 for RGB, 1 for grey, 4 for CMYK): libjpeg rejects a mismatch, and
    // the row buffer is sized from it.
    int Components = 3;
    bool Progressive = false;
    bool Arithmetic = false;
    // Counted in MCUs, the blocks that are coded together; 0 writes no restart markers.
    unsigned RestartInterval = 0;
    bool FullChroma = false;   // 1x1 sampling of every component instead of the default 2x2 luma
};

// Compresses the Sample pattern in memory, one row at a time. The calls need no checks here, since
// the handler from jpeg_std_error prints a message and exits the process on a fatal error.
TBytes EncodeJpeg(const TJpegOptions& O) {
    jpeg_compress_struct Info;
    jpeg_error_mgr Error;
    Info.err = jpeg_std_error(&Error);
    jpeg_create_compress(&Info);
    unsigned char* Out = nullptr;
    unsigned long OutSize = 0;
    // Given a null buffer of size zero, libjpeg allocates and grows one itself. Out and OutSize
    // are final only after jpeg_finish_compress, and the caller has to free the buffer.
    jpeg_mem_dest(&Info, &Out, &OutSize);
    Info.image_width = O.Width;
    Info.image_height = O.Height;
    Info.input_components = O.Components;
    Info.in_color_space = O.Space;
    // Derives the file's colour space and sampling from the input fields, so those are set before
    // it. It also resets the coding options, so quality, progression, arithmetic coding, restarts
    // and sampling have to come after it.
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, 50, TRUE);
    if (O.Progressive) jpeg_simple_progression(&Info);
    Info.arith_code = O.Arithmetic ? TRUE : FALSE;
    Info.restart_interval = O.RestartInterval;
    if (O.FullChroma)
        for (int C = 0; C < Info.num_components; ++C)
            Info.comp_info[C].h_samp_factor = Info.comp_info[C].v_samp_factor = 1;
    jpeg_start_compress(&Info, TRUE);
    std::vector<JSAMPLE> Row(static_cast<size_t>(O.Width) * O.Components);
    while (Info.next_scanline < Info.image_height) {
        const int Y = static_cast<int>(Info.next_scanline);
        for (int X = 0; X < O.Width; ++X)
            for (int C = 0; C < O.Components; ++C) Row[static_cast<size_t>(X) * O.Components + C] = Sample(X, Y, C);
        JSAMPROW Rows[1] = {Row.data()};
        jpeg_write_scanlines(&Info, Rows, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    // jpeg_destroy_compress leaves the output buffer alone, so the bytes are copied and the buffer
    // then goes back through free, the counterpart of libjpeg's malloc.
    TBytes Bytes(Out, Out + OutSize);
    std::free(Out);
    return Bytes;
}

// ---------------------------------------------------------------------------------------------
// PNG

struct TPngOptions {
    int Width = 8, Height = 8;
    int ColourType = PNG_COLOR_TYPE_RGB;
    // Has to be a depth PNG allows for the colour type: at most 8 for a palette, 8 or 16 for RGB
    // and for the types with alpha.
    int BitDepth = 8;
    bool Interlaced = false;
    bool Transparency = false;   // tRNS: alpha per palette entry, or a grey / RGB key
};

// libpng hands over the file piece by piece. The io pointer is the vector EncodePng registered
// with png_set_write_fn, so the pieces collect there in file order.
void PngWriteData(png_structp Png, png_bytep Data, png_size_t Length) {
    auto* Out = static_cast<TBytes*>(png_get_io_ptr(Png));
    Out->insert(Out->end(), Data, Data + Length);
}
// Does nothing, yet has to be passed: for a null flush function libpng falls back to its own,
// which would treat the vector's address as a FILE pointer.
void PngFlush(png_structp) {}

TBytes EncodePng(const TPngOptions& O) {
    TBytes Out;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    // libpng reports a fatal error by jumping back here, so the landing place is set before the
    // header, the palette and the rows are handed over.
    if (setjmp(png_jmpbuf(Png))) {
        std::fprintf(stderr, "PNG encoding failed\n");
        std::exit(1);
    }
    png_set_write_fn(Png, &Out, PngWriteData, PngFlush);
    png_set_IHDR(Png, Info, O.Width, O.Height, O.BitDepth, O.ColourType,
                 O.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Used only for palettes: 4 bits give 16 entries, and entry 1 gets the colour (37, 138, 239)
    // from Sample.
    const int Entries = 1 << O.BitDepth;
    if (O.ColourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> Palette(Entries);
        for (int I = 0; I < Entries; ++I)
            Palette[I] = {Sample(I, 0, 0), Sample(I, 0, 1), Sample(I, 0, 2)};
        png_set_PLTE(Png, Info, Palette.data(), Entries);
    }
    if (O.Transparency) {
        if (O.ColourType == PNG_COLOR_TYPE_PALETTE) {
            std::vector<png_byte> Alpha(Entries);
            // Spreads alpha evenly from clear to opaque: with 16 entries the step is 17, so entry
            // 0 gets 0, entry 1 gets 17 and entry 15 gets 255.
            for (int I = 0; I < Entries; ++I) Alpha[I] = static_cast<png_byte>(I * 255 / (Entries - 1));
            png_set_tRNS(Png, Info, Alpha.data(), Entries, nullptr);
        } else {
            // In a grey image the zero key makes samples of value 0 transparent, such as pixel (0,
            // 0), where Sample is 0.
            png_color_16 Key{};
            Key.gray = Key.red = Key.green = Key.blue = 0;
            png_set_tRNS(Png, Info, nullptr, 0, &Key);
        }
    }
    // Writes the chunks that precede the image data, so the palette and tRNS must be set by now.
    // The two transforms below come after it because they act on the bit depth it records.
    png_write_info(Png, Info);
    // Lets the rows hold one sample per byte at depths below 8; libpng packs them into 1, 2 or 4
    // bits as it writes.
    png_set_packing(Png);
    // PNG stores 16-bit samples high byte first, while the loop below writes the low byte first.
    // Other depths are not affected.
    png_set_swap(Png);
    // Grey and palette images keep this one channel.
    int Channels = 1;
    switch (O.ColourType) {
    case PNG_COLOR_TYPE_RGB: Channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: Channels = 4; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: Channels = 2; break;
    default: break;
    }
    const int SampleBytes = O.BitDepth == 16 ? 2 : 1;
    const int Max = (1 << O.BitDepth) - 1;
    std::vector<png_byte> Image(static_cast<size_t>(O.Width) * O.Height * Channels * SampleBytes);
    std::vector<png_bytep> Rows(O.Height);
    for (int Y = 0; Y < O.Height; ++Y) {
        png_bytep Row = Image.data() + static_cast<size_t>(Y) * O.Width * Channels * SampleBytes;
        Rows[Y] = Row;
        for (int X = 0; X < O.Width; ++X)
            for (int C = 0; C < Channels; ++C) {
                // Cuts the pattern to the bit depth. Sample 37 (0x25) becomes 0x2525 at 16 bits,
                // stays 0x25 at 8, and leaves 5 at 4 bits and 1 at 1 bit. A palette index thus
                // stays below Entries.
                const unsigned V = (Sample(X, Y, C) * 257u) % (static_cast<unsigned>(Max) + 1);
                png_bytep P = Row + (static_cast<size_t>(X) * Channels + C) * SampleBytes;
                P[0] = static_cast<png_byte>(V);
                if (SampleBytes == 2) P[1] = static_cast<png_byte>(V >> 8);
            }
    }
    // Takes the whole image at once, so that libpng can go over the rows several times for the
    // Adam7 passes.
    png_write_image(Png, Rows.data());
    png_write_end(Png, nullptr);
    png_destroy_write_struct(&Png, &Info);
    return Out;
}

// ---------------------------------------------------------------------------------------------
// Structured inputs, little-endian in reading order.

struct TWriter {
    // Grows by whole bytes: U8 keeps the low 8 bits of its argument, which lets U16 pass V
    // unmasked. U16(616), or 0x0268, appends 0x68 and then 0x02. F32 keeps the exact bit pattern,
    // NaNs and signed zeros included.
    TBytes Bytes;
    TWriter& U8(unsigned V) { Bytes.push_back(static_cast<uint8_t>(V)); return *this; }
    TWriter& U16(unsigned V) { return U8(V).U8(V >> 8); }
    TWriter& U32(uint32_t V) { return U16(V & 0xFFFF).U16(V >> 16); }
    TWriter& F32(float V) { return U32(std::bit_cast<uint32_t>(V)); }
};

// Pixel-accessor inputs.
namespace qp {
enum : unsigned { Write = 0, Read = 3, Resize = 4, Format = 5, TopDown = 6, Palette = 7, Fill = 8, Attach = 9 };
enum : unsigned { FlagTopDown = 1, FlagRaw = 2, FlagTrack = 4, FlagTable = 8 };
// Mask selectors: 0 none, 1 0x7C00, 2 0x03E0, 3 0x001F, 4 0xF800, 5 0x07E0, 6 0xFF0000, 7 0xFF00, 8 0xFF.
TWriter& Custom(TWriter& W, unsigned CountIndex, unsigned Compression, unsigned R, unsigned G, unsigned B) {
    // The leading 9 stands where a plain format number such as 7 would, at the start of an input
    // or after a Format operation, and the five bytes after it describe the section.
    return W.U8(9).U8(CountIndex).U8(Compression).U8(R).U8(G).U8(B);
}
TWriter& Header(TWriter& W, unsigned Width, unsigned Height, unsigned Flags) {
    return W.U8(Width).U8(Height).U8(Flags);
}
// Appends six writes, each followed by a read, 84 bytes in all. The remainders keep the
// coordinates inside the bitmap: at 10 by 4, round 1 writes (7, 1) and reads (3, 1). Width and
// Height must not be 0 and should be the size the operations before have left.
TWriter& Pixels(TWriter& W, unsigned Width, unsigned Height, uint32_t Seed) {
    for (unsigned I = 0; I < 6; ++I) {
        // The product wraps at 32 bits; as the multiplier is odd, the six colours of one call all
        // differ.
        const uint32_t C = (Seed + I) * 0x9E3779B1u;
        W.U8(Write).U16(I * 7 % Width).U16(I * 5 % Height).U32(C);
        W.U8(Read).U16(I * 3 % Width).U16(I % Height);
    }
    return W;
}
} // namespace qp

std::vector<TBytes> QuickPixelsSeeds() {
    using namespace qp;
    std::vector<TBytes> Seeds;
    {   // 32 bits, bottom-up
        TWriter W;
        // The format byte is appended while the arguments are evaluated, so it lands before the
        // width, height and flags.
        Header(W.U8(7), 10, 4, 0);
        Pixels(W, 10, 4, 1);
        Seeds.push_back(W.Bytes);
    }
    {   // 1 bit, raw indexes, two-entry table, top-down
        TWriter W;
        Header(W.U8(1), 9, 3, FlagTopDown | FlagRaw | FlagTable);
        // The table follows the header directly: a count of 2, then that many colours. A count
        // that disagreed with the colours would shift the meaning of the bytes after it.
        W.U16(2).U32(0).U32(0xFFFFFF);
        Pixels(W, 9, 3, 2);
        Seeds.push_back(W.Bytes);
    }
    {   // 4 bits in colour mode, tracked through a resize, a format change and a row-order change
        TWriter W;
        Header(W.U8(2), 5, 3, FlagTrack);
        Pixels(W, 5, 3, 3);
        W.U8(Resize).U8(2).U8(7).U8(6);
        // Uses the new size, 7 by 6, instead of the header's 5 by 3, so that the coordinates also
        // reach the added rows and columns.
        Pixels(W, 7, 6, 4);
        W.U8(Format).U8(3);   // 8 bits
        Pixels(W, 7, 6, 5);
        W.U8(TopDown).U8(1);
        W.U8(Palette).U8(1).U8(3).U16(2).U32(0x01302010).U32(0x00FF00FF);
        Pixels(W, 7, 6, 6);
        Seeds.push_back(W.Bytes);
    }
    {   // custom 16-bit 5-6-5 and 5-5-5 sections, then custom 32 bits, tracked
        TWriter W;
        Custom(W, 3, 1, 4, 5, 3);
        Header(W, 6, 2, FlagTrack);
        Pixels(W, 6, 2, 7);
        W.U8(Format);
        Custom(W, 3, 1, 1, 2, 3);
        Pixels(W, 6, 2, 8);
        W.U8(Format);
        Custom(W, 5, 1, 6, 7, 8);
        Pixels(W, 6, 2, 9);
        // 9 is more than either side of the 6 by 2 bitmap, and 0xFFFF is the 16-bit pattern of -1.
        W.U8(Fill).U16(0xFFFF).U16(0).U16(3).U16(9).U32(0x123456);
        Pixels(W, 6, 2, 10);
        Seeds.push_back(W.Bytes);
    }
    {   // 24, 15 and 16 bits with re-attaches; an unsupported section; a one-row bitmap
        TWriter W;
        Header(W.U8(6), 7, 3, 0);
        Pixels(W, 7, 3, 11);
        W.U8(Format).U8(4).U8(Attach).U8(0);
        Pixels(W, 7, 3, 12);
        W.U8(Format).U8(5);
        Pixels(W, 7, 3, 13);
        W.U8(Format);
        // Selector 0 three times: a section without any colour masks. The next line goes on with
        // the plain format 7.
        Custom(W, 3, 1, 0, 0, 0);
        W.U8(Format).U8(7).U8(Resize).U8(1).U8(1).U8(0);
        W.U8(Resize).U8(1).U8(2).U8(0).U8(Attach).U8(2);   // attach with TrackChanges
        Pixels(W, 7, 2, 14);
        Seeds.push_back(W.Bytes);
    }
    return Seeds;
}

// Rasterizer inputs.
namespace rs {
// Appends 64 bytes: three corners of three floats, the texture number, then three pairs of texture
// coordinates. A texture number of -1 travels as 0xFFFFFFFF.
TWriter& Triangle(TWriter& W, const float (&C)[9], int32_t Tex, const float (&T)[6]) {
    for (float V : C) W.F32(V);
    W.U32(static_cast<uint32_t>(Tex));
    for (float V : T) W.F32(V);
    return W;
}
} // namespace rs

std::vector<TBytes> RasterSeeds() {
    using rs::Triangle;
    std::vector<TBytes> Seeds;
    {   // the demo's camera at tick 0 and projection; two triangles facing the eye
        TWriter W;
        // The mode byte holds the camera kind in bits 0-1 and the projection kind in bits 2-3,
        // here 2 and 2, making 10. The next byte is one less than the number of triangles: 1 for
        // two here, 2 for three in the next seed.
        W.U8(2 | (2 << 2)).U8(1).U32(0);
        Triangle(W, {2.5f, 1.5f, -1.5f, 2.5f, 1.5f, 1.5f, 2.5f, 3.5f, 0.0f}, 0, {0, 1, 1, 1, 0.5f, 0});
        Triangle(W, {2.0f, 2.0f, -2.0f, 2.0f, 4.0f, 1.0f, 3.0f, 1.0f, 1.0f}, 1, {0, 0, 1, 0, 1, 1});
        Seeds.push_back(W.Bytes);
    }
    {   // LookAt and Perspective; overlapping triangles, one naming no texture
        TWriter W;
        W.U8(0).U8(2);
        // Eye, centre and up vector. From (0, 0, 8) towards the origin, the corners below lie 7 to
        // 8.5 ahead, well between the near plane at 1 and the far plane at 1000.
        for (float V : {0.0f, 0.0f, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) W.F32(V);
        for (float V : {45.0f, 16.0f / 12.0f, 1.0f, 1000.0f}) W.F32(V);
        Triangle(W, {-1, -1, 0, 1, -1, 0, 0, 1, 0}, 0, {0, 1, 1, 1, 0.5f, 0});
        Triangle(W, {-1, 1, -0.5f, 1, 1, 0.5f, 0, -1, 0}, 7, {0, 0, 1, 0, 0.5f, 1});
        Triangle(W, {-0.5f, -0.5f, 1, 0.5f, -0.5f, 1, 0, 0.5f, 1}, -1, {2, -1, 0, 0, 1, 1});
        Seeds.push_back(W.Bytes);
    }
    {   // raw matrices and viewport; a corner that is not a number and one at infinity
        TWriter W;
        W.U8(1 | (1 << 2) | 16).U8(1);
        for (float V : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f}) W.F32(V);
        // Stored column by column, as OpenGL does. Corner (-4, -4, -8) gets w = 8, x = -7.2 / 8 =
        // -0.9, y = -9.6 / 8 = -1.2 and depth 6 / 8 = 0.75, so the first triangle reaches past the
        // bottom edge.
        for (float V : {1.8f, 0.f, 0.f, 0.f, 0.f, 2.4f, 0.f, 0.f, 0.f, 0.f, -1.f, -1.f, 0.f, 0.f, -2.f, 0.f}) W.F32(V);
        for (float V : {-3.0f, 2.0f, 20.0f, 14.0f}) W.F32(V);
        Triangle(W, {-4, -4, -8, 4, -4, -8, 0, 4, -8}, 1, {0, 0, 1, 0, 0, 1});
        Triangle(W, {__builtin_nanf(""), 0, -8, __builtin_inff(), 1, -8, 0, 1, -8}, 0, {0, 0, 1, 0, 0, 1});
        Seeds.push_back(W.Bytes);
    }
    // The three again over 24-, 16- and 8-bit textures (mode bits 5-6).
    for (uint8_t Depth = 1; Depth <= 3; ++Depth) {
        TBytes Copy = Seeds[Depth - 1];
        // Works by OR because the three mode bytes, 10, 0 and 21, leave bits 5-6 clear; they
        // become 42, 64 and 117.
        Copy[0] = static_cast<uint8_t>(Copy[0] | Depth << 5);
        Seeds.push_back(Copy);
    }
    return Seeds;
}


// fuzz-projection: the demo's camera and projection with the demo's corners; a LookAt camera
// with raw vertices of every kind; a translation over fractions, which tie often; raw
// matrices and viewport.
std::vector<TBytes> ProjectionSeeds() {
    std::vector<TBytes> Seeds;
    {
        TWriter W;
        W.U8(2 | (2 << 2)).U16(616).U16(540).U32(52000);
        for (float V : {2.5f, 1.5f, -1.5f, 2.5f, 1.5f, 1.5f, 0.0f, 0.0f, 0.0f, 5.0f, 5.0f, -25.0f}) W.F32(V);
        Seeds.push_back(W.Bytes);
    }
    {
        TWriter W;
        W.U8(0).U16(1920).U16(1080);
        for (float V : {3.0f, 2.0f, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}) W.F32(V);
        for (float V : {45.0f, 16.0f / 9.0f, 1.0f, 1000.0f}) W.F32(V);
        // Includes both zeros, the smallest subnormal (1e-45f rounds to it) and 3e38f, which
        // overflows a float once it is doubled.
        for (float V : {0.0f, -0.0f, 1e-45f, 3e38f, __builtin_inff(), __builtin_nanf(""), -1.5f, 1e-20f, 7.0f}) W.F32(V);
        Seeds.push_back(W.Bytes);
    }
    {
        TWriter W;
        // The 32 marks 16-bit fractions in place of floats; in the rasterizer's mode byte the same
        // bit belongs to the texture depth.
        W.U8(3 | (2 << 2) | 32).U16(301).U16(163);
        for (int16_t V : {-640, 640, 0, 1, 255, -513, 1000, -1000, 3}) W.U16(static_cast<uint16_t>(V));
        Seeds.push_back(W.Bytes);
    }
    {
        TWriter W;
        W.U8(1 | (1 << 2) | 16).U16(1919).U16(1079);
        // The viewport comes before the matrices here, whereas the rasterizer's raw seed has it
        // after them.
        for (float V : {0.5f, 0.25f, 1920.0f, 1080.0f}) W.F32(V);
        // Column by column, with the translation last. The 0.1 keeps it from being a pure
        // rotation, as the first two columns are not perpendicular.
        for (float V : {0.8f, 0.1f, -0.6f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.6f, 0.f, 0.8f, 0.f, -2.5f, -2.5f, -10.f, 1.f}) W.F32(V);
        for (float V : {1.8f, 0.f, 0.f, 0.f, 0.f, 2.4f, 0.f, 0.f, 0.f, 0.f, -1.f, -1.f, 0.f, 0.f, -2.f, 0.f}) W.F32(V);
        for (float V : {1.0f, 2.0f, 3.0f, -4.0f, 0.5f, 0.0f}) W.F32(V);
        Seeds.push_back(W.Bytes);
    }
    return Seeds;
}

} // namespace

int main(int Argc, char** Argv) {
    std::optional<std::string> Out;
    engine::cli::TCommandLine Command("fuzz-make-seeds",
                                      "Usage: fuzz-make-seeds --out DIR\n"
                                      "Writes the fuzz targets' seed corpora into DIR/<target>/ (made if missing).\n"
                                      "\n"
                                      "  --out DIR        the corpus folder (fuzz/corpus in the repository)\n"
                                      "  --help           this text\n"
                                      "  --version        the program's name and version\n");
    Command.Option("--out", Out);
    Command.Parse(Argc, Argv);
    // Out stays empty unless --out was given, and it is dereferenced just below, so this code
    // counts on Refuse not returning.
    if (!Out) Command.Refuse("--out DIR is required");
    const fs::path Root = *Out;

    const fs::path Jpeg = Root / "fuzz-picture-jpeg";
    Save(Jpeg / "baseline.jpg", EncodeJpeg({}));
    Save(Jpeg / "progressive.jpg", EncodeJpeg({.Progressive = true}));
    Save(Jpeg / "grey.jpg", EncodeJpeg({.Space = JCS_GRAYSCALE, .Components = 1}));
    Save(Jpeg / "cmyk.jpg", EncodeJpeg({.Space = JCS_CMYK, .Components = 4}));
    // Without chroma subsampling an MCU is 8 by 8, so 16 by 8 pixels make two MCUs with a restart
    // marker between them. With 2x2 luma the image would be a single MCU and contain no marker.
    Save(Jpeg / "restart.jpg", EncodeJpeg({.Width = 16, .RestartInterval = 1, .FullChroma = true}));
    Save(Jpeg / "arithmetic.jpg", EncodeJpeg({.Width = 9, .Height = 7, .Arithmetic = true}));

    const fs::path Png = Root / "fuzz-picture-png";
    Save(Png / "palette-alpha.png", EncodePng({.ColourType = PNG_COLOR_TYPE_PALETTE, .BitDepth = 4, .Transparency = true}));
    Save(Png / "rgb16.png", EncodePng({.BitDepth = 16}));
    Save(Png / "grey-alpha.png", EncodePng({.ColourType = PNG_COLOR_TYPE_GRAY_ALPHA}));
    // Nine 1-bit pixels need two bytes per row, the second of which uses only one bit.
    Save(Png / "grey1-key.png", EncodePng({.Width = 9, .Height = 3, .ColourType = PNG_COLOR_TYPE_GRAY, .BitDepth = 1, .Transparency = true}));
    Save(Png / "rgba-interlaced.png", EncodePng({.ColourType = PNG_COLOR_TYPE_RGB_ALPHA, .Interlaced = true}));
    Save(Png / "rgb-key.png", EncodePng({.Width = 5, .Height = 6, .Transparency = true}));

    const std::vector<TBytes> Quick = QuickPixelsSeeds();
    // Files are named by position, starting from seed-1, so inserting a seed in the middle renames
    // those after it.
    for (size_t I = 0; I < Quick.size(); ++I)
        Save(Root / "fuzz-quickpixels" / ("seed-" + std::to_string(I + 1)), Quick[I]);
    const std::vector<TBytes> Raster = RasterSeeds();
    for (size_t I = 0; I < Raster.size(); ++I)
        Save(Root / "fuzz-raster" / ("seed-" + std::to_string(I + 1)), Raster[I]);
    const std::vector<TBytes> Projection = ProjectionSeeds();
    for (size_t I = 0; I < Projection.size(); ++I)
        Save(Root / "fuzz-projection" / ("seed-" + std::to_string(I + 1)), Projection[I]);
    return 0;
}

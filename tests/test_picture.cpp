// The picture loader: JPEG and PNG decoding, and its refusal of bad names, files and data.
// Every file is made by the test itself in a fresh temporary folder.
#include "platform/picture.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace engine {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

// Whether taking a file's read permission away keeps this user from reading it: not for the
// superuser, and not on Windows, where such permissions do not exist.
bool PermissionsApply() {
#ifdef _WIN32
    return false;
#else
    return geteuid() != 0;
#endif
}

// Red sits in the lowest byte and alpha in the highest, so Pack(255, 0, 0) is 0xFF0000FF. Nothing
// masks the arguments, so each must be at most 255 or it spills into the next channel. Alpha
// defaults to opaque, which is what pictures without transparency are expected to give.
constexpr uint32_t Pack(uint32_t R, uint32_t G, uint32_t B, uint32_t A = 255) {
    return R | (G << 8) | (B << 16) | (A << 24);
}

// Undoes Pack one byte at a time: index 0 is red, 1 green, 2 blue and 3 alpha.
uint32_t Channel(uint32_t Pixel, int Index) { return (Pixel >> (8 * Index)) & 0xFF; }

// Pixel within Tolerance of Expected in every channel (alpha included).
::testing::AssertionResult Near(uint32_t Pixel, uint32_t Expected, int Tolerance) {
    for (int C = 0; C < 4; ++C) {
        // Both channels become int before the subtraction, because an unsigned difference such as
        // 10 - 12 would wrap to a huge value instead of -2.
        if (std::abs(int(Channel(Pixel, C)) - int(Channel(Expected, C))) > Tolerance) {
            char Text[96];
            std::snprintf(Text, sizeof Text, "pixel 0x%08X, expected 0x%08X within %d", Pixel,
                          Expected, Tolerance);
            return ::testing::AssertionFailure() << Text;
        }
    }
    return ::testing::AssertionSuccess();
}

// Pixels are stored row by row, top row first. The index is widened to size_t before multiplying,
// and at() throws on a position past the end rather than reading stray memory.
uint32_t PixelAt(const TPicture& P, int X, int Y) { return P.Pixels.at(size_t(Y) * P.Width + X); }

// Scrambles a number into well-spread bits by shifts and wrapping multiplications. It depends on
// nothing but its argument, so the noise built from it is the same on every run.
uint32_t Hash(uint32_t X) {
    X ^= X >> 16;
    X *= 0x7FEB352Du;
    X ^= X >> 15;
    X *= 0x846CA68Bu;
    return X ^ (X >> 16);
}

// ---------------------------------------------------------------------------------------------
// Fixture files

struct TJpegFixture {
    // Tests that leave the size alone rely on 16 x 16 when they expect 256 pixels.
    int Width = 16, Height = 16;
    J_COLOR_SPACE Input = JCS_RGB;
    std::optional<J_COLOR_SPACE> Stored;   // colour space in the file; libjpeg's default otherwise
    // When unset, the choice made by libjpeg for the stored colour space stands.
    std::optional<bool> AdobeMarker;
    bool Progressive = false;
    std::vector<jpeg_scan_info> Scans;      // an explicit scan script
    int Quality = 95;
    // Writes the samples of pixel (X, Y), one per input component.
    std::function<void(int X, int Y, JSAMPLE* Samples)> Sample;
};

// Compresses the fixture in memory and returns the finished file. Sample must be set, since
// calling an empty std::function throws. libjpeg's standard error handler ends the process on a
// fatal error, so an impossible fixture stops the whole test program instead of failing one test.
TBytes EncodeJpeg(const TJpegFixture& Fixture) {
    jpeg_compress_struct Info;
    jpeg_error_mgr Error;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    Info.err = jpeg_std_error(&Error);
    jpeg_create_compress(&Info);
    unsigned char* Buffer = nullptr;
    unsigned long Size = 0;
    // A null buffer with size 0 makes libjpeg allocate the output itself and enlarge it as needed.
    // Buffer and Size are dependable once jpeg_finish_compress has run.
    jpeg_mem_dest(&Info, &Buffer, &Size);
    Info.image_width = Fixture.Width;
    Info.image_height = Fixture.Height;
    Info.input_components = Fixture.Input == JCS_GRAYSCALE ? 1 : Fixture.Input == JCS_CMYK ? 4 : 3;
    Info.in_color_space = Fixture.Input;
    // Reads the input colour space, so that must be set first, and fills in the other parameters,
    // so every override has to follow it.
    jpeg_set_defaults(&Info);
    if (Fixture.Stored) jpeg_set_colorspace(&Info, *Fixture.Stored);
    // Must come after jpeg_set_colorspace, which sets this flag itself according to the colour
    // space and would undo the override.
    if (Fixture.AdobeMarker) Info.write_Adobe_marker = *Fixture.AdobeMarker;
    jpeg_set_quality(&Info, Fixture.Quality, TRUE);
    if (Fixture.Progressive) jpeg_simple_progression(&Info);
    // An explicit script replaces one made by jpeg_simple_progression. libjpeg keeps the pointer,
    // so the fixture's vector must stay alive until compression is finished.
    if (!Fixture.Scans.empty()) {
        Info.scan_info = Fixture.Scans.data();
        Info.num_scans = static_cast<int>(Fixture.Scans.size());
    }
    jpeg_start_compress(&Info, TRUE);
    std::vector<JSAMPLE> Row(size_t(Fixture.Width) * Info.input_components);
    // jpeg_write_scanlines advances next_scanline, which is what moves this loop on to the next
    // row.
    while (Info.next_scanline < Info.image_height) {
        for (int X = 0; X < Fixture.Width; ++X)
            Fixture.Sample(X, int(Info.next_scanline), &Row[size_t(X) * Info.input_components]);
        JSAMPROW Rows[] = {Row.data()};
        jpeg_write_scanlines(&Info, Rows, 1);
    }
    jpeg_finish_compress(&Info);
    // The bytes are copied out before the buffer is freed. It came from libjpeg's malloc and
    // jpeg_destroy_compress does not release it, so it needs its own free.
    TBytes Bytes(Buffer, Buffer + Size);
    std::free(Buffer);
    jpeg_destroy_compress(&Info);
    return Bytes;
}

// A flat RGB JPEG.
TBytes FlatJpeg(int Width, int Height, std::array<uint8_t, 3> Rgb, bool Progressive = false) {
    // Quality stays at the default of 95. The colour is still subject to rounding in the
    // conversion to YCbCr and back, so callers compare with a small tolerance.
    TJpegFixture Fixture;
    Fixture.Width = Width;
    Fixture.Height = Height;
    Fixture.Progressive = Progressive;
    Fixture.Sample = [Rgb](int, int, JSAMPLE* S) { S[0] = Rgb[0]; S[1] = Rgb[1]; S[2] = Rgb[2]; };
    return EncodeJpeg(Fixture);
}

// An RGB JPEG of noise, whose scan data makes up most of the file.
TBytes NoisyJpeg() {
    TJpegFixture Fixture;
    Fixture.Width = Fixture.Height = 64;
    Fixture.Sample = [](int X, int Y, JSAMPLE* S) {
        // Y * 64 + X gives every pixel its own number from 0 to 4095, and the three low bytes of
        // its hash become red, green and blue. Noise compresses badly, so the middle of the file
        // lies in scan data, which the truncation case depends on.
        const uint32_t H = Hash(uint32_t(Y * 64 + X));
        S[0] = JSAMPLE(H), S[1] = JSAMPLE(H >> 8), S[2] = JSAMPLE(H >> 16);
    };
    return EncodeJpeg(Fixture);
}

// Offset of the first marker segment of type Marker (the 0xFF byte), or npos.
size_t FindSegment(const TBytes& J, uint8_t Marker) {
    // Skips the two bytes of the start-of-image marker, which has no length field.
    size_t At = 2;
    // Four bytes are needed here: two for the marker and two for the length read below.
    while (At + 4 <= J.size() && J[At] == 0xFF) {
        // This test comes before the one for 0xDA so that the start of the scan can itself be
        // looked up. Callers add offsets to the result without checking for npos, so they must ask
        // for a segment the file has.
        if (J[At + 1] == Marker) return At;
        if (J[At + 1] == 0xDA) break;   // scan data follows; no more segments to walk
        // The length field is big-endian and counts its own two bytes but not the marker. A
        // segment at offset 2 with length 16 therefore puts the next one at 2 + 2 + 16 = 20.
        At += 2 + (size_t(J[At + 2]) << 8 | J[At + 3]);
    }
    return std::string::npos;
}

// A greyscale progressive scan script of exactly Count scans (64 to 704): the DC coefficient
// and each AC coefficient get a first scan and up to ten refinement scans.
std::vector<jpeg_scan_info> ScanScript(int Count) {
    // Holds the number of refinement scans for each coefficient, which is also the number of low
    // bits its first scan leaves out.
    std::array<int, 64> Refinements{};
    // The 64 first scans are needed in any case, and the rest is dealt out ten at a time from
    // coefficient 0 on. For Count 500 the rest is 436: coefficients 0 to 42 take 10 each, number
    // 43 takes 6 and the others none. At 704 every coefficient has 10.
    int Extra = Count - 64;
    for (int& R : Refinements) {
        R = std::min(Extra, 10);
        Extra -= R;
    }
    std::vector<jpeg_scan_info> Scans;
    for (int K = 0; K < 64; ++K) {
        const int Al = Refinements[K];
        // The first scan of coefficient K sends all but its Al lowest bits. K starts at 0 because
        // the DC coefficient must be sent before any AC coefficient of the same component.
        Scans.push_back({1, {0, 0, 0, 0}, K, K, 0, Al});
        // Each refinement adds one bit, and its Ah must equal the Al of the scan before, or
        // libjpeg rejects the script. With Al 2 the scans run (0, 2), (2, 1), (1, 0), which ends
        // at full precision.
        for (int Ah = Al; Ah > 0; --Ah) Scans.push_back({1, {0, 0, 0, 0}, K, K, Ah, Ah - 1});
    }
    return Scans;
}

// FormatsBecomeRgba fills this struct by position, so the order of the fields matters. A new field
// anywhere but at the end would shift the values in those tables.
struct TPngFixture {
    int Width = 2, Height = 2, ColourType = PNG_COLOR_TYPE_RGB, BitDepth = 8;
    bool Interlaced = false;
    std::vector<png_color> Palette;
    std::vector<uint8_t> PaletteAlpha;             // tRNS of a palette picture
    std::optional<png_color_16> TransparentKey;    // tRNS of a grey or RGB picture
    std::vector<TBytes> Rows;                      // row bytes as stored (16-bit big-endian)
};

// Writes the fixture as a complete PNG in memory. Rows must hold Height entries, each with the
// full number of bytes for its width, colour type and bit depth, because libpng reads that much
// without knowing the vectors' sizes.
TBytes EncodePng(const TPngFixture& Fixture) {
    TBytes Bytes;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    png_set_write_fn(
        Png, &Bytes,
        [](png_structp P, png_bytep Data, png_size_t Length) {
            // The pointer is the address of Bytes handed to png_set_write_fn. libpng delivers the
            // file in pieces, so each call appends. The flush callback is empty because a vector
            // has nothing to flush.
            auto* Out = static_cast<TBytes*>(png_get_io_ptr(P));
            Out->insert(Out->end(), Data, Data + Length);
        },
        [](png_structp) {});
    png_set_IHDR(Png, Info, Fixture.Width, Fixture.Height, Fixture.BitDepth, Fixture.ColourType,
                 Fixture.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!Fixture.Palette.empty()) png_set_PLTE(Png, Info, Fixture.Palette.data(), int(Fixture.Palette.size()));
    if (!Fixture.PaletteAlpha.empty())
        png_set_tRNS(Png, Info, Fixture.PaletteAlpha.data(), int(Fixture.PaletteAlpha.size()), nullptr);
    if (Fixture.TransparentKey) png_set_tRNS(Png, Info, nullptr, 0, &*Fixture.TransparentKey);
    // Writes the header and the chunks set so far, so the palette and transparency have to be set
    // before this call to land ahead of the image data.
    png_write_info(Png, Info);
    std::vector<png_bytep> Rows;
    // The cast is there because libpng's row pointers are not const; writing an image just reads
    // the rows.
    for (const TBytes& R : Fixture.Rows) Rows.push_back(const_cast<png_bytep>(R.data()));
    // Takes whole rows even for an interlaced picture and splits them into the Adam7 passes
    // itself.
    png_write_image(Png, Rows.data());
    png_write_end(Png, nullptr);
    png_destroy_write_struct(&Png, &Info);
    return Bytes;
}

// The bitwise form of the CRC-32 that PNG uses; the text "123456789" gives 0xCBF43926.
uint32_t Crc32(const uint8_t* Data, size_t Length) {
    uint32_t Crc = 0xFFFFFFFFu;
    for (size_t I = 0; I < Length; ++I) {
        Crc ^= Data[I];
        // 0u - (Crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied exactly when a one is shifted out.
        for (int B = 0; B < 8; ++B) Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1)));
    }
    return ~Crc;
}

// Overwrites four existing bytes, so At + 3 must lie inside the vector. 20000, which is 0x4E20,
// becomes 00 00 4E 20.
void PutBigEndian32(TBytes& Bytes, size_t At, uint32_t V) {
    for (int I = 0; I < 4; ++I) Bytes[At + I] = uint8_t(V >> (24 - 8 * I));
}

// A valid PNG with the size in its header replaced; the header's checksum is kept right.
TBytes PngClaimingSize(uint32_t Width, uint32_t Height) {
    TPngFixture Fixture;
    // Two black rows of two RGB pixels, six bytes each. The image data stays that of a 2 x 2
    // picture whatever the header claims, so PngClaimingSize(2, 2) is a fully consistent file.
    Fixture.Rows = {TBytes(6, 0), TBytes(6, 0)};
    TBytes Bytes = EncodePng(Fixture);
    PutBigEndian32(Bytes, 16, Width);    // after the signature, length and "IHDR"
    PutBigEndian32(Bytes, 20, Height);
    // A PNG checksum covers the chunk type and data but not the length: 4 bytes of "IHDR" plus 13
    // of data, from offset 12 to 28, with the checksum stored right behind at 29. Without this the
    // decoder would stop at a checksum error before looking at the size.
    PutBigEndian32(Bytes, 29, Crc32(&Bytes[12], 17));
    return Bytes;
}

// Gives each test an empty folder of its own and removes it afterwards, also when an ASSERT ended
// the test early.
class PictureFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // googletest makes a new fixture object for every test, so the counter is static to keep
        // counting across them. The process id in the name keeps test programs running at the same
        // time apart.
        static int Counter = 0;
        Dir = fs::temp_directory_path() /
              ("engine-picture-" + std::to_string(getpid()) + "-" + std::to_string(++Counter));
        fs::create_directories(Dir);
    }
    void TearDown() override {
        std::error_code Ignored;
        // Gives back access to the file that BadNamesFilesAndData locks, so it does not hinder the
        // removal. In other tests the file is absent, and the error_code overload turns that into
        // an ignored result instead of an exception.
        fs::permissions(Dir / "locked.jpg", fs::perms::owner_all, Ignored);
        fs::remove_all(Dir, Ignored);
    }

    // Writes Bytes to Name in the test's folder and returns its path.
    std::string Put(const std::string& Name, const TBytes& Bytes) const {
        const fs::path Path = Dir / Name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned. Binary mode prevents newline translation on
        // Windows. An existing file is replaced, and any folder within Name must already exist.
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
        return Path.string();
    }

    fs::path Dir;
};

using PictureJpeg = PictureFixture;
using PicturePng = PictureFixture;
using PictureErrors = PictureFixture;

// ---------------------------------------------------------------------------------------------
// JPEG

TEST_F(PictureJpeg, FlatColourAtExactSize) {
    struct TCase {
        int Width, Height;
        bool Progressive;
    };
    // Single pixels and one-pixel strips, then 17 x 9, which fills its last blocks only in part in
    // both directions, so padding that leaked into the result would change the size or row layout.
    const TCase Cases[] = {{1, 1, false}, {300, 1, false}, {1, 300, false}, {17, 9, false},
                           {64, 48, true}};
    const std::array<uint8_t, 3> Rgb = {200, 120, 40};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Width << " x " << C.Height
                                        << (C.Progressive ? " progressive" : ""));
        const TPicture P = LoadPicture(Put("flat.jpg", FlatJpeg(C.Width, C.Height, Rgb, C.Progressive)));
        ASSERT_EQ(P.Width, C.Width);
        ASSERT_EQ(P.Height, C.Height);
        ASSERT_EQ(P.Pixels.size(), size_t(C.Width) * C.Height);
        for (size_t I = 0; I < P.Pixels.size(); ++I)
            ASSERT_TRUE(Near(P.Pixels[I], Pack(200, 120, 40), 3)) << "pixel " << I;
    }
}

// Red, green, blue and white quadrants come out in their places, top row first, whatever the
// case of the extension.
TEST_F(PictureJpeg, QuadrantsKeepPlaceAndChannels) {
    TJpegFixture Fixture;
    Fixture.Width = Fixture.Height = 32;
    Fixture.Sample = [](int X, int Y, JSAMPLE* S) {
        static constexpr JSAMPLE Colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        // Numbers the quadrants row by row: pixel (24, 8) gives 0 * 2 + 1 = 1, which is green.
        const JSAMPLE* C = Colours[(Y / 16) * 2 + X / 16];
        S[0] = C[0], S[1] = C[1], S[2] = C[2];
    };
    const TBytes Bytes = EncodeJpeg(Fixture);
    for (const char* Name : {"quad.jpg", "quad.JPEG", "quad.Jpg"}) {
        SCOPED_TRACE(Name);
        const TPicture P = LoadPicture(Put(Name, Bytes));
        ASSERT_EQ(P.Width, 32);
        ASSERT_EQ(P.Height, 32);
        // The samples are taken at the quadrant centres, away from the borders where compression
        // and reduced colour resolution blend neighbours. Sharp edges still disturb the values,
        // hence the wider tolerance of 12.
        EXPECT_TRUE(Near(PixelAt(P, 8, 8), Pack(255, 0, 0), 12));
        EXPECT_TRUE(Near(PixelAt(P, 24, 8), Pack(0, 255, 0), 12));
        EXPECT_TRUE(Near(PixelAt(P, 8, 24), Pack(0, 0, 255), 12));
        EXPECT_TRUE(Near(PixelAt(P, 24, 24), Pack(255, 255, 255), 12));
    }
}

TEST_F(PictureJpeg, GreyscaleBecomesGreyRgb) {
    TJpegFixture Fixture;
    Fixture.Width = 64;
    Fixture.Input = JCS_GRAYSCALE;
    // Four bands of 16 columns with the levels 0, 85, 170 and 255.
    Fixture.Sample = [](int X, int, JSAMPLE* S) { S[0] = JSAMPLE(85 * (X / 16)); };
    const TPicture P = LoadPicture(Put("grey.jpg", EncodeJpeg(Fixture)));
    ASSERT_EQ(P.Width, 64);
    ASSERT_EQ(P.Height, 16);
    for (int Band = 0; Band < 4; ++Band) {
        SCOPED_TRACE(testing::Message() << "band " << Band);
        const uint32_t Pixel = PixelAt(P, 16 * Band + 8, 8);
        EXPECT_TRUE(Near(Pixel, Pack(85 * Band, 85 * Band, 85 * Band), 2));
        // The level may be off by 2, but the three channels must agree exactly, or the grey would
        // carry a tint.
        EXPECT_EQ(Channel(Pixel, 0), Channel(Pixel, 1));
        EXPECT_EQ(Channel(Pixel, 0), Channel(Pixel, 2));
    }
}

// Left half pure red ink (M and Y full), right half M 128, Y 255, K 64, which is RGB
// (191, 95, 0). Files with an Adobe marker store the complement of the ink.
TEST_F(PictureJpeg, CmykAndYcckBecomeRgb) {
    struct TCase {
        const char* Label;
        J_COLOR_SPACE Stored;
        bool AdobeMarker;
    };
    // YCCK is tried just with the marker, since without one libjpeg takes four components to be
    // plain CMYK.
    const TCase Cases[] = {
        {"CMYK with Adobe marker", JCS_CMYK, true},
        {"CMYK without Adobe marker", JCS_CMYK, false},
        {"YCCK with Adobe marker", JCS_YCCK, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        TJpegFixture Fixture;
        Fixture.Width = 32;
        Fixture.Input = JCS_CMYK;
        Fixture.Stored = C.Stored;
        Fixture.AdobeMarker = C.AdobeMarker;
        // The finest quantisation keeps the error within the tolerance of 4 used below.
        Fixture.Quality = 100;
        Fixture.Sample = [&C](int X, int, JSAMPLE* S) {
            static constexpr JSAMPLE Ink[2][4] = {{0, 255, 255, 0}, {0, 128, 255, 64}};
            // With the marker, the red ink {0, 255, 255, 0} is written as {255, 0, 0, 255}, so the
            // same picture is expected from all three files.
            for (int I = 0; I < 4; ++I) S[I] = C.AdobeMarker ? 255 - Ink[X / 16][I] : Ink[X / 16][I];
        };
        const TPicture P = LoadPicture(Put("cmyk.jpg", EncodeJpeg(Fixture)));
        ASSERT_EQ(P.Width, 32);
        EXPECT_TRUE(Near(PixelAt(P, 8, 8), Pack(255, 0, 0), 4));
        // Black 64 leaves 255 - 64 = 191. Red has no cyan over it and stays 191, green is (255 -
        // 128) * 191 / 255 = 95, and full yellow takes blue to 0.
        EXPECT_TRUE(Near(PixelAt(P, 24, 8), Pack(191, 95, 0), 4));
    }
}

TEST_F(PictureJpeg, ScanLimitIsExact) {
    auto Progressive = [](int Scans) {
        TJpegFixture Fixture;
        Fixture.Input = JCS_GRAYSCALE;
        Fixture.Scans = ScanScript(Scans);
        Fixture.Sample = [](int, int, JSAMPLE* S) { S[0] = 100; };
        return EncodeJpeg(Fixture);
    };
    // A file with exactly the permitted number of scans must still load.
    const TPicture P = LoadPicture(Put("500.jpg", Progressive(MaxJpegScans)));
    ASSERT_EQ(P.Pixels.size(), 256u);
    EXPECT_TRUE(Near(P.Pixels[0], Pack(100, 100, 100), 2));

    // One scan over the limit, then the longest script that ScanScript can make.
    for (int Scans : {MaxJpegScans + 1, 704}) {
        SCOPED_TRACE(testing::Message() << Scans << " scans");
        try {
            LoadPicture(Put("many.jpg", Progressive(Scans)));
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& E) {
            // The message names the limit and not the number found, so it is the same for both
            // files.
            EXPECT_STREQ(E.what(), "JPEG has too many scans (more than 500)");
        }
    }
}

// Warnings that leave the pixels intact do not stop the load.
TEST_F(PictureJpeg, HarmlessWarningsAreIgnored) {
    const TBytes Valid = FlatJpeg(16, 16, {10, 200, 90});
    struct TCase {
        const char* Label;
        std::function<TBytes()> Make;
    };
    const TCase Cases[] = {
        {"unknown JFIF major version", [&] {
             TBytes J = Valid;
             // The offset is 2 bytes of marker, 2 of length and 5 of "JFIF\0", which makes 9.
             J[FindSegment(J, 0xE0) + 9] = 3;   // version byte after "JFIF\0"
             return J;
         }},
        {"stray bytes before a marker", [&] {
             TBytes J = Valid;
             const size_t Sof = FindSegment(J, 0xC0);
             // None of the three bytes is 0xFF, so the decoder cannot take them for a marker and
             // skips ahead to the frame header.
             J.insert(J.begin() + std::ptrdiff_t(Sof), {0x12, 0x34, 0x56});
             return J;
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        TPicture P;
        // A throw leaves P empty, which is why the pixel below is read only after its size has
        // been checked again.
        EXPECT_NO_THROW(P = LoadPicture(Put("warn.jpg", C.Make())));
        EXPECT_EQ(P.Pixels.size(), 256u);
        if (P.Pixels.size() == 256u) {
            EXPECT_TRUE(Near(P.Pixels[100], Pack(10, 200, 90), 3));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// PNG

TEST_F(PicturePng, FormatsBecomeRgba) {
    // Splits each 16-bit sample high byte first, as PNG stores it: 0x6420 becomes 0x64, 0x20.
    auto Be16 = [](std::initializer_list<int> Values) {
        TBytes Bytes;
        for (int V : Values) Bytes.push_back(uint8_t(V >> 8)), Bytes.push_back(uint8_t(V));
        return Bytes;
    };
    struct TCase {
        const char* Label;
        TPngFixture Fixture;
        std::vector<uint32_t> Expected;
    };
    // Details worth knowing in the table: palette entries beyond the end of tRNS stay opaque.
    // Samples under 8 bits are packed from the top bit down, so 0x1 << 6 | 0x2 << 4 is index 1,
    // then 2. A pixel matching the tRNS key keeps its colour but gets alpha 0. The 16-bit values
    // give the same result whether the low byte is dropped or the value is rounded: 0x6420 has the
    // high byte 100, and 0x6420 / 257 is 99.7.
    std::vector<TCase> Cases = {
        {"RGB 8", {2, 2, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {},
                   {{255, 0, 0, 0, 255, 0}, {0, 0, 255, 10, 20, 30}}},
         {Pack(255, 0, 0), Pack(0, 255, 0), Pack(0, 0, 255), Pack(10, 20, 30)}},
        {"RGBA 8", {2, 2, PNG_COLOR_TYPE_RGBA, 8, false, {}, {}, {},
                    {{255, 0, 0, 0, 0, 255, 0, 128}, {0, 0, 255, 255, 1, 2, 3, 4}}},
         {Pack(255, 0, 0, 0), Pack(0, 255, 0, 128), Pack(0, 0, 255, 255), Pack(1, 2, 3, 4)}},
        {"palette 8 with tRNS", {2, 2, PNG_COLOR_TYPE_PALETTE, 8, false,
                                 {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {0, 128}, {},
                                 {{0, 1}, {2, 1}}},
         {Pack(255, 0, 0, 0), Pack(0, 255, 0, 128), Pack(0, 0, 255), Pack(0, 255, 0, 128)}},
        {"palette 2-bit", {2, 2, PNG_COLOR_TYPE_PALETTE, 2, false,
                           {{1, 2, 3}, {40, 50, 60}, {70, 80, 90}, {200, 210, 220}}, {}, {},
                           {{0x1 << 6 | 0x2 << 4}, {0x3 << 6 | 0x0 << 4}}},
         {Pack(40, 50, 60), Pack(70, 80, 90), Pack(200, 210, 220), Pack(1, 2, 3)}},
        {"grey 8", {2, 2, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, {}, {{0, 77}, {200, 255}}},
         {Pack(0, 0, 0), Pack(77, 77, 77), Pack(200, 200, 200), Pack(255, 255, 255)}},
        {"grey 1-bit", {2, 2, PNG_COLOR_TYPE_GRAY, 1, false, {}, {}, {}, {{0x80}, {0x40}}},
         {Pack(255, 255, 255), Pack(0, 0, 0), Pack(0, 0, 0), Pack(255, 255, 255)}},
        {"grey 8 with tRNS key", {2, 2, PNG_COLOR_TYPE_GRAY, 8, false, {}, {},
                                  png_color_16{0, 0, 0, 0, 77}, {{0, 77}, {77, 255}}},
         {Pack(0, 0, 0), Pack(77, 77, 77, 0), Pack(77, 77, 77, 0), Pack(255, 255, 255)}},
        {"grey and alpha 8", {2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, {}, {},
                              {{10, 0, 20, 255}, {30, 100, 40, 200}}},
         {Pack(10, 10, 10, 0), Pack(20, 20, 20), Pack(30, 30, 30, 100), Pack(40, 40, 40, 200)}},
        // High and low bytes differ, so a decoder reading the wrong byte is caught.
        {"RGB 16", {2, 1, PNG_COLOR_TYPE_RGB, 16, false, {}, {}, {},
                    {Be16({0x6420, 0x3210, 0x0A05, 0xFFC0, 0x0000, 0x80FF})}},
         {Pack(100, 50, 10), Pack(255, 0, 128)}},
        {"RGBA 16", {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {}, {}, {},
                     {Be16({0x6420, 0x3210, 0x0A05, 0x8040})}},
         {Pack(100, 50, 10, 128)}},
        {"RGB 8 with tRNS key", {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {}, {},
                                 png_color_16{0, 10, 20, 30, 0}, {{10, 20, 30, 10, 20, 31}}},
         {Pack(10, 20, 30, 0), Pack(10, 20, 31)}},
    };
    // Interlaced: every pixel different, 5 x 3 so that all seven passes are partly filled.
    TCase Interlaced{"RGB 8 interlaced", {5, 3, PNG_COLOR_TYPE_RGB, 8, true, {}, {}, {}, {}}, {}};
    for (int Y = 0; Y < 3; ++Y) {
        TBytes Row;
        for (int X = 0; X < 5; ++X) {
            // The largest values are 160, 160 and 24, so none wraps in a byte. X stays below 10,
            // so X + 10 * Y alone already tells every pixel apart.
            Row.insert(Row.end(), {uint8_t(40 * X), uint8_t(80 * Y), uint8_t(X + 10 * Y)});
            Interlaced.Expected.push_back(Pack(40 * X, 80 * Y, X + 10 * Y));
        }
        Interlaced.Fixture.Rows.push_back(Row);
    }
    // Added after its rows are filled, because push_back stores a copy.
    Cases.push_back(Interlaced);

    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        const TPicture P = LoadPicture(Put("case.png", EncodePng(C.Fixture)));
        EXPECT_EQ(P.Width, C.Fixture.Width);
        EXPECT_EQ(P.Height, C.Fixture.Height);
        // Has to be fatal, since the loop below indexes both vectors up to the expected size.
        ASSERT_EQ(P.Pixels.size(), C.Expected.size());
        // PNG is lossless, so the tolerance is 0; Near is used for its hexadecimal failure text.
        for (size_t I = 0; I < C.Expected.size(); ++I)
            EXPECT_TRUE(Near(P.Pixels[I], C.Expected[I], 0)) << "pixel " << I;
    }
}

// ---------------------------------------------------------------------------------------------
// Errors

std::string JpegError(int Code) { return "JPEG error #" + std::to_string(Code); }

// Runs one table of failing loads, checking the exact exception type and full message of each. The
// folder and the plain and locked files are made first because several rows depend on them.
TEST_F(PictureErrors, BadNamesFilesAndData) {
    fs::create_directory(Dir / "folder.jpg");
    Put("plain.jpg", FlatJpeg(8, 8, {1, 2, 3}));
    Put("locked.jpg", FlatJpeg(8, 8, {1, 2, 3}));
    fs::permissions(Dir / "locked.jpg", fs::perms::none);

    const TBytes Noisy = NoisyJpeg();
    // Offset of the scan header, from which one case below finds the middle of the scan data.
    const size_t ScanStart = FindSegment(Noisy, 0xDA);
    const TBytes Small = FlatJpeg(16, 16, {50, 60, 70});
    // A loadable file that the damage cases start from. Cutting 20 bytes off its end removes the
    // 12-byte end chunk and the last 8 bytes of the chunk before it.
    const TBytes SmallPng = PngClaimingSize(2, 2);
    // The full name as the system writes it (on Windows with its own separators).
    const auto InDir = [&](const std::string& Name) { return (Dir / Name).lexically_normal().string(); };
#ifdef _WIN32
    const std::string NotAFolder = "No such file or directory";
#else
    const std::string NotAFolder = "Not a directory";
#endif
    // The limit is on the number of pixels and not on either side, so 200000000 x 1 is refused
    // too. The product needs more than 32 bits: 2147483647 squared is 1 modulo 2^32, which would
    // slip under the limit.
    const std::string TooLarge65500 =
        "Picture too large (65500 x 65500 pixels; the limit is 100000000 pixels)";

    struct TCase {
        const char* Label;
        std::string Name;            // relative to the test folder
        // An absent value writes no file, whereas TBytes{} writes an empty one; the zero-byte
        // cases depend on that difference.
        std::optional<TBytes> Content;   // written to Name first, when given
        // A reference because type_info cannot be copied; the objects typeid yields last until the
        // program ends.
        const std::type_info& Type;
        std::string Message;
        bool NeedsPermissions = false;   // meaningless for a user who may read anything
    };
    // The first rows name files that do not exist and still expect the extension error, so the
    // extension must be judged before the file is opened.
    const TCase Cases[] = {
        {"unknown extension, no such file", "absent.bmp", {}, typeid(EInvalidGraphic),
         "Unknown picture file extension (.bmp)"},
        {"unknown extension keeps its case", "absent.tar.GZ", {}, typeid(EInvalidGraphic),
         "Unknown picture file extension (.GZ)"},
        {"no extension", "absent", {}, typeid(EInvalidGraphic), "Unknown picture file extension (.)"},
        {"dot only in a folder name", "some.dir/absent", {}, typeid(EInvalidGraphic),
         "Unknown picture file extension (.)"},
        {"JPEG data under another extension", "real.gif", Small, typeid(EInvalidGraphic),
         "Unknown picture file extension (.gif)"},
        {"missing file", "missing.jpg", {}, typeid(EFOpenError),
         "Cannot open file \"" + InDir("missing.jpg") + "\". No such file or directory"},
        {"missing folder", "nowhere/missing.png", {}, typeid(EFOpenError),
         "Cannot open file \"" + InDir("nowhere/missing.png") + "\". No such file or directory"},
        {"path through a file", "plain.jpg/x.jpg", {}, typeid(EFOpenError),
         "Cannot open file \"" + InDir("plain.jpg/x.jpg") + "\". " + NotAFolder},
        {"directory", "folder.jpg", {}, typeid(EFOpenError),
         "Cannot open file \"" + InDir("folder.jpg") + "\". Is a directory"},
        {"no read permission", "locked.jpg", {}, typeid(EFOpenError),
         "Cannot open file \"" + InDir("locked.jpg") + "\". Permission denied", true},
        {"zero-byte JPEG", "empty.jpg", TBytes{}, typeid(EJPEG), JpegError(JERR_INPUT_EMPTY)},
        {"not JPEG data", "gif.jpg", TBytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, typeid(EJPEG),
         JpegError(JERR_NO_SOI)},
        {"truncated in the header", "head.jpg", TBytes(Small.begin(), Small.begin() + 100),
         typeid(EJPEG), JpegError(JWRN_JPEG_EOF)},
        {"truncated in the scan", "half.jpg",
         TBytes(Noisy.begin(), Noisy.begin() + std::ptrdiff_t(Noisy.size() / 2)), typeid(EJPEG),
         JpegError(JWRN_JPEG_EOF)},
        {"end marker inside the scan", "cut.jpg",
         [&] {
             TBytes J = Noisy;
             const size_t At = ScanStart + (J.size() - ScanStart) / 2;
             // Puts an end-of-image marker halfway through the scan, so the decoder runs out of
             // data with pixels still missing. Unlike the warnings in HarmlessWarningsAreIgnored,
             // this one must stop the load.
             J[At] = 0xFF, J[At + 1] = 0xD9;
             return J;
         }(),
         typeid(EJPEG), JpegError(JWRN_HIT_MARKER)},
        {"zero width in the frame header", "zero.jpg",
         [&] {
             TBytes J = Small;
             const size_t Sof = FindSegment(J, 0xC0);
             // In the frame header the marker, length and precision take 5 bytes, so the height is
             // at offset 5 and the width at 7.
             J[Sof + 7] = J[Sof + 8] = 0;
             return J;
         }(),
         typeid(EJPEG), JpegError(JERR_EMPTY_IMAGE)},
        {"frame header claiming 65500 x 65500", "huge.jpg",
         [&] {
             TBytes J = Small;
             const size_t Sof = FindSegment(J, 0xC0);
             // 0xFFDC is 65500, the largest side libjpeg itself accepts, so the refusal has to
             // come from the loader's own limit.
             J[Sof + 5] = J[Sof + 7] = 0xFF;
             J[Sof + 6] = J[Sof + 8] = 0xDC;
             return J;
         }(),
         typeid(EInvalidGraphic), TooLarge65500},
        {"zero-byte PNG", "empty.png", TBytes{}, typeid(EInvalidGraphic), "PNG error: Read Error"},
        {"JPEG data as PNG", "jpeg.png", Small, typeid(EInvalidGraphic), "PNG error: Not a PNG file"},
        {"truncated PNG", "half.png", TBytes(SmallPng.begin(), SmallPng.end() - 20),
         typeid(EInvalidGraphic), "PNG error: Read Error"},
        {"PNG header checksum wrong", "crc.png",
         [&] {
             TBytes P = SmallPng;
             // Changes one bit of the stored checksum and leaves the header data as it was.
             P[29] ^= 1;
             return P;
         }(),
         typeid(EInvalidGraphic), "PNG error: IHDR: CRC error"},
        {"PNG claiming 20000 x 20000", "huge.png", PngClaimingSize(20000, 20000),
         typeid(EInvalidGraphic),
         "Picture too large (20000 x 20000 pixels; the limit is 100000000 pixels)"},
        {"PNG one row wide beyond the limit", "wide.png", PngClaimingSize(200'000'000, 1),
         typeid(EInvalidGraphic),
         "Picture too large (200000000 x 1 pixels; the limit is 100000000 pixels)"},
        {"PNG of the largest size it can state", "largest.png",
         PngClaimingSize(0x7FFFFFFF, 0x7FFFFFFF), typeid(EInvalidGraphic),
         "Picture too large (2147483647 x 2147483647 pixels; the limit is 100000000 pixels)"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        if (C.NeedsPermissions && !PermissionsApply()) continue;
        if (C.Content) Put(C.Name, *C.Content);
        try {
            const TPicture P = LoadPicture((Dir / C.Name).string());
            ADD_FAILURE() << "loaded a " << P.Width << " x " << P.Height << " picture";
        } catch (const Exception& E) {
            // typeid on a reference to a polymorphic object gives its actual type, so a class
            // derived from the expected one fails here as well.
            EXPECT_EQ(typeid(E), C.Type) << typeid(E).name();
            EXPECT_EQ(E.what(), C.Message);
        }
    }
}

// A relative name is reported with the current folder in front, "." and ".." resolved.
TEST_F(PictureErrors, RelativeNameReportedInFull) {
    fs::create_directory(Dir / "sub");
    const fs::path Previous = fs::current_path();
    fs::current_path(Dir / "sub");
    // Read back from the system instead of reusing Dir / "sub", since the temporary folder may be
    // reached through a symbolic link and the current folder is then reported under its resolved
    // name.
    const fs::path Here = fs::current_path();
    std::string Message;
    try {
        // From sub the name goes up to the test folder, into sub and up again, which leaves
        // missing.jpg directly in the test folder.
        LoadPicture("./../sub/../missing.jpg");
    } catch (const std::exception& E) {
        // The outcome is kept as text and compared later, so a wrong type shows up as a prefix and
        // a load that succeeds leaves the message empty; both fail the comparison.
        Message = std::string(typeid(E) == typeid(EFOpenError) ? "" : "wrong type: ") + E.what();
    }
    // The current folder belongs to the whole process. It is put back before the check and before
    // TearDown deletes the folder, or later tests would run from a folder that is gone.
    fs::current_path(Previous);
    EXPECT_EQ(Message, "Cannot open file \"" + (Here.parent_path() / "missing.jpg").string() +
                           "\". No such file or directory");
}

} // namespace
} // namespace engine

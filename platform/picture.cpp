#include "platform/picture.h"

#include "platform/errors.h"

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace engine {

namespace {

// ---------------------------------------------------------------------------------------------
// Files

struct TFileCloser {
    void operator()(std::FILE* F) const { std::fclose(F); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// The absolute, lexically normalised form of Name; the file need not exist.
std::string FullPath(const std::string& Name) {
    std::error_code Error;
    const std::filesystem::path Path = std::filesystem::absolute(Name, Error);
    if (Error) return Name;
    return Path.lexically_normal().string();
}

[[noreturn]] void RaiseOpenError(const std::string& Name, int Error) {
    throw EFOpenError("Cannot open file \"" + FullPath(Name) + "\". " +
                      std::generic_category().message(Error));
}

// Opens Name for reading. A directory opens on this system but cannot be read, so it is
// refused here with the error reading it would give.
TFile OpenForReading(const std::string& Name) {
#ifdef _WIN32
    // Windows refuses to open a directory at all ("Permission denied"): say what it is.
    TFile File(std::fopen(Name.c_str(), "rb"));
    if (!File) {
        const int Error = errno;
        std::error_code Ignored;
        RaiseOpenError(Name, std::filesystem::is_directory(Name, Ignored) ? EISDIR : Error);
    }
#else
    TFile File(std::fopen(Name.c_str(), "rbe"));
    if (!File) RaiseOpenError(Name, errno);
#endif
    struct stat Status;
    if (fstat(fileno(File.get()), &Status) != 0) RaiseOpenError(Name, errno);
    if (S_ISDIR(Status.st_mode)) RaiseOpenError(Name, EISDIR);
    return File;
}

std::string LowerCase(std::string Text) {
    for (char& C : Text) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

bool TooManyPixels(uint64_t Width, uint64_t Height) {
    return Width * Height > static_cast<uint64_t>(MaxPicturePixels);
}

[[noreturn]] void RaiseTooLarge(uint64_t Width, uint64_t Height) {
    throw EInvalidGraphic("Picture too large (" + std::to_string(Width) + " x " +
                          std::to_string(Height) + " pixels; the limit is " +
                          std::to_string(MaxPicturePixels) + " pixels)");
}

constexpr uint32_t Pack(uint32_t R, uint32_t G, uint32_t B, uint32_t A = 255) {
    return R | (G << 8) | (B << 16) | (A << 24);
}

// Product of two 8-bit fractions of 255, rounded.
constexpr uint32_t Scale255(uint32_t A, uint32_t B) { return (A * B + 127) / 255; }

// Reserves room for Width x Height pixels without touching it, so that a file whose data
// ends early costs no more memory than it decoded.
void ReservePixels(TPicture& Picture, uint32_t Width, uint32_t Height) {
    Picture.Width = static_cast<int32_t>(Width);
    Picture.Height = static_cast<int32_t>(Height);
    Picture.Pixels.clear();
    Picture.Pixels.reserve(static_cast<size_t>(Width) * Height);
}

// Where a decoder reads from: an open file, or bytes in memory.
struct TSource {
    std::FILE* File = nullptr;
    const unsigned char* Data = nullptr;
    size_t Size = 0;
    size_t Position = 0;   // next byte of Data to read
};

// ---------------------------------------------------------------------------------------------
// JPEG
//
// libjpeg reports errors through callbacks that must not return, and C++ exceptions cannot
// cross its C frames, so the callbacks jump back to DecodeJpeg, which holds nothing that needs
// destroying. The decoder state lives in TJpegReader in the caller's frame, which releases it
// on every path.

enum class TJpegOutcome { Done, DecoderError, TooLarge, TooManyScans };

struct TJpegError {
    jpeg_error_mgr Pub;   // first, so libjpeg's pointer to it is a pointer to this
    std::jmp_buf Jump;
    int Code;
    TJpegOutcome Outcome;
    char Meaning[JMSG_LENGTH_MAX];   // the decoder's own text for Code
};

struct TJpegReader {
    jpeg_decompress_struct Info{};
    TJpegError Error{};
    jpeg_progress_mgr Progress{};

    TJpegReader() = default;
    TJpegReader(const TJpegReader&) = delete;
    TJpegReader& operator=(const TJpegReader&) = delete;
    // Safe on a struct that was never created: it only releases what libjpeg allocated.
    ~TJpegReader() { jpeg_destroy_decompress(&Info); }
};

[[noreturn]] void JpegFail(j_common_ptr Info, TJpegOutcome Outcome) {
    auto* Error = reinterpret_cast<TJpegError*>(Info->err);
    Error->Code = Error->Pub.msg_code;
    Error->Outcome = Outcome;
    (*Error->Pub.format_message)(Info, Error->Meaning);
    std::longjmp(Error->Jump, 1);
}

void JpegErrorExit(j_common_ptr Info) { JpegFail(Info, TJpegOutcome::DecoderError); }

// Warnings that mean the pixels would be wrong: the data is cut short or damaged. libjpeg
// would go on and show grey or garbage in their place; these end the load instead. Other
// warnings (unknown JFIF revision, bad ICC marker, stray bytes between segments) leave the
// pixels intact and are ignored.
bool IsDamageWarning(int Code) {
    switch (Code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            return true;
        default:
            return false;
    }
}

// Level -1 is a warning, higher levels are trace messages; nothing is ever printed.
void JpegEmitMessage(j_common_ptr Info, int Level) {
    if (Level >= 0) return;
    if (IsDamageWarning(Info->err->msg_code)) JpegFail(Info, TJpegOutcome::DecoderError);
    ++Info->err->num_warnings;
}

void JpegOutputMessage(j_common_ptr) {}

// Called while the decoder absorbs input; stops files whose scans would take too long.
void JpegProgress(j_common_ptr Info) {
    const auto* Decompress = reinterpret_cast<j_decompress_ptr>(Info);
    if (Decompress->input_scan_number > MaxJpegScans) JpegFail(Info, TJpegOutcome::TooManyScans);
}

void AppendJpegRow(TPicture& Picture, const JSAMPLE* Row, int Components, bool InvertedCmyk) {
    for (int32_t X = 0; X < Picture.Width; ++X, Row += Components) {
        switch (Components) {
            case 1:
                Picture.Pixels.push_back(Pack(Row[0], Row[0], Row[0]));
                break;
            case 3:
                Picture.Pixels.push_back(Pack(Row[0], Row[1], Row[2]));
                break;
            default: {
                // Adobe files store the complement of the ink amounts.
                const uint32_t C = InvertedCmyk ? Row[0] : 255u - Row[0];
                const uint32_t M = InvertedCmyk ? Row[1] : 255u - Row[1];
                const uint32_t Y = InvertedCmyk ? Row[2] : 255u - Row[2];
                const uint32_t K = InvertedCmyk ? Row[3] : 255u - Row[3];
                Picture.Pixels.push_back(Pack(Scale255(C, K), Scale255(M, K), Scale255(Y, K)));
                break;
            }
        }
    }
}

// Decodes File into Picture. Holds only trivially destructible locals, as the error
// callbacks jump back into it.
TJpegOutcome DecodeJpeg(TJpegReader& Reader, TSource& Source, TPicture& Picture) {
    jpeg_decompress_struct& Info = Reader.Info;
    Info.err = jpeg_std_error(&Reader.Error.Pub);
    Reader.Error.Pub.error_exit = JpegErrorExit;
    Reader.Error.Pub.emit_message = JpegEmitMessage;
    Reader.Error.Pub.output_message = JpegOutputMessage;
    if (setjmp(Reader.Error.Jump)) return Reader.Error.Outcome;

    jpeg_create_decompress(&Info);
    Reader.Progress.progress_monitor = JpegProgress;
    Info.progress = &Reader.Progress;
    if (Source.File)
        jpeg_stdio_src(&Info, Source.File);
    else
        jpeg_mem_src(&Info, Source.Data, static_cast<unsigned long>(Source.Size));
    jpeg_read_header(&Info, TRUE);

    if (TooManyPixels(Info.image_width, Info.image_height)) return TJpegOutcome::TooLarge;

    switch (Info.jpeg_color_space) {
        case JCS_GRAYSCALE: Info.out_color_space = JCS_GRAYSCALE; break;
        case JCS_CMYK:
        case JCS_YCCK: Info.out_color_space = JCS_CMYK; break;
        default: Info.out_color_space = JCS_RGB; break;
    }
    jpeg_start_decompress(&Info);

    const int Components = Info.output_components;
    if (Components != 1 && Components != 3 && Components != 4)
        ERREXIT(&Info, JERR_CONVERSION_NOTIMPL);
    ReservePixels(Picture, Info.output_width, Info.output_height);
    JSAMPARRAY Row = (*Info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&Info), JPOOL_IMAGE,
                                               Info.output_width * Components, 1);
    const bool InvertedCmyk = Info.saw_Adobe_marker;
    while (Info.output_scanline < Info.output_height) {
        if (jpeg_read_scanlines(&Info, Row, 1) != 1) ERREXIT(&Info, JERR_INPUT_EOF);
        AppendJpegRow(Picture, Row[0], Components, InvertedCmyk);
    }
    jpeg_finish_decompress(&Info);
    return TJpegOutcome::Done;
}

TPicture LoadJpeg(TSource& Source, const std::string& FileName) {
    TPicture Picture;
    TJpegReader Reader;
    switch (DecodeJpeg(Reader, Source, Picture)) {
        case TJpegOutcome::Done:
            return Picture;
        case TJpegOutcome::TooLarge:
            RaiseTooLarge(Reader.Info.image_width, Reader.Info.image_height);
        case TJpegOutcome::TooManyScans:
            throw EInvalidGraphic("JPEG has too many scans (more than " +
                                  std::to_string(MaxJpegScans) + ")");
        case TJpegOutcome::DecoderError:
            if (Reader.Error.Code == JERR_OUT_OF_MEMORY) throw std::bad_alloc();
            break;
    }
    throw EJPEG("JPEG error #" + std::to_string(Reader.Error.Code), FileName, Reader.Error.Meaning);
}

// ---------------------------------------------------------------------------------------------
// PNG
//
// The same arrangement as for JPEG: libpng's error callback records the message and jumps back
// to DecodePng; TPngReader in the caller's frame releases the decoder.

struct TPngReader {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    char Message[256] = "";
    // Memory the decoder writes rows into, allocated outside libpng's frames.
    std::vector<png_bytep> Rows;

    TPngReader() = default;
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;
    ~TPngReader() {
        if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
    }
};

void PngError(png_structp Png, png_const_charp Message) {
    auto* Reader = static_cast<TPngReader*>(png_get_error_ptr(Png));
    std::snprintf(Reader->Message, sizeof Reader->Message, "%s", Message ? Message : "");
    png_longjmp(Png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

enum class TPngOutcome { Done, DecoderError, TooLarge };

// Sizes Picture and points Reader.Rows at its rows, which the decoder fills with 4-byte RGBA.
void PreparePngRows(TPngReader& Reader, TPicture& Picture, uint32_t Width, uint32_t Height) {
    Picture.Width = static_cast<int32_t>(Width);
    Picture.Height = static_cast<int32_t>(Height);
    Picture.Pixels.assign(static_cast<size_t>(Width) * Height, 0);
    Reader.Rows.resize(Height);
    for (uint32_t Y = 0; Y < Height; ++Y)
        Reader.Rows[Y] = reinterpret_cast<png_bytep>(Picture.Pixels.data() + size_t{Y} * Width);
}

// Turns the RGBA bytes the decoder left in each pixel into the packed layout.
void PackPngPixels(TPicture& Picture) {
    for (uint32_t& Pixel : Picture.Pixels) {
        const auto* Bytes = reinterpret_cast<const uint8_t*>(&Pixel);
        Pixel = Pack(Bytes[0], Bytes[1], Bytes[2], Bytes[3]);
    }
}

// libpng's reader for bytes in memory: the data ending early is an error, as for a file.
void PngReadMemory(png_structp Png, png_bytep Into, size_t Length) {
    auto* Source = static_cast<TSource*>(png_get_io_ptr(Png));
    if (Length > Source->Size - Source->Position) png_error(Png, "Read Error");
    std::memcpy(Into, Source->Data + Source->Position, Length);
    Source->Position += Length;
}

// Decodes Source into Picture; only trivially destructible locals, as PngError jumps back here.
TPngOutcome DecodePng(TPngReader& Reader, TSource& Source, TPicture& Picture) {
    Reader.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Reader, PngError, PngWarning);
    if (!Reader.Png) throw std::bad_alloc();
    if (setjmp(png_jmpbuf(Reader.Png))) return TPngOutcome::DecoderError;

    Reader.Info = png_create_info_struct(Reader.Png);
    if (!Reader.Info) png_error(Reader.Png, "Out of memory");
    png_structp Png = Reader.Png;
    png_infop Info = Reader.Info;

    // libpng's own per-side limits are widened to the format's so that every oversized
    // picture reaches the pixel-count check below; libpng allocates nothing by size before it.
    png_set_user_limits(Png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    if (Source.File)
        png_init_io(Png, Source.File);
    else
        png_set_read_fn(Png, &Source, PngReadMemory);
    png_read_info(Png, Info);

    const png_uint_32 Width = png_get_image_width(Png, Info);
    const png_uint_32 Height = png_get_image_height(Png, Info);
    if (TooManyPixels(Width, Height)) return TPngOutcome::TooLarge;

    // Everything becomes 8-bit RGBA: palettes and small depths expanded, transparency keys
    // turned into alpha, 16-bit samples scaled, grey copied into all three channels.
    const int ColourType = png_get_color_type(Png, Info);
    const bool HasTransparency = png_get_valid(Png, Info, PNG_INFO_tRNS) != 0;
    png_set_expand(Png);
    png_set_scale_16(Png);
    png_set_gray_to_rgb(Png);
    if (!(ColourType & PNG_COLOR_MASK_ALPHA) && !HasTransparency)
        png_set_add_alpha(Png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    if (png_get_channels(Png, Info) != 4 || png_get_bit_depth(Png, Info) != 8 ||
        png_get_rowbytes(Png, Info) != size_t{Width} * 4)
        png_error(Png, "Unsupported pixel layout");

    PreparePngRows(Reader, Picture, Width, Height);
    png_read_image(Png, Reader.Rows.data());
    PackPngPixels(Picture);
    return TPngOutcome::Done;
}

TPicture LoadPng(TSource& Source, const std::string&) {
    TPicture Picture;
    TPngReader Reader;
    switch (DecodePng(Reader, Source, Picture)) {
        case TPngOutcome::Done:
            return Picture;
        case TPngOutcome::TooLarge:
            RaiseTooLarge(png_get_image_width(Reader.Png, Reader.Info),
                          png_get_image_height(Reader.Png, Reader.Info));
        case TPngOutcome::DecoderError:
            if (std::strcmp(Reader.Message, "Out of memory") == 0) throw std::bad_alloc();
            break;
    }
    throw EInvalidGraphic(std::string("PNG error: ") + Reader.Message);
}

using TDecoder = TPicture (*)(TSource&, const std::string&);

// The decoder for Extension (without its dot, any case); refuses one it has none for.
TDecoder DecoderFor(const std::string& Extension) {
    const std::string Key = LowerCase(Extension);
    if (Key == "jpg" || Key == "jpeg") return LoadJpeg;
    if (Key == "png") return LoadPng;
    throw EInvalidGraphic("Unknown picture file extension (." + Extension + ")");
}

} // namespace

std::string ExtensionOf(const std::string& Name) {
#ifdef _WIN32
    const size_t Slash = Name.find_last_of("/\\:");
#else
    const size_t Slash = Name.find_last_of('/');
#endif
    const size_t Dot = Name.find_last_of('.');
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return {};
    return Name.substr(Dot + 1);
}

TPicture LoadPicture(const std::string& FileName) {
    const TDecoder Decode = DecoderFor(ExtensionOf(FileName));
    TFile File = OpenForReading(FileName);
    TSource Source;
    Source.File = File.get();
    try {
        return Decode(Source, FileName);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory for picture \"" + FullPath(FileName) + "\"");
    }
}

TPicture DecodePicture(const void* Data, size_t Size, const std::string& Extension, const std::string& Name) {
    const TDecoder Decode = DecoderFor(Extension);
    TSource Source;
    Source.Data = static_cast<const unsigned char*>(Data);
    Source.Size = Size;
    // An empty block is read as from an empty file; libjpeg wants a buffer all the same.
    static const unsigned char Nothing = 0;
    if (!Source.Data) Source.Data = &Nothing;
    try {
        return Decode(Source, Name);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory for picture \"" + Name + "\"");
    }
}

} // namespace engine

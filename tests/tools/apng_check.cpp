// Checks an animated PNG the way a careful reader would, for the tests of engine-render.
//
//   apng-check <anim.png> <frames> <delay-num> <delay-den> [<frame-0.png> <frame-1.png> ...]
//
// The file must be an animated PNG of exactly <frames> frames, each shown <delay-num> /
// <delay-den> seconds: every chunk's CRC right, the animation control before the image data,
// the sequence numbers of the frame chunks 0, 1, 2, ... without a gap, the first frame the still
// image, each frame's data one complete zlib stream of exactly its rows, and nothing after IEND.
// Frames may cover a part of the image; they are composited as a player does (offset, blend
// and dispose operations), and each further file given must show the same pixels as the
// composited picture of its position.
//
// Prints one line describing the animation (with the number of frames that cover only a part
// of the image) and exits 0; otherwise prints the first fault and
// exits 1 (2 for a wrong command line).
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// Thrown from any depth of the checks and caught in main, so the first fault ends the run and its
// text becomes the error message.
struct TFault {
    std::string Text;
};

// Being noreturn, it lets callers go on after a failed test as if the condition held; the later
// index and size arithmetic relies on that.
[[noreturn]] void Fault(const std::string& Text) { throw TFault{Text}; }

// Big-endian, as PNG stores its integers: 00 00 02 1C gives 540. The caller must have made sure
// that four bytes are there.
uint32_t U32(const uint8_t* P) {
    // The casts come before the shifts because a byte promotes to signed int, where a top byte of
    // 0x80 or more shifted by 24 would not fit.
    return static_cast<uint32_t>(P[0]) << 24 | static_cast<uint32_t>(P[1]) << 16 |
           static_cast<uint32_t>(P[2]) << 8 | P[3];
}
uint16_t U16(const uint8_t* P) { return static_cast<uint16_t>(P[0] << 8 | P[1]); }

void PutU32(TBytes& Out, uint32_t V) {
    for (int Shift = 24; Shift >= 0; Shift -= 8) Out.push_back(static_cast<uint8_t>(V >> Shift));
}

// An empty file gives an empty vector here and is turned down later, by the signature test in
// ReadChunks.
TBytes ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) Fault("cannot open " + Path);
    return TBytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct TChunk {
    std::string Type;
    TBytes Data;
};

// Splits the file into its chunks in file order. A normal return guarantees at least one chunk
// with IEND as the last, so Check may call front() without a test.
std::vector<TChunk> ReadChunks(const TBytes& File) {
    if (File.size() < 8 || std::memcmp(File.data(), Signature, 8) != 0) Fault("no PNG signature");
    std::vector<TChunk> Chunks;
    size_t At = 8;
    while (At < File.size()) {
        // A chunk takes 12 bytes besides its data: length, type and CRC of 4 each. This test also
        // keeps the subtraction of 12 in the next one from wrapping below zero.
        if (File.size() - At < 12) Fault("truncated chunk at byte " + std::to_string(At));
        const uint32_t Length = U32(&File[At]);
        // Compared by subtraction so that a huge length cannot overflow a sum: with 20 bytes left,
        // a length of 8 is the largest accepted.
        if (Length > 0x7FFFFFFFu || Length > File.size() - At - 12)
            Fault("chunk at byte " + std::to_string(At) + " runs past the end of the file");
        TChunk C{std::string(reinterpret_cast<const char*>(&File[At + 4]), 4),
                 TBytes(File.begin() + At + 8, File.begin() + At + 8 + Length)};
        const uint32_t Stored = U32(&File[At + 8 + Length]);
        // The CRC covers the type and the data but not the length field, hence the start at At + 4
        // and the 4 extra bytes.
        const uint32_t Computed = static_cast<uint32_t>(crc32(0, &File[At + 4], Length + 4));
        if (Stored != Computed) Fault("CRC of chunk " + C.Type + " at byte " + std::to_string(At) + " is wrong");
        At += 12 + Length;
        Chunks.push_back(std::move(C));
        // Tested inside the loop, so that trailing bytes are reported as such and not as a
        // truncated or damaged chunk.
        if (Chunks.back().Type == "IEND" && At != File.size()) Fault("bytes after IEND");
    }
    if (Chunks.empty() || Chunks.back().Type != "IEND") Fault("no IEND at the end");
    return Chunks;
}

// Inflates Data, which must be one complete zlib stream of exactly Expected bytes.
void CheckStream(const TBytes& Data, size_t Expected, const std::string& What) {
    // The spare byte exposes a stream that is too long: one byte too many ends with Made ==
    // Expected + 1, and a longer one runs out of room before Z_STREAM_END.
    TBytes Out(Expected + 1);
    z_stream Z{};
    if (inflateInit(&Z) != Z_OK) Fault("zlib failed");
    Z.next_in = const_cast<Bytef*>(Data.data());
    Z.avail_in = static_cast<uInt>(Data.size());
    Z.next_out = Out.data();
    Z.avail_out = static_cast<uInt>(Out.size());
    // All input and all output space are given at once, so a single Z_FINISH call must reach the
    // end; a truncated stream or a wrong checksum gives another status.
    const int Status = inflate(&Z, Z_FINISH);
    const size_t Made = Out.size() - Z.avail_out;
    const uInt Left = Z.avail_in;
    // Released before the tests below, since each of them may throw.
    inflateEnd(&Z);
    if (Status != Z_STREAM_END) Fault(What + ": the data is not one complete zlib stream of its rows");
    if (Made != Expected) Fault(What + ": " + std::to_string(Made) + " bytes of rows, not " + std::to_string(Expected));
    if (Left != 0) Fault(What + ": data after the end of its zlib stream");
}

// Decodes a whole PNG to RGB bytes.
TBytes DecodeRgb(const TBytes& Png, uint32_t& Width, uint32_t& Height, const std::string& What) {
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&Image, Png.data(), Png.size()))
        Fault(What + ": " + Image.message);
    // Set between the two read calls because PNG_IMAGE_SIZE depends on it. Grey images come out as
    // three equal bytes per pixel, so grey and RGB files can be compared.
    Image.format = PNG_FORMAT_RGB;
    TBytes Pixels(PNG_IMAGE_SIZE(Image));
    // A row stride of 0 means tightly packed rows, 3 * Width bytes each, which the row copies in
    // Check count on.
    if (!png_image_finish_read(&Image, nullptr, Pixels.data(), 0, nullptr)) {
        png_image_free(&Image);
        Fault(What + ": " + Image.message);
    }
    Width = Image.width;
    Height = Image.height;
    return Pixels;
}

// A plain PNG of one frame: the file's header with the frame's size, and its data as IDAT.
TBytes FrameAsPng(const TBytes& Header, uint32_t Width, uint32_t Height, const TBytes& Data) {
    // Wrapping a frame this way lets libpng undo the row filters. Header must hold the 13 bytes of
    // an IHDR; depth, colour type and the other settings are kept from it.
    TBytes Out(Signature, Signature + 8);
    auto Put = [&Out](const char* Type, const TBytes& Body) {
        PutU32(Out, static_cast<uint32_t>(Body.size()));
        // Start marks the type field, after the length, so that the CRC below covers type and
        // body.
        const size_t Start = Out.size();
        Out.insert(Out.end(), Type, Type + 4);
        Out.insert(Out.end(), Body.begin(), Body.end());
        PutU32(Out, static_cast<uint32_t>(crc32(0, &Out[Start], static_cast<uInt>(Out.size() - Start))));
    };
    TBytes H = Header;
    // Width goes into bytes 0 to 3 and height into 4 to 7, highest byte first: 616 becomes 00 00
    // 02 68.
    for (int I = 0; I < 4; ++I) {
        H[I] = static_cast<uint8_t>(Width >> (24 - 8 * I));
        H[4 + I] = static_cast<uint8_t>(Height >> (24 - 8 * I));
    }
    Put("IHDR", H);
    Put("IDAT", Data);
    Put("IEND", {});
    return Out;
}

// One fcTL chunk's fields; Data then grows by the IDAT or fdAT chunks that follow, without their
// sequence numbers.
struct TFrame {
    uint32_t Width = 0, Height = 0, X = 0, Y = 0;
    uint8_t Dispose = 0, Blend = 0;
    TBytes Data;
};

// Needs Argc of at least 5, which main ensures. Works in three passes: chunk order and fields,
// then each frame's zlib stream, then the composited pictures against the reference files.
int Check(int Argc, char** Argv) {
    const std::string Path = Argv[1];
    const long WantFrames = std::strtol(Argv[2], nullptr, 10);
    const long WantNum = std::strtol(Argv[3], nullptr, 10);
    const long WantDen = std::strtol(Argv[4], nullptr, 10);
    const std::vector<TChunk> Chunks = ReadChunks(ReadFile(Path));

    if (Chunks.front().Type != "IHDR" || Chunks.front().Data.size() != 13) Fault("IHDR is not the first chunk");
    const TBytes& Header = Chunks.front().Data;
    const uint32_t Width = U32(&Header[0]), Height = U32(&Header[4]);
    const uint8_t Depth = Header[8], ColourType = Header[9];
    // Samples per pixel; 0 marks the colour types turned down, the palette type among them. With 8
    // bits per sample and no interlacing, a row is one filter byte plus Width * Channels bytes.
    const int Channels = ColourType == 0 ? 1 : ColourType == 2 ? 3 : ColourType == 4 ? 2 : ColourType == 6 ? 4 : 0;
    if (Depth != 8 || Channels == 0 || Header[12] != 0) Fault("not an 8-bit, non-interlaced grey or RGB(A) image");

    bool SeenActl = false, SeenIdat = false, IdatEnded = false;
    uint32_t AnimationFrames = 0, Plays = 0, Sequence = 0;
    std::vector<TFrame> Frames;
    bool FirstFrameIsStill = false;
    std::string Previous;
    for (size_t I = 1; I < Chunks.size(); ++I) {
        const TChunk& C = Chunks[I];
        // Set ahead of the branches, so that an IDAT coming after some other chunk finds the run
        // already closed.
        if (SeenIdat && C.Type != "IDAT") IdatEnded = true;
        if (C.Type == "acTL") {
            if (SeenActl || SeenIdat || C.Data.size() != 8) Fault("acTL repeated, misplaced or malformed");
            SeenActl = true;
            AnimationFrames = U32(&C.Data[0]);
            Plays = U32(&C.Data[4]);
        } else if (C.Type == "fcTL") {
            if (!SeenActl || C.Data.size() != 26) Fault("fcTL before acTL, or malformed");
            // fcTL and fdAT share one counter: fcTL 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4. IDAT
            // carries no number.
            if (U32(&C.Data[0]) != Sequence) Fault("fcTL has sequence number " + std::to_string(U32(&C.Data[0])) + ", expected " + std::to_string(Sequence));
            ++Sequence;
            TFrame F;
            F.Width = U32(&C.Data[4]);
            F.Height = U32(&C.Data[8]);
            const uint32_t X = U32(&C.Data[12]), Y = U32(&C.Data[16]);
            F.X = X;
            F.Y = Y;
            F.Dispose = C.Data[24];
            F.Blend = C.Data[25];
            const std::string Name = "frame " + std::to_string(Frames.size());
            // The offsets are tested first so that the subtractions cannot wrap. In an image 616
            // wide, X = 600 leaves 16 columns, and a frame 20 wide is a fault.
            if (F.Width == 0 || F.Height == 0 || X > Width || Y > Height || F.Width > Width - X || F.Height > Height - Y)
                Fault(Name + " lies outside the image");
            if (Frames.empty() && (X != 0 || Y != 0 || F.Width != Width || F.Height != Height))
                Fault("the first frame does not cover the image");
            // Numerator and denominator are compared as stored, not as a ratio: 4/100 does not
            // pass for 1/25.
            if (U16(&C.Data[20]) != WantNum || U16(&C.Data[22]) != WantDen)
                Fault(Name + " has delay " + std::to_string(U16(&C.Data[20])) + "/" + std::to_string(U16(&C.Data[22])) +
                      ", expected " + std::to_string(WantNum) + "/" + std::to_string(WantDen));
            if (C.Data[24] > 2 || C.Data[25] > 1) Fault(Name + " has an unknown dispose or blend operation");
            // The still image belongs to the animation when its fcTL comes before the first IDAT;
            // otherwise the flag stays false and the file is rejected after the loop.
            if (Frames.empty() && !SeenIdat) FirstFrameIsStill = true;
            Frames.push_back(std::move(F));
        } else if (C.Type == "IDAT") {
            if (!SeenActl) Fault("IDAT before acTL: the file would not be animated");
            if (IdatEnded) Fault("IDAT chunks are not consecutive");
            SeenIdat = true;
            // With a second fcTL ahead of the IDAT, nothing is added, and frame 0 later fails
            // CheckStream for want of data.
            if (FirstFrameIsStill && Frames.size() == 1) {
                Frames[0].Data.insert(Frames[0].Data.end(), C.Data.begin(), C.Data.end());
            }
        } else if (C.Type == "fdAT") {
            if (C.Data.size() < 4) Fault("fdAT too short");
            if (U32(&C.Data[0]) != Sequence) Fault("fdAT has sequence number " + std::to_string(U32(&C.Data[0])) + ", expected " + std::to_string(Sequence));
            ++Sequence;
            // Frame 0 takes its data from IDAT, so an fdAT needs a later fcTL before it.
            if (Frames.empty() || !SeenIdat || (Frames.size() == 1 && FirstFrameIsStill))
                Fault("fdAT without a frame of its own");
            if (Previous != "fdAT" && Previous != "fcTL") Fault("a frame's fdAT chunks are not consecutive");
            // The first four bytes are the sequence number, not part of the zlib stream.
            Frames.back().Data.insert(Frames.back().Data.end(), C.Data.begin() + 4, C.Data.end());
        } else if (C.Type == "IEND" || !std::isupper(static_cast<unsigned char>(C.Type[0]))) {
            // the end, or an ancillary chunk a reader may skip
        } else {
            // An upper-case first letter marks a chunk that a decoder must understand, so skipping
            // it could show a wrong picture. PLTE ends here too.
            Fault("unexpected critical chunk " + C.Type);
        }
        // Recorded for skipped chunks as well, so an ancillary chunk between a frame's fdAT chunks
        // counts as a gap.
        Previous = C.Type;
    }
    if (!SeenActl) Fault("no acTL: not an animated PNG");
    if (!SeenIdat) Fault("no image data");
    if (AnimationFrames != Frames.size())
        Fault("acTL announces " + std::to_string(AnimationFrames) + " frames, the file holds " + std::to_string(Frames.size()));
    if (static_cast<long>(Frames.size()) != WantFrames)
        Fault(std::to_string(Frames.size()) + " frames, expected " + std::to_string(WantFrames));
    if (!FirstFrameIsStill) Fault("the still image is not the first frame");
    for (size_t I = 0; I < Frames.size(); ++I) {
        const TFrame& F = Frames[I];
        // For a 616x540 RGB frame this is 540 * (1 + 616 * 3) = 998460 bytes. Frames without a
        // reference file are checked as well.
        CheckStream(F.Data, static_cast<size_t>(F.Height) * (1 + static_cast<size_t>(F.Width) * Channels),
                    "frame " + std::to_string(I));
    }

    // The picture a player shows after each frame, drawn on a canvas that starts transparent
    // black (zero). Frames carry no alpha, so both blend operations replace the frame's area.
    TBytes Canvas(static_cast<size_t>(Width) * Height * 3, 0);
    // References go in order from frame 0, because each picture builds on what the previous frames
    // left. Frames past the last reference are not compared.
    for (int A = 5; A < Argc; ++A) {
        const size_t I = static_cast<size_t>(A - 5);
        const std::string Name = "frame " + std::to_string(I);
        if (I >= Frames.size()) Fault("more reference images than frames");
        const TFrame& F = Frames[I];
        uint32_t FW = 0, FH = 0, RW = 0, RH = 0;
        const TBytes Got = DecodeRgb(FrameAsPng(Header, F.Width, F.Height, F.Data), FW, FH, Name);
        // Kept from before the drawing, for dispose operation 2, which brings this picture back.
        const TBytes Before = Canvas;
        // Row by row, since a frame may be narrower than the canvas: in an image 616 wide, X = 10
        // and Y = 2 start at byte (2 * 616 + 10) * 3 = 3726. The fcTL bounds test keeps this
        // inside the canvas.
        for (uint32_t Y = 0; Y < FH; ++Y)
            std::memcpy(&Canvas[(static_cast<size_t>(F.Y + Y) * Width + F.X) * 3], &Got[static_cast<size_t>(Y) * FW * 3],
                        static_cast<size_t>(FW) * 3);
        const TBytes Want = DecodeRgb(ReadFile(Argv[A]), RW, RH, Argv[A]);
        // Sizes first, because 2x3 and 3x2 images have equally long buffers that a comparison of
        // bytes alone could take for the same.
        if (Width != RW || Height != RH) Fault("the animation is " + std::to_string(Width) + "x" + std::to_string(Height) + ", " + Argv[A] + " is " + std::to_string(RW) + "x" + std::to_string(RH));
        if (Canvas != Want) Fault(Name + " does not show the pixels of " + Argv[A]);
        // Disposal follows the comparison, as it shapes what the next frame is drawn on and not
        // what this one shows. Operation 0 leaves the canvas as it is.
        if (F.Dispose == 1)
            for (uint32_t Y = 0; Y < FH; ++Y)
                std::memset(&Canvas[(static_cast<size_t>(F.Y + Y) * Width + F.X) * 3], 0, static_cast<size_t>(FW) * 3);
        else if (F.Dispose == 2)
            Canvas = Before;
    }
    size_t Partial = 0;
    // Size alone decides: a frame with an offset must be smaller than the image to have passed the
    // bounds test.
    for (const TFrame& F : Frames) Partial += F.Width != Width || F.Height != Height;
    std::printf("%s: %zu frames of %ux%u, each %u/%u s, plays %u; %zu cover part of the image\n", Path.c_str(),
                Frames.size(), Width, Height, static_cast<unsigned>(WantNum), static_cast<unsigned>(WantDen), Plays,
                Partial);
    return 0;
}

} // namespace

int main(int Argc, char** Argv) {
    // Guarantees Argv[1] to Argv[4], which Check and the error message below read without a test.
    if (Argc < 5) {
        std::fprintf(stderr, "usage: apng-check <anim.png> <frames> <delay-num> <delay-den> [<frame-0.png> ...]\n");
        return 2;
    }
    try {
        return Check(Argc, Argv);
    } catch (const TFault& F) {
        std::fprintf(stderr, "apng-check: %s: %s\n", Argv[1], F.Text.c_str());
        return 1;
    }
}

/*
 * Streams an animated PNG to disk one frame at a time. Each frame goes through the plain PNG
 * encoder, and the compressed data is lifted out of that result and wrapped again in animation
 * chunks. The constructor writes the signature, header and frame count, AddFrame appends frames in
 * order, and Finish checks the count and closes the file. Every chunk passes through WriteChunk,
 * which adds length and checksum. An open File_ means the output is incomplete, so Fail and the
 * destructor both delete it.
 */
#include "tools/apng.h"

#include "tools/png_write.h"

#include "platform/errors.h"


#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace engine {

namespace {

// The limit counts image data only; the sequence number makes an fdAT chunk up to four bytes
// longer.
constexpr size_t MaxChunkData = 1 << 20;   // frame data is split into chunks of at most this

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> Table{};
    for (uint32_t N = 0; N < 256; ++N) {
        uint32_t C = N;
        // Shifts out one bit per round, folding in the polynomial when that bit was 1. For N =
        // 128, seven shifts leave 1 and the eighth gives 0xEDB88320.
        for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
        Table[N] = C;
    }
    return Table;
}

// Most significant byte first, the order PNG requires: 616 becomes 00 00 02 68.
void PutU32(std::vector<uint8_t>& Out, uint32_t V) {
    Out.push_back(static_cast<uint8_t>(V >> 24));
    Out.push_back(static_cast<uint8_t>(V >> 16));
    Out.push_back(static_cast<uint8_t>(V >> 8));
    Out.push_back(static_cast<uint8_t>(V));
}

void PutU16(std::vector<uint8_t>& Out, uint16_t V) {
    Out.push_back(static_cast<uint8_t>(V >> 8));
    Out.push_back(static_cast<uint8_t>(V));
}

uint32_t GetU32(const uint8_t* P) {
    return static_cast<uint32_t>(P[0]) << 24 | static_cast<uint32_t>(P[1]) << 16 |
           static_cast<uint32_t>(P[2]) << 8 | P[3];
}

// The image data of one frame: the zlib stream of its filtered rows, as the IDAT chunks of a
// plain PNG carry it.
std::vector<uint8_t> CompressFrame(int32_t Width, int32_t Height, const std::vector<TColor>& Pixels,
                                   std::string& Error) {
    std::vector<uint8_t> Png;
    // An encoder exception becomes text in Error, so that AddFrame can report it through Fail,
    // which also removes the partial file.
    try {
        Png = EncodePng(Width, Height, Pixels, 9);
    } catch (const Exception& E) {
        Error = E.what();
        return {};
    }
    std::vector<uint8_t> Data;
    // Starts after the 8-byte signature. Each chunk has 12 bytes besides its data: length, type
    // and checksum. The loop condition keeps the subtraction in the length check from wrapping
    // below zero.
    for (size_t At = 8; At + 12 <= Png.size();) {
        const uint32_t Length = GetU32(&Png[At]);
        if (Length > Png.size() - At - 12) break;
        if (std::memcmp(&Png[At + 4], "IDAT", 4) == 0)
            Data.insert(Data.end(), Png.begin() + At + 8, Png.begin() + At + 8 + Length);
        At += 12 + Length;
    }
    if (Data.empty()) Error = "PNG error";
    return Data;
}

} // namespace

// The inversions at entry and exit cancel between calls, so passing one call's result as Crc
// continues the same checksum over the next bytes.
uint32_t PngCrc(const uint8_t* Bytes, size_t Size, uint32_t Crc) {
    static const std::array<uint32_t, 256> Table = MakeCrcTable();
    uint32_t C = Crc ^ 0xFFFFFFFFu;
    for (size_t I = 0; I < Size; ++I) C = Table[(C ^ Bytes[I]) & 0xFF] ^ (C >> 8);
    return C ^ 0xFFFFFFFFu;
}

TApngWriter::TApngWriter(const std::string& Path, int32_t Width, int32_t Height, uint32_t FrameCount,
                         uint16_t DelayNum, uint16_t DelayDen)
    : Path_(Path), Width_(Width), Height_(Height), FrameCount_(FrameCount), DelayNum_(DelayNum),
      DelayDen_(DelayDen) {
    // Checked before fopen, so bad arguments leave an existing file at Path untouched.
    if (Width <= 0 || Height <= 0 || FrameCount == 0 || DelayDen == 0)
        throw Exception("Cannot write \"" + Path + "\": empty animation or zero delay denominator");
    File_ = std::fopen(Path.c_str(), "wb");
    if (!File_) throw Exception("Cannot write \"" + Path + "\": " + std::strerror(errno));

    static const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::fwrite(Signature, 1, sizeof Signature, File_) != sizeof Signature) Fail(std::strerror(errno));
    std::vector<uint8_t> Header;
    PutU32(Header, static_cast<uint32_t>(Width));
    PutU32(Header, static_cast<uint32_t>(Height));
    Header.push_back(8);   // bits per sample
    Header.push_back(2);   // RGB
    Header.push_back(0);   // deflate
    Header.push_back(0);   // adaptive filtering
    Header.push_back(0);   // not interlaced
    WriteChunk("IHDR", Header);
    std::vector<uint8_t> Animation;
    PutU32(Animation, FrameCount);
    PutU32(Animation, 0);   // plays: forever
    WriteChunk("acTL", Animation);
}

TApngWriter::~TApngWriter() {
    if (File_) {
        std::fclose(File_);
        std::remove(Path_.c_str());
    }
}

// Also serves the constructor, where a throw means the destructor will not run. Clearing File_
// keeps the destructor from closing the stream again.
void TApngWriter::Fail(const std::string& Reason) {
    if (File_) {
        std::fclose(File_);
        File_ = nullptr;
        std::remove(Path_.c_str());
    }
    throw Exception("Cannot write \"" + Path_ + "\": " + Reason);
}

void TApngWriter::WriteChunk(const char Type[4], const std::vector<uint8_t>& Data) {
    if (!File_) Fail("the file is closed");
    std::vector<uint8_t> Head;
    PutU32(Head, static_cast<uint32_t>(Data.size()));
    Head.insert(Head.end(), Type, Type + 4);
    std::vector<uint8_t> Tail;
    // The checksum covers the type and the data but not the length.
    PutU32(Tail, PngCrc(Data.data(), Data.size(), PngCrc(Head.data() + 4, 4)));
    if (std::fwrite(Head.data(), 1, Head.size(), File_) != Head.size() ||
        (!Data.empty() && std::fwrite(Data.data(), 1, Data.size(), File_) != Data.size()) ||
        std::fwrite(Tail.data(), 1, Tail.size(), File_) != Tail.size())
        Fail(std::strerror(errno));
}

void TApngWriter::AddFrame(const std::vector<TColor>& Pixels) {
    if (Pixels.size() != static_cast<size_t>(Width_) * Height_) Fail("a frame of another size");
    if (FramesWritten_ == FrameCount_) Fail("more frames than announced");
    std::string Error;
    const std::vector<uint8_t> Data = CompressFrame(Width_, Height_, Pixels, Error);
    if (!Error.empty()) Fail(Error);

    std::vector<uint8_t> Control;
    // With one data chunk per frame, the first frame's fcTL takes 0 and its IDAT none; the second
    // frame's fcTL takes 1 and its fdAT 2.
    PutU32(Control, Sequence_++);
    PutU32(Control, static_cast<uint32_t>(Width_));
    PutU32(Control, static_cast<uint32_t>(Height_));
    PutU32(Control, 0);   // x offset
    PutU32(Control, 0);   // y offset
    PutU16(Control, DelayNum_);
    PutU16(Control, DelayDen_);
    Control.push_back(0);   // dispose: leave the frame as it is
    Control.push_back(0);   // blend: replace the area
    WriteChunk("fcTL", Control);

    // The first frame is the still image (IDAT); later frames carry a sequence number (fdAT).
    for (size_t At = 0; At < Data.size(); At += MaxChunkData) {
        const size_t Size = std::min(MaxChunkData, Data.size() - At);
        std::vector<uint8_t> Chunk;
        if (FramesWritten_ > 0) PutU32(Chunk, Sequence_++);
        Chunk.insert(Chunk.end(), Data.begin() + At, Data.begin() + At + Size);
        WriteChunk(FramesWritten_ == 0 ? "IDAT" : "fdAT", Chunk);
    }
    // Raised only after the loop, which uses the count to choose between IDAT and fdAT.
    ++FramesWritten_;
}

void TApngWriter::Finish() {
    if (FramesWritten_ != FrameCount_)
        Fail(std::to_string(FramesWritten_) + " of " + std::to_string(FrameCount_) + " frames written");
    WriteChunk("IEND", {});
    // Buffered data may fail to reach the disk only now, so the flush is checked too, and its
    // errno is kept before fclose can change it.
    const bool Flushed = std::fflush(File_) == 0 && !std::ferror(File_);
    const int FlushErrno = errno;
    const bool Closed = std::fclose(File_) == 0;
    // Fail does not delete once File_ is null, so the failure branch below removes the file
    // itself.
    File_ = nullptr;
    if (!Flushed || !Closed) {
        std::remove(Path_.c_str());
        throw Exception("Cannot write \"" + Path_ + "\": " + std::strerror(Flushed ? errno : FlushErrno));
    }
}

} // namespace engine

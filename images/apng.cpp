/*
 * Writes an animated PNG while worker threads compress its frames. The calling thread cuts each
 * frame down to what changed and queues it; a worker takes it, encodes it as a PNG in memory,
 * keeps only the image data and files the result by frame index. The calling thread alone writes
 * to the file, in frame order, whenever the next result is there. The queue, the results and the
 * first error are shared under one mutex, and one condition variable serves both sides. Frames
 * must be added up to the announced count before the file is finished.
 */
#include "images/apng.h"

#include "images/output_file.h"
#include "images/png_write.h"

#include "platform/errors.h"


#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <zlib.h>

namespace engine {

namespace {

constexpr size_t MaxChunkData = 1 << 20;   // frame data is split into chunks of at most this

// Most significant byte first, as PNG stores its integers: 0x01020304 goes out as 01 02 03 04.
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
                                   int Level, std::string& Error) {
    std::vector<uint8_t> Png;
    try {
        // An Exception leaving a worker's thread function would end the process, so it is handed
        // back as text and thrown later on the calling thread.
        Png = EncodePng(Width, Height, Pixels, Level);
    } catch (const Exception& E) {
        Error = E.what();
        return {};
    }
    std::vector<uint8_t> Data;
    // Starts after the 8-byte signature. Each chunk has 12 bytes around its data (length, type,
    // check value), so the 13-byte IHDR at 8 leads to 8 + 12 + 13 = 33.
    for (size_t At = 8; At + 12 <= Png.size();) {
        const uint32_t Length = GetU32(&Png[At]);
        // The loop condition keeps this subtraction from wrapping below zero.
        if (Length > Png.size() - At - 12) break;
        if (std::memcmp(&Png[At + 4], "IDAT", 4) == 0)
            Data.insert(Data.end(), Png.begin() + At + 8, Png.begin() + At + 8 + Length);
        At += 12 + Length;
    }
    if (Data.empty()) Error = "PNG error";
    return Data;
}

} // namespace

// Passing an earlier result as Crc continues it, as if the bytes had been one run. Size 0 returns
// Crc unchanged without calling zlib, whose crc32 would restart on the null pointer an empty
// vector may give; IEND needs this.
uint32_t PngCrc(const uint8_t* Bytes, size_t Size, uint32_t Crc) {
    // zlib's CRC-32 is the PNG one; it takes at most a uInt of bytes at a time.
    uLong C = Crc;
    while (Size > 0) {
        const uInt Part = static_cast<uInt>(std::min<size_t>(Size, 1u << 30));
        C = crc32(C, Bytes, Part);
        Bytes += Part;
        Size -= Part;
    }
    return static_cast<uint32_t>(C);
}

TApngWriter::TApngWriter(const std::string& Path, int32_t Width, int32_t Height, uint32_t FrameCount,
                         uint16_t DelayNum, uint16_t DelayDen, int32_t Workers)
    : Width_(Width), Height_(Height), FrameCount_(FrameCount), DelayNum_(DelayNum), DelayDen_(DelayDen) {
    if (Width <= 0 || Height <= 0 || FrameCount == 0 || DelayDen == 0)
        throw Exception("Cannot write \"" + Path + "\": empty animation or zero delay denominator");
    // Opened only after the arguments are checked, so a refused call creates no temporary.
    File_ = std::make_unique<TOutputFile>(Path);

    static const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    File_->Write(Signature, sizeof Signature);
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

    const int32_t Count = std::max(Workers, 1);
    // Three workers give 7: AddFrame then returns with at most 6 frames unwritten.
    MaxInHand_ = static_cast<size_t>(Count) * 2 + 1;
    // The threads start last: if a write above throws, the destructor does not run, and destroying
    // a joinable std::thread would end the process.
    for (int32_t I = 0; I < Count; ++I) Workers_.emplace_back([this] { Work(); });
}

TApngWriter::~TApngWriter() { Stop(); }

// Ends and joins the workers, dropping frames still queued. May be called again, as the list is
// then empty. The caller must not hold Mutex_.
void TApngWriter::Stop() {
    {
        std::lock_guard<std::mutex> Lock(Mutex_);
        // Set under the mutex, so that a worker between testing the flag and going to sleep cannot
        // miss the wake-up.
        Stopping_ = true;
    }
    Wake_.notify_all();
    for (std::thread& T : Workers_) T.join();
    Workers_.clear();
}

// A worker: takes the oldest queued frame, compresses it, files the result by index.
void TApngWriter::Work() {
    std::unique_lock<std::mutex> Lock(Mutex_);
    for (;;) {
        Wake_.wait(Lock, [this] { return Stopping_ || !Queue_.empty(); });
        if (Stopping_) return;
        std::unique_ptr<TJob> Job = std::move(Queue_.front());
        Queue_.erase(Queue_.begin());
        // Compression runs unlocked, so other workers and the calling thread can go on meanwhile.
        Lock.unlock();
        std::string Error;
        std::vector<uint8_t> Data = CompressFrame(Job->W, Job->H, Job->Pixels, Level, Error);
        // Frees the colours early; the rectangle's place and size are still needed for the frame's
        // control chunk.
        Job->Pixels = {};
        Lock.lock();
        if (!Error.empty() && WorkError_.empty()) WorkError_ = Error;
        // Read before the job is moved: the order in which the arguments below are evaluated is
        // not fixed.
        const uint32_t Index = Job->Index;
        Done_.emplace(Index, std::make_pair(std::move(Job), std::move(Data)));
        // Wakes all, since idle workers and the calling thread wait on the same variable and a
        // single wake-up could reach the wrong one.
        Wake_.notify_all();
    }
}

// Joins the workers, then lets the output file remove its temporary and throw with the path. The
// plain throw is reached only once Finish has let go of the file.
void TApngWriter::Fail(const std::string& Reason) {
    Stop();
    if (File_) File_->Fail(Reason);
    throw Exception(Reason);
}

void TApngWriter::WriteChunk(const char Type[4], const std::vector<uint8_t>& Data) {
    std::vector<uint8_t> Head;
    PutU32(Head, static_cast<uint32_t>(Data.size()));
    Head.insert(Head.end(), Type, Type + 4);
    std::vector<uint8_t> Tail;
    // The check value covers the type and the data but not the length, so it starts at byte 4 of
    // Head.
    PutU32(Tail, PngCrc(Data.data(), Data.size(), PngCrc(Head.data() + 4, 4)));
    File_->Write(Head.data(), Head.size());
    File_->Write(Data.data(), Data.size());
    File_->Write(Tail.data(), Tail.size());
}

void TApngWriter::WriteFrame(const TJob& Job, const std::vector<uint8_t>& Data) {
    std::vector<uint8_t> Control;
    // With one data chunk per frame, frame 0 takes number 0 here and none for its IDAT; frame 1
    // takes 1 here and 2 for its fdAT.
    PutU32(Control, Sequence_++);
    PutU32(Control, static_cast<uint32_t>(Job.W));
    PutU32(Control, static_cast<uint32_t>(Job.H));
    PutU32(Control, static_cast<uint32_t>(Job.X));
    PutU32(Control, static_cast<uint32_t>(Job.Y));
    PutU16(Control, DelayNum_);
    PutU16(Control, DelayDen_);
    Control.push_back(0);   // dispose: leave the frame as it is, the next one draws over it
    Control.push_back(0);   // blend: replace the area
    WriteChunk("fcTL", Control);

    // The first frame is the still image (IDAT); later frames carry a sequence number (fdAT).
    for (size_t At = 0; At < Data.size(); At += MaxChunkData) {
        const size_t Size = std::min(MaxChunkData, Data.size() - At);
        std::vector<uint8_t> Chunk;
        // These 4 bytes come on top of MaxChunkData.
        if (Job.Index > 0) PutU32(Chunk, Sequence_++);
        Chunk.insert(Chunk.end(), Data.begin() + At, Data.begin() + At + Size);
        WriteChunk(Job.Index == 0 ? "IDAT" : "fdAT", Chunk);
    }
    // Also the index WriteReady looks up next, which keeps the file in order when frames are
    // compressed out of order.
    ++FramesWritten_;
}

// Writes the compressed frames that are next in order; with All, waits for every frame handed
// over, else only while too many are in hand.
void TApngWriter::WriteReady(bool All) {
    for (;;) {
        std::unique_lock<std::mutex> Lock(Mutex_);
        if (!WorkError_.empty()) {
            const std::string Error = WorkError_;
            // Released first, because Fail calls Stop, which takes the same mutex.
            Lock.unlock();
            Fail(Error);
        }
        auto Next = Done_.find(FramesWritten_);
        if (Next == Done_.end()) {
            const size_t InHand = FramesAdded_ - FramesWritten_;
            if (InHand == 0 || (!All && InHand < MaxInHand_)) return;
            // Any wake-up, even a spurious one, goes back to the top, where the error and the next
            // frame are looked at afresh.
            Wake_.wait(Lock);
            continue;
        }
        std::unique_ptr<TJob> Job = std::move(Next->second.first);
        std::vector<uint8_t> Data = std::move(Next->second.second);
        Done_.erase(Next);
        Lock.unlock();
        try {
            WriteFrame(*Job, Data);
        } catch (const Exception&) {
            Stop();
            throw;
        }
    }
}

void TApngWriter::AddFrame(const std::vector<TColor>& Pixels) {
    if (Pixels.size() != static_cast<size_t>(Width_) * Height_) Fail("a frame of another size");
    if (FramesAdded_ == FrameCount_) Fail("more frames than announced");
    auto Job = std::make_unique<TJob>();
    Job->Index = FramesAdded_;
    // Empty only before the first frame, as a frame has at least one pixel.
    if (Previous_.empty()) {
        Job->X = Job->Y = 0;
        Job->W = Width_;
        Job->H = Height_;
        Job->Pixels = Pixels;
    } else {
        // The smallest rectangle holding every pixel that changed; one pixel when none did.
        int32_t X0 = Width_, Y0 = Height_, X1 = -1, Y1 = -1;
        for (int32_t Y = 0; Y < Height_; ++Y) {
            const TColor* A = &Pixels[static_cast<size_t>(Y) * Width_];
            const TColor* B = &Previous_[static_cast<size_t>(Y) * Width_];
            int32_t First = 0;
            while (First < Width_ && A[First] == B[First]) ++First;
            if (First == Width_) continue;
            // Needs no lower bound: the row is known to differ at First.
            int32_t Last = Width_ - 1;
            while (A[Last] == B[Last]) --Last;
            X0 = std::min(X0, First);
            X1 = std::max(X1, Last);
            Y0 = std::min(Y0, Y);
            Y1 = Y;
        }
        // Gives a 1 x 1 rectangle at (0, 0), since a frame may not be empty.
        if (X1 < 0) X0 = Y0 = X1 = Y1 = 0;
        Job->X = X0;
        Job->Y = Y0;
        // Both ends are included: changes in columns 3 to 7 give a width of 5.
        Job->W = X1 - X0 + 1;
        Job->H = Y1 - Y0 + 1;
        Job->Pixels.resize(static_cast<size_t>(Job->W) * Job->H);
        for (int32_t Y = 0; Y < Job->H; ++Y)
            std::copy_n(&Pixels[static_cast<size_t>(Y0 + Y) * Width_ + X0], Job->W,
                        &Job->Pixels[static_cast<size_t>(Y) * Job->W]);
    }
    Previous_ = Pixels;
    {
        std::lock_guard<std::mutex> Lock(Mutex_);
        Queue_.push_back(std::move(Job));
        ++FramesAdded_;
    }
    Wake_.notify_all();
    WriteReady(false);
}

void TApngWriter::Finish() {
    // The count was already written in acTL, so the file must hold exactly that many frames.
    if (FramesAdded_ != FrameCount_)
        Fail(std::to_string(FramesAdded_) + " of " + std::to_string(FrameCount_) + " frames written");
    WriteReady(true);
    Stop();
    WriteChunk("IEND", {});
    File_->Commit();
    File_.reset();
}

} // namespace engine

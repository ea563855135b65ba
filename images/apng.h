// Writing animated PNG files.
#pragma once

#include "platform/graphics.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine {

class TOutputFile;

// Writes an animated PNG of FrameCount frames of Width x Height 8-bit RGB, each shown for
// DelayNum / DelayDen seconds, the animation repeating forever. The first frame is the whole
// image and also the still image that programs without animation support show; each later
// frame stores only the rectangle in which it differs from the one before (at least one
// pixel), drawn over it.
//
// Frames are compressed on Workers threads of the writer's own while the caller goes on; at
// most a few frames per worker wait in memory. The file appears under its name only once
// Finish returns (see TOutputFile); a writer destroyed before that leaves no file.
class TApngWriter {
public:
    // zlib level of the frames' data: chosen by measurement on the demo's frames, where
    // higher levels cost far more time for a few per cent of size.
    static constexpr int Level = 6;

    // Starts the file at a temporary name beside Path. Throws Exception naming the path when
    // it cannot be created, and for a size below 1 x 1, a frame count of 0, a DelayDen of 0.
    // Workers below 1 count as 1.
    TApngWriter(const std::string& Path, int32_t Width, int32_t Height, uint32_t FrameCount,
                uint16_t DelayNum, uint16_t DelayDen, int32_t Workers = 1);
    ~TApngWriter();
    TApngWriter(const TApngWriter&) = delete;
    TApngWriter& operator=(const TApngWriter&) = delete;

    // Hands over the next frame: Width x Height colours (0x00BBGGRR), top row first; waits
    // while too many frames are in hand. Throws Exception for a frame of another size, one
    // frame too many, or a failed compression or write of an earlier frame.
    void AddFrame(const std::vector<TColor>& Pixels);

    // Writes the remaining frames and the end, and puts the file in place. Throws Exception
    // when frames are missing or the file cannot be written.
    void Finish();

private:
    struct TJob {
        uint32_t Index;
        int32_t X, Y, W, H;
        std::vector<TColor> Pixels;   // the rectangle's colours
    };
    void Work();
    void WriteReady(bool All);
    void WriteChunk(const char Type[4], const std::vector<uint8_t>& Data);
    void WriteFrame(const TJob& Job, const std::vector<uint8_t>& Data);
    [[noreturn]] void Fail(const std::string& Reason);
    void Stop();

    std::unique_ptr<TOutputFile> File_;
    int32_t Width_, Height_;
    uint32_t FrameCount_;
    uint16_t DelayNum_, DelayDen_;
    uint32_t FramesAdded_ = 0, FramesWritten_ = 0;
    uint32_t Sequence_ = 0;   // shared by the frame-control and frame-data chunks
    std::vector<TColor> Previous_;
    size_t MaxInHand_;

    // Shared with the workers, under Mutex_.
    std::mutex Mutex_;
    std::condition_variable Wake_;   // a job queued, a result made, or the end
    std::vector<std::unique_ptr<TJob>> Queue_;
    std::map<uint32_t, std::pair<std::unique_ptr<TJob>, std::vector<uint8_t>>> Done_;
    std::string WorkError_;
    bool Stopping_ = false;
    std::vector<std::thread> Workers_;
};

// The PNG chunk check value: CRC-32 (reflected polynomial 0xEDB88320) of Size bytes.
uint32_t PngCrc(const uint8_t* Bytes, size_t Size, uint32_t Crc = 0);

} // namespace engine

// Writing animated PNG files.
#pragma once

#include "platform/graphics.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace engine {

// Writes an animated PNG of FrameCount frames, each a whole Width x Height 8-bit RGB image
// shown for DelayNum / DelayDen seconds, the animation repeating forever. The first frame is
// also the still image that programs without animation support show.
//
// Frames are written as they come, so memory holds one frame at a time. The file is complete
// once Finish returns; a writer destroyed before that removes its file.
class TApngWriter {
public:
    // Creates Path. Throws Exception naming the path when it cannot be created, and for a size
    // below 1 x 1, a frame count of 0 or a DelayDen of 0.
    TApngWriter(const std::string& Path, int32_t Width, int32_t Height, uint32_t FrameCount,
                uint16_t DelayNum, uint16_t DelayDen);
    ~TApngWriter();
    TApngWriter(const TApngWriter&) = delete;
    TApngWriter& operator=(const TApngWriter&) = delete;

    // Appends the next frame: Width x Height colours (0x00BBGGRR), top row first. Throws
    // Exception for a frame of another size, one frame too many, or a failed write.
    void AddFrame(const std::vector<TColor>& Pixels);

    // Ends the file after the last announced frame. Throws Exception when frames are missing or
    // the file cannot be written.
    void Finish();

private:
    void WriteChunk(const char Type[4], const std::vector<uint8_t>& Data);
    [[noreturn]] void Fail(const std::string& Reason);

    std::string Path_;
    std::FILE* File_ = nullptr;
    int32_t Width_, Height_;
    uint32_t FrameCount_;
    uint16_t DelayNum_, DelayDen_;
    uint32_t FramesWritten_ = 0;
    uint32_t Sequence_ = 0;   // shared by the frame-control and frame-data chunks
};

// The PNG chunk check value: CRC-32 (reflected polynomial 0xEDB88320) of Size bytes.
uint32_t PngCrc(const uint8_t* Bytes, size_t Size, uint32_t Crc = 0);

} // namespace engine

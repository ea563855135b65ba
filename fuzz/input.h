// Sequential reading of a fuzz input; past its end every value reads as zero.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace engine::fuzz {

class TInput {
public:
    TInput(const uint8_t* Data, size_t Size) : Data_(Data), Size_(Size) {}

    bool Empty() const { return Pos_ >= Size_; }

    uint8_t U8() { return Pos_ < Size_ ? Data_[Pos_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() {
        const uint32_t Low = U16();
        return Low | (static_cast<uint32_t>(U16()) << 16);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // Any 32-bit pattern, NaNs and infinities included.
    float F32() { return std::bit_cast<float>(U32()); }
    // A value from 0 to Count - 1 (Count > 0).
    uint32_t Below(uint32_t Count) { return U16() % Count; }

private:
    const uint8_t* Data_;
    size_t Size_;
    size_t Pos_ = 0;
};

} // namespace engine::fuzz

// SoftExt and the x87's long double, bit for bit: the same significand and sign-and-exponent.
// Only for builds where long double is the x87 format.
#pragma once

#include "engine/softext.h"

#include <cstdint>
#include <cstring>

namespace engine::test {

inline SoftExt SoftFromNative(long double V) {
    uint64_t M;
    uint16_t SE;
    std::memcpy(&M, &V, 8);
    std::memcpy(&SE, reinterpret_cast<const char*>(&V) + 8, 2);
    return SoftExt::FromBits(SE, M);
}

inline long double NativeFromSoft(SoftExt V) {
    long double R = 0;
    const uint64_t M = V.Significand();
    const uint16_t SE = V.SignExponent();
    std::memcpy(&R, &M, 8);
    std::memcpy(reinterpret_cast<char*>(&R) + 8, &SE, 2);
    return R;
}

} // namespace engine::test

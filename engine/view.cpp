#include "engine/view.h"

#include "engine/geometry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace engine {

namespace {

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
// One number of a view: the whole of Text, in the C locale's form.
bool ReadNumber(const std::string& Text, float& Value) {
    const char* const End = Text.data() + Text.size();
    const char* Begin = Text.data();
    if (Begin != End && *Begin == '+') ++Begin;
    const std::from_chars_result R = std::from_chars(Begin, End, Value);
    return R.ec == std::errc() && R.ptr == End && std::isfinite(Value);
}

// The fewest digits that read back as Value.
std::string Shortest(float Value) {
    char Text[32];
    const std::to_chars_result R = std::to_chars(Text, Text + sizeof Text, Value);
    return std::string(Text, R.ptr);
}
#else
// The same where the C++ library lacks the floating-point from_chars and to_chars (the
// WebAssembly build's): the C library's conversions, which round correctly, held to the same
// forms: a sign, digits with at most one point, an exponent.
bool ReadNumber(const std::string& Text, float& Value) {
    size_t I = !Text.empty() && (Text[0] == '+' || Text[0] == '-') ? 1 : 0;
    size_t Digits = 0;
    const auto Skip = [&] {
        while (I < Text.size() && std::isdigit(static_cast<unsigned char>(Text[I]))) ++I, ++Digits;
    };
    Skip();
    if (I < Text.size() && Text[I] == '.') ++I, Skip();
    if (Digits == 0) return false;
    if (I < Text.size() && (Text[I] == 'e' || Text[I] == 'E')) {
        ++I;
        if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) ++I;
        const size_t Before = Digits;
        Skip();
        if (Digits == Before) return false;
    }
    if (I != Text.size()) return false;
    char* End = nullptr;
    Value = std::strtof(Text.c_str(), &End);
    return End == Text.c_str() + Text.size() && std::isfinite(Value);
}

// The fewest significant digits that read back as Value; written without an exponent when that
// is no longer (40, not 4e+01).
std::string Shortest(float Value) {
    char Text[64];
    for (int Digits = 1; Digits <= 9; ++Digits) {
        std::snprintf(Text, sizeof Text, "%.*g", Digits, static_cast<double>(Value));
        if (std::strtof(Text, nullptr) == Value) break;
    }
    std::string Best = Text;
    if (Best.find('e') == std::string::npos) return Best;
    for (int Places = 0; Places <= 9; ++Places) {
        std::snprintf(Text, sizeof Text, "%.*f", Places, static_cast<double>(Value));
        if (std::strtof(Text, nullptr) != Value) continue;
        if (std::string(Text).size() <= Best.size()) Best = Text;
        break;
    }
    return Best;
}
#endif

} // namespace

bool ParseView(const std::string& Text, TView& View, std::string& Message) {
    const std::string Usage = "AZIMUTH,ELEVATION,DISTANCE: degrees, degrees from -" +
                              Shortest(MaxViewElevation) + " to " + Shortest(MaxViewElevation) +
                              ", units from " + Shortest(MinViewDistance) + " to " +
                              Shortest(MaxViewDistance) + "; not '" + Text + "'";
    float Values[3];
    size_t From = 0;
    for (int I = 0; I < 3; ++I) {
        const size_t Comma = I < 2 ? Text.find(',', From) : Text.size();
        if (Comma == std::string::npos || !ReadNumber(Text.substr(From, Comma - From), Values[I])) {
            Message = Usage;
            return false;
        }
        From = Comma + 1;
    }
    if (std::fabs(Values[1]) > MaxViewElevation || !(Values[2] >= MinViewDistance && Values[2] <= MaxViewDistance)) {
        Message = Usage;
        return false;
    }
    View = {TurnedAzimuth(Values[0], 0), Values[1], Values[2]};
    return true;
}

std::string FormatView(const TView& View) {
    return Shortest(View.Azimuth) + "," + Shortest(View.Elevation) + "," + Shortest(View.Distance);
}

TView OrbitView(const TView& Start, uint32_t Tick) {
    return {TurnedAzimuth(Start.Azimuth, Tick), Start.Elevation, Start.Distance};
}

void TOrbitControl::Drag(int32_t Dx, int32_t Dy) {
    Touched_ = true;
    Start_.Azimuth = TurnedAzimuth(Start_.Azimuth - static_cast<float>(Dx) * 0.4f, 0);
    Start_.Elevation = std::clamp(Start_.Elevation + static_cast<float>(Dy) * 0.4f, -MaxViewElevation, MaxViewElevation);
}

void TOrbitControl::Zoom(float Steps) {
    Touched_ = true;
    float D = Start_.Distance;
    // Beyond 100 steps either way the distance is at a limit anyway; no steps for NaN.
    float S = Steps == Steps ? std::clamp(Steps, -100.0f, 100.0f) : 0.0f;
    for (; S >= 1.0f; S -= 1.0f) D = D * 0.9f;
    for (; S <= -1.0f; S += 1.0f) D = D / 0.9f;
    D = D * (1.0f - 0.1f * S);  // what is left of a pinch, less than a step
    Start_.Distance = std::clamp(D, MinViewDistance, MaxViewDistance);
}

void TOrbitControl::TogglePause(uint32_t Now) {
    Touched_ = true;
    if (Paused_) {
        Held_ = Now - PausedAt_;
    } else {
        PausedAt_ = FrameTick(Now);
    }
    Paused_ = !Paused_;
}

void TOrbitControl::Reset(uint32_t Now) {
    Touched_ = true;
    Start_ = Home_;
    Paused_ = false;
    Held_ = Now;
}

} // namespace engine

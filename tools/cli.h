// Command-line helpers shared by the tools.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace engine {

// Text as a whole decimal number within [Min, Max], or nothing.
inline std::optional<int64_t> ParseInteger(const std::string& Text, int64_t Min, int64_t Max) {
    if (Text.empty()) return std::nullopt;
    char* End = nullptr;
    errno = 0;
    const long long V = std::strtoll(Text.c_str(), &End, 10);
    if (errno != 0 || *End != '\0' || V < Min || V > Max) return std::nullopt;
    return V;
}

} // namespace engine

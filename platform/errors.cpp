/*
 * Turns a failed check into an exception carrying its source position.
 */
#include "platform/errors.h"

#include <cstdio>
#include <cstring>

namespace engine {

[[noreturn]] void AssertionFailed(const char* Text, const char* File, int Line) {
    const char* Base = std::strrchr(File, '/');
    Base = Base ? Base + 1 : File;
    // Longer messages are cut to 511 characters plus the terminator.
    char Message[512];
    std::snprintf(Message, sizeof Message, "%s (%s, line %d)", Text, Base, Line);
    throw EAssertionFailed(Message);
}

} // namespace engine

#include "platform/program.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <cstdlib>
#else
#include <climits>
#include <unistd.h>
#endif

namespace engine {

std::string ProgramFolder() {
#ifdef _WIN32
    // The program's full name, as the C library found it at start.
    const char* Exe = _pgmptr;
    if (!Exe || !*Exe) return {};
#else
    char Exe[PATH_MAX];
    const ssize_t Length = readlink("/proc/self/exe", Exe, sizeof Exe - 1);
    if (Length <= 0) return {};
    Exe[Length] = '\0';
#endif
    std::error_code Error;
    const std::filesystem::path Path = std::filesystem::absolute(Exe, Error);
    return Error ? std::string() : Path.parent_path().string();
}

} // namespace engine

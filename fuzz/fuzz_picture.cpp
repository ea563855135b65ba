// The picture loader on arbitrary bytes, saved under the extension FUZZ_PICTURE_EXTENSION.
// Only errors of the engine's own hierarchy may come out; anything else is a finding.

#include "platform/errors.h"
#include "platform/picture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// One file per process in the temporary folder, written for every input.
const std::string& InputPath() {
    static const std::string Path = [] {
        std::error_code Error;
        std::filesystem::path Dir = std::filesystem::temp_directory_path(Error);
        if (Error) Dir = "/tmp";
        return (Dir / ("fuzz-" + std::to_string(getpid()) + FUZZ_PICTURE_EXTENSION)).string();
    }();
    return Path;
}

// Removes the file when the load is over, whichever way it ends.
struct TRemoveInput {
    ~TRemoveInput() { std::remove(InputPath().c_str()); }
};

void WriteInput(const uint8_t* Data, size_t Size) {
    std::FILE* F = std::fopen(InputPath().c_str(), "wb");
    if (!F) {
        std::perror(InputPath().c_str());
        std::abort();
    }
    if (Size > 0 && std::fwrite(Data, 1, Size, F) != Size) std::abort();
    if (std::fclose(F) != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    WriteInput(Data, Size);
    const TRemoveInput Remove;
    try {
        const engine::TPicture Picture = engine::LoadPicture(InputPath());
        // A decoded picture has pixels, exactly Width x Height of them.
        if (Picture.Width <= 0 || Picture.Height <= 0 ||
            Picture.Pixels.size() != static_cast<size_t>(Picture.Width) * static_cast<size_t>(Picture.Height)) {
            std::fprintf(stderr, "picture of %d x %d with %zu pixels\n", Picture.Width, Picture.Height,
                         Picture.Pixels.size());
            std::abort();
        }
    } catch (const engine::Exception&) {
    }
    return 0;
}

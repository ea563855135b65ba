// Command-line helpers shared by the tools.
#pragma once

#include "engine/raster.h"
#include "platform/errors.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>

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

// Whether Dir ("" for the current folder) holds both of the demo's textures.
inline bool HoldsTextures(const std::string& Dir) {
    std::error_code Error;
    const std::filesystem::path Base = Dir.empty() ? "." : Dir;
    return std::filesystem::is_regular_file(Base / "wall.jpg", Error) &&
           std::filesystem::is_regular_file(Base / "height.jpg", Error);
}

// The installed textures' folder as seen from the running program (<prefix>/bin/<program>
// finds <prefix>/share/engine); empty when the program does not run from an installation.
inline std::string InstalledTextureDir() {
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
    const std::filesystem::path Dir = std::filesystem::path(Exe).parent_path().parent_path() / "share" / "engine";
    return HoldsTextures(Dir.string()) ? Dir.string() : std::string();
}

// The folder to read the textures from when none is given: the current folder when it holds
// them, else the first of Others that does (empty entries skipped), else the current folder
// (so that the error names it). "" stands for the current folder.
inline std::string DefaultTextureDir(std::initializer_list<std::string> Others) {
    if (HoldsTextures("")) return {};
    for (const std::string& Dir : Others)
        if (!Dir.empty() && HoldsTextures(Dir)) return Dir;
    return {};
}

// The message for a texture that did not load, after "<program>: ": the loader's message,
// for a JPEG error preceded by the file's name and followed by the decoder's meaning, and for
// a missing file followed by where the textures were looked for; one line. Dir is the folder used
// ("" for the current one); Given says whether the user named it.
inline std::string TextureError(const std::exception& E, const std::string& Dir, bool Given) {
    if (const auto* Jpeg = dynamic_cast<const EJPEG*>(&E)) {
        std::string Text = Jpeg->FileName().empty() ? "" : Jpeg->FileName() + ": ";
        Text += Jpeg->what();
        if (!Jpeg->Meaning().empty()) Text += " (" + Jpeg->Meaning() + ")";
        return Text;
    }
    std::string Text = E.what();
    if (dynamic_cast<const EFOpenError*>(&E)) {
        std::error_code Error;
        const std::string Folder = Dir.empty() ? std::filesystem::current_path(Error).string()
                                               : std::filesystem::absolute(Dir, Error).lexically_normal().string();
        Text += Given ? " (the textures are read from " + Folder + ", given with --textures)"
                      : " (the textures are read from the current folder, " + Folder +
                            "; give another with --textures DIR)";
    }
    return Text;
}

// The --kernel option's text, shared by the tools' help.
inline constexpr const char* KernelHelp =
    "  --kernel NAME    fill kernel: plain (the reference, pixel by pixel: slow), scalar or\n"
    "                   avx2 (default: the fastest this processor runs, avx2 where it can);\n"
    "                   the pixels are the same for every kernel\n";

// The fill kernel a --kernel value names; otherwise nothing, with the reason in Why (an
// unknown name, or a kernel that this processor or build does not run).
inline std::optional<TFillKernel> ParseKernel(const std::string& Text, std::string& Why) {
    TFillKernel Kernel;
    if (!FillKernelByName(Text, Kernel)) {
        Why = "--kernel takes plain, scalar or avx2, not '" + Text + "'";
        return std::nullopt;
    }
    if (!FillKernelAvailable(Kernel)) {
        Why = "--kernel " + Text + " does not run here: this processor (or this build) has no AVX2; use --kernel scalar or --kernel plain";
        return std::nullopt;
    }
    return Kernel;
}

} // namespace engine

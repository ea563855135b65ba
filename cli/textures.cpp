#include "cli/textures.h"

#include "platform/errors.h"

#include <climits>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace engine::cli {

bool HoldsTextures(const std::string& Dir) {
    std::error_code Error;
    const std::filesystem::path Base = Dir.empty() ? "." : Dir;
    return std::filesystem::is_regular_file(Base / "wall.jpg", Error) &&
           std::filesystem::is_regular_file(Base / "height.jpg", Error);
}

std::string InstalledTextureDir() {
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

std::string DefaultTextureDir(std::initializer_list<std::string> Others) {
    if (HoldsTextures("")) return {};
    for (const std::string& Dir : Others)
        if (!Dir.empty() && HoldsTextures(Dir)) return Dir;
    return {};
}

std::string TextureError(const std::exception& E, const std::string& Dir, bool Given) {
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

} // namespace engine::cli

/*
 * Chooses the folder the textures are read from and words the error when reading them fails.
 * FindTextures tries places in order and records each in Looked; TextureError turns that record
 * into a message saying where the search went.
 */
#include "cli/textures.h"

#include "platform/errors.h"
#include "platform/program.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace engine::cli {

namespace {

namespace fs = std::filesystem;

bool HoldsTextures(const fs::path& Dir) {
    // The error_code overloads report failure without throwing, so a missing or unreadable folder
    // simply counts as not holding the textures.
    std::error_code Error;
    return fs::is_regular_file(Dir / "wall.jpg", Error) && fs::is_regular_file(Dir / "height.jpg", Error);
}

std::string Absolute(const std::string& Dir) {
    std::error_code Error;
    const fs::path Path = fs::absolute(Dir.empty() ? fs::path(".") : fs::path(Dir), Error).lexically_normal();
    std::string Text = Path.string();
    // "/a/b/." normalises to "/a/b/": without the separator, unless it is the root.
    if (Text.size() > 1 && (Text.back() == '/' || Text.back() == '\\') && Path.has_relative_path()) Text.pop_back();
    return Text;
}

} // namespace

TTextureFolders FindTextures(const std::optional<std::string>& Given,
                             const std::vector<std::pair<std::string, std::string>>& Extra) {
    TTextureFolders Folders;
    // A folder the user names is taken without looking inside it and without falling back to
    // another.
    if (Given) {
        Folders.Dir = *Given;
        Folders.Given = true;
        Folders.Looked.emplace_back("the folder given with --textures", Absolute(*Given));
        return Folders;
    }
    std::vector<std::pair<std::string, std::string>> Places = {{"the current folder", Absolute("")}};
    const std::string Program = ProgramFolder();
    if (!Program.empty()) {
        Places.emplace_back("beside the program", Absolute(Program));
        const fs::path Bin = Program;
        // A program in /opt/x/bin also looks in /opt/x/share/engine.
        if (Bin.filename() == "bin")
            Places.emplace_back("the installed textures", Absolute((Bin.parent_path() / "share" / "engine").string()));
    }
    Places.insert(Places.end(), Extra.begin(), Extra.end());
    for (const auto& [What, Path] : Places) {
        const std::string Dir = Absolute(Path);
        // Places may coincide, as when the program is started from its own folder; comparing
        // normalised paths keeps each folder to one entry.
        const auto Same = [&](const auto& Place) { return Place.second == Dir; };
        if (std::any_of(Folders.Looked.begin(), Folders.Looked.end(), Same)) continue;
        Folders.Looked.emplace_back(What, Dir);
        // When no place qualifies, the loop ends with Dir untouched and Looked listing every
        // distinct folder tried.
        if (HoldsTextures(Dir)) {
            // The current folder stays "", as the user sees it.
            if (Folders.Looked.size() > 1) Folders.Dir = Dir;
            break;
        }
    }
    return Folders;
}

std::string TextureError(const std::exception& E, const TTextureFolders& Folders, const std::string& Option) {
    if (const auto* Jpeg = dynamic_cast<const EJPEG*>(&E)) {
        std::string Text = Jpeg->FileName().empty() ? "" : Jpeg->FileName() + ": ";
        Text += Jpeg->what();
        if (!Jpeg->Meaning().empty()) Text += " (" + Jpeg->Meaning() + ")";
        return Text;
    }
    std::string Text = E.what();
    // Only a file that could not be opened makes the search worth telling; other errors keep their
    // own text.
    if (!dynamic_cast<const EFOpenError*>(&E) || Folders.Looked.empty()) return Text;
    if (Folders.Given) return Text + " (the textures are read from " + Folders.Looked.front().second + ", given with " + Option + ")";
    Text += " (the textures were looked for in ";
    for (size_t I = 0; I < Folders.Looked.size(); ++I) {
        if (I > 0) Text += "; ";
        Text += Folders.Looked[I].first + ", " + Folders.Looked[I].second;
    }
    // An empty Option leaves the advice out.
    if (!Option.empty()) Text += "; give another folder with " + Option + " DIR";
    return Text + ")";
}

} // namespace engine::cli

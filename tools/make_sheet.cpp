// Lays pictures of the same size out in a grid, row by row, as one PNG: the README's sheet of
// models is made from engine-render's frames this way. The cells are every PNG file of a
// folder, in the byte order of their names; the gaps between and around them, and the places
// of a short last row, are one colour. The output depends on nothing but the pictures and the
// options.
//
// Usage: make-sheet --cells DIR --out FILE.png [--columns N] [--gap PX] [--background C]

#include "cli/options.h"
#include "platform/errors.h"
#include "platform/picture.h"
#include "images/png_write.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

const char* const Usage =
    "Usage: make-sheet --cells DIR --out FILE.png [--columns N] [--gap PX] [--background C]\n"
    "Lays the PNG pictures of DIR (every file whose name ends in .png, in the byte order of\n"
    "their names) out in a grid, row by row, as one PNG picture. Every picture must be of the\n"
    "same size.\n"
    "\n"
    "Options:\n"
    "  --cells DIR       the folder of the pictures\n"
    "  --out FILE        the sheet, a name ending in .png; it appears only when whole\n"
    "  --columns N       cells per row, 1 to 64 (default 3)\n"
    "  --gap PX          pixels between the cells and around them, 0 to 256 (default 4)\n"
    "  --background C    the colour of the gaps and of empty places: #RRGGBB or RRGGBB, or\n"
    "                    white, black, grey, slate (default #20242c)\n"
    "  --help            this text\n"
    "  --version         the program's name and version\n";

constexpr engine::TColor DefaultBackground = 0x2C2420;   // #20242c: a darker slate than a model's

std::string Lower(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char C) {
        return static_cast<char>(C >= 'A' && C <= 'Z' ? C + ('a' - 'A') : C);
    });
    return Text;
}

// The .png files of Folder (the extension in any case), sorted by the bytes of their names.
std::vector<std::filesystem::path> CellFiles(const std::filesystem::path& Folder) {
    std::error_code Error;
    std::filesystem::directory_iterator It(Folder, Error);
    if (Error) throw engine::Exception("Cannot read the folder \"" + Folder.string() + "\": " + Error.message());
    std::vector<std::filesystem::path> Files;
    for (const auto& Entry : It) {
        if (Lower(Entry.path().extension().string()) == ".png" && Entry.is_regular_file()) Files.push_back(Entry.path());
    }
    std::sort(Files.begin(), Files.end(), [](const auto& A, const auto& B) {
        return A.filename().string() < B.filename().string();
    });
    if (Files.empty()) throw engine::Exception("no .png file in the folder \"" + Folder.string() + "\"");
    return Files;
}

} // namespace

int main(int Argc, char** Argv) {
    std::optional<std::string> Cells, Out;
    std::optional<int64_t> Columns, Gap;
    std::optional<engine::TColor> Background;
    engine::cli::TCommandLine Command("make-sheet", Usage);
    Command.Option("--cells", Cells);
    Command.Option("--out", Out);
    Command.Option("--columns", Columns, 1, 64, "a whole number from 1 to 64");
    Command.Option("--gap", Gap, 0, 256, "a whole number from 0 to 256");
    Command.Option("--background", Background);
    Command.Parse(Argc, Argv);
    if (!Cells || !Out) Command.Refuse("--cells DIR and --out FILE are required");
    if (Out->size() <= 4 || Lower(engine::ExtensionOf(*Out)) != "png")
        Command.Refuse("--out takes a name ending in .png, not '" + *Out + "'");
    const int64_t Cols = Columns.value_or(3), Border = Gap.value_or(4);
    const engine::TColor Fill = Background.value_or(DefaultBackground);

    try {
        const std::vector<std::filesystem::path> Files = CellFiles(*Cells);
        std::vector<engine::TPicture> Pictures;
        for (const auto& File : Files) {
            try {
                Pictures.push_back(engine::LoadPicture(File.string()));
            } catch (const std::exception& E) {
                // The loader names the file only when it cannot open it.
                throw engine::Exception(File.string() + ": " + E.what());
            }
            const engine::TPicture& P = Pictures.back();
            if (P.Width != Pictures[0].Width || P.Height != Pictures[0].Height)
                throw engine::Exception("\"" + File.string() + "\" is " + std::to_string(P.Width) + "x" +
                                        std::to_string(P.Height) + ", not " + std::to_string(Pictures[0].Width) +
                                        "x" + std::to_string(Pictures[0].Height) + " as \"" + Files[0].string() + "\"");
        }
        const int64_t N = static_cast<int64_t>(Pictures.size());
        const int64_t Across = std::min<int64_t>(Cols, N), Down = (N + Cols - 1) / Cols;
        const int64_t CellW = Pictures[0].Width, CellH = Pictures[0].Height;
        const int64_t W = Across * CellW + (Across + 1) * Border, H = Down * CellH + (Down + 1) * Border;
        // As large as the picture loader reads back, and no larger.
        if (W * H > engine::MaxPicturePixels)
            throw engine::Exception("the sheet would be " + std::to_string(W) + "x" + std::to_string(H) +
                                    ", more than " + std::to_string(engine::MaxPicturePixels) + " pixels");
        std::vector<engine::TColor> Sheet(static_cast<size_t>(W * H), Fill);
        for (int64_t I = 0; I < N; ++I) {
            const int64_t Left = Border + (I % Cols) * (CellW + Border);
            const int64_t Top = Border + (I / Cols) * (CellH + Border);
            const engine::TPicture& P = Pictures[static_cast<size_t>(I)];
            for (int64_t Y = 0; Y < CellH; ++Y)
                for (int64_t X = 0; X < CellW; ++X)
                    Sheet[static_cast<size_t>((Top + Y) * W + Left + X)] = P.Pixels[static_cast<size_t>(Y * CellW + X)] & 0xFFFFFF;
        }
        engine::WritePng(*Out, static_cast<int32_t>(W), static_cast<int32_t>(H), Sheet);
        std::printf("%s: %lldx%lld, %lld cells\n", Out->c_str(), static_cast<long long>(W), static_cast<long long>(H),
                    static_cast<long long>(N));
    } catch (const std::exception& E) {
        std::fprintf(stderr, "make-sheet: %s\n", E.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

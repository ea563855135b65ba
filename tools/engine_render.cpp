// engine-render: renders the demo's frames without a window and writes them as PNG files, or
// as one animated PNG.
#include "demo/demo.h"
#include "cli/kernel.h"
#include "cli/options.h"
#include "cli/textures.h"
#include "cli/viewer.h"
#include "engine/backbuffer.h"
#include "engine/parallel.h"
#include "platform/errors.h"
#include "images/apng.h"
#include "images/png_write.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <strings.h>

namespace {

const char* const Usage =
    "Usage: engine-render --out FILE.png [options]\n"
    "       engine-render --apng FILE.png [options]\n"
    "       engine-render --no-write [options]\n"
    "Renders frames of the demo scene without a window and writes each as a PNG file, or all\n"
    "of them as one animated PNG: exactly the pixels the demo window shows for the same tick.\n"
    "With --scene, the scene is a model from a file instead, seen by the same camera.\n"
    "\n"
    "Options:\n"
    "  --out FILE       output file, a name ending in .png; with --frames above 1 it must hold\n"
    "                   one number conversion such as %d or %04d, filled with the frame's\n"
    "                   index (0, 1, ...)\n"
    "  --apng FILE      one animated PNG holding every frame, played in a loop; alone or\n"
    "                   together with --out (a name ending in .png or .apng)\n"
    "  --delay MS       how long the animation shows each frame, 0 to 65535 ms (default: the\n"
    "                   --step value, without its sign)\n"
    "  --tick MS        tick-counter reading of the first frame, 0 to 4294967295 ms (default\n"
    "                   0); the camera turns once every 62832 ms\n"
    "  --frames N       number of frames (default 1)\n"
    "  --step MS        ticks between frames (default 16)\n"
    "  --size WxH       image size (default 616x540); H at least 2\n"
    "  --scene FILE     draw the model in FILE (.obj with its .mtl and pictures, .gltf or\n"
    "                   .glb) in place of the demo scene, scaled and moved so that the\n"
    "                   camera shows it whole (see docs/models.md)\n"
    "%VIEWER%"
#ifdef _WIN32
    "  --textures DIR   folder holding wall.jpg and height.jpg (default: the current folder\n"
    "                   when it holds both, else the program's folder, where the package\n"
    "                   keeps them)\n"
#else
    "  --textures DIR   folder holding wall.jpg and height.jpg (default: the first that holds\n"
    "                   both of the current folder, the program's folder and, for a program\n"
    "                   installed in PREFIX/bin, PREFIX/share/engine)\n"
#endif
    "  --threads N      threads per frame; the pixels are the same for any N (default: one per\n"
    "                   40,000 pixels of the image, at most 8 and at most the cores: 8 at\n"
    "                   616x540, 1 at 320x240)\n";
// The options after --kernel.
const char* const UsageEnd =
    "  --no-write       render and count only, writing no file (for long runs)\n"
    "  --memory         print the resident memory after the first and after the last frame on\n"
    "                   standard error\n"
    "  --help           this text\n"
    "  --version        the program's name and version\n"
    "\n"
    "Standard output gets one line per frame: the number of pixels that passed the depth\n"
    "test. Each file appears under its name only when it is whole. Exit status: 0 on success,\n"
    "1 when a texture or the model does not load or a file cannot be written, 2 for a wrong command line.\n";

struct TOptions {
    std::string Out;
    uint32_t Tick = 0;
    int64_t Frames = 1;
    uint32_t Step = 16;
    int64_t StepGiven = 16;   // as written, for the default delay
    std::string Apng;
    std::optional<int64_t> Delay;
    int32_t Width = 616, Height = 540;
    std::optional<std::string> Textures;
    std::optional<std::string> Scene;
    int32_t Threads = 0;      // 0: the default for the size
    engine::TFillKernel Kernel = engine::FastestFillKernel();
    bool NoWrite = false;
    bool Memory = false;
    std::optional<engine::TShading> Shading;
    std::optional<engine::TColor> Background;
    std::optional<engine::TView> View;
    bool Strict = false;
};

// Being noreturn, it lets ParseOptions dereference an optional right after the check that calls
// this.
[[noreturn]] void Fail(const std::string& Message) { engine::cli::Refuse("engine-render", Message); }

// Checks that Pattern holds exactly one integer conversion (%d, %0Nd, %Nd) and otherwise
// only "%%"; the pattern is then safe to give to snprintf with one int.
bool IsFramePattern(const std::string& Pattern) {
    // "a%%b%03d.png" has one conversion and passes. "%d-%d" has two, and "100%.png" has a '%'
    // followed by something else, so both are refused.
    int Conversions = 0;
    for (size_t I = 0; I < Pattern.size(); ++I) {
        if (Pattern[I] != '%') continue;
        ++I;
        if (I < Pattern.size() && Pattern[I] == '%') continue;
        size_t Digits = 0;
        // Three digits at most keep the field width to 999. A fourth digit stands where the 'd' is
        // expected and makes the pattern fail, as flags such as '-' and length letters do.
        while (I < Pattern.size() && Pattern[I] >= '0' && Pattern[I] <= '9' && Digits < 3) {
            ++I;
            ++Digits;
        }
        if (I >= Pattern.size() || Pattern[I] != 'd') return false;
        ++Conversions;
    }
    return Conversions == 1;
}

// Numbered must be true only for a Pattern that IsFramePattern accepts, because the text goes to
// snprintf as its format. Index fits an int, since --frames stops at 1,000,000,000.
std::string FrameFileName(const std::string& Pattern, int64_t Index, bool Numbered) {
    if (!Numbered) return Pattern;
    // The first call only measures. For "frame-%04d.png" and index 7 it returns 14, the length of
    // "frame-0007.png"; the buffer gets 15 for the terminating zero, and the last resize drops
    // that again.
    const int Size = std::snprintf(nullptr, 0, Pattern.c_str(), static_cast<int>(Index));
    std::string Out(static_cast<size_t>(Size) + 1, '\0');
    std::snprintf(Out.data(), Out.size(), Pattern.c_str(), static_cast<int>(Index));
    Out.resize(static_cast<size_t>(Size));
    return Out;
}

// Whether the names A and B, however spelt, name one file: the same path once made absolute,
// with links resolved and "." and ".." taken out (on Windows in any case), or, for files that
// exist, the same file (a hard link).
bool SameFile(const std::string& A, const std::string& B) {
    namespace fs = std::filesystem;
    std::error_code Error;
    // Asks the file system first, since two hard links have different paths that no rewriting
    // makes equal. It can answer only when both exist; otherwise the paths are compared.
    if (fs::exists(A, Error) && fs::exists(B, Error) && fs::equivalent(A, B, Error)) return true;
    const auto Canonical = [](const std::string& Name) {
        std::error_code Failed;
        fs::path Path = fs::weakly_canonical(fs::absolute(Name, Failed), Failed);
        // When links cannot be resolved, the path is tidied as text alone, so that a comparison is
        // still made.
        if (Failed) Path = fs::absolute(Name, Failed).lexically_normal();
        return Path.string();
    };
    const std::string CA = Canonical(A), CB = Canonical(B);
#ifdef _WIN32
    return CA.size() == CB.size() && strcasecmp(CA.c_str(), CB.c_str()) == 0;
#else
    return CA == CB;
#endif
}

// Whether one of the Frames files that --out Pattern names (Numbered: a frame-number
// pattern) is the file Name: an index such a file holds shows among the digits of Name, or
// of its absolute form, so only those are tried.
bool FramesInclude(const std::string& Pattern, bool Numbered, int64_t Frames, const std::string& Name) {
    if (!Numbered) return SameFile(Pattern, Name);
    std::error_code Error;
    // The absolute form is searched too, because the digits may stand in a part of the path that
    // Name leaves out or reaches through a link.
    const std::string Texts[] = {Name, std::filesystem::weakly_canonical(std::filesystem::absolute(Name, Error), Error).string()};
    std::set<int64_t> Indexes;
    // Collects each run of up to ten digits from every starting point. "f12.png" gives 1, 12 and
    // 2; with 20 frames all three are tried, and for "f%02d.png" index 12 matches. Ten digits
    // suffice, as no index has more than nine, and a number padded with more zeros still ends in a
    // run that gives its value.
    for (const std::string& Text : Texts)
        for (size_t I = 0; I < Text.size(); ++I)
            for (size_t N = 1; N <= 10 && I + N <= Text.size() && std::isdigit(static_cast<unsigned char>(Text[I + N - 1])); ++N) {
                const int64_t Index = std::stoll(Text.substr(I, N));
                // An index beyond the last frame names a file that this run does not write, so it
                // is no clash.
                if (Index < Frames) Indexes.insert(Index);
            }
    for (const int64_t Index : Indexes)
        if (SameFile(FrameFileName(Pattern, Index, true), Name)) return true;
    return false;
}

// Whether Name ends in one of Extensions, in any case.
bool HasExtension(const std::string& Name, std::initializer_list<const char*> Extensions) {
    for (const char* E : Extensions) {
        const size_t N = std::strlen(E);
        // The name must be longer than the extension, so ".png" alone is refused.
        if (Name.size() > N && strcasecmp(Name.c_str() + Name.size() - N, E) == 0) return true;
    }
    return false;
}

TOptions ParseOptions(int Argc, char** Argv) {
    std::optional<std::string> Out, Apng, Textures, Scene;
    std::optional<int64_t> Delay, Frames, Step;
    std::optional<engine::cli::TTick> Tick;
    std::optional<engine::cli::TSize> Size;
    std::optional<engine::cli::TThreadCount> Threads;
    std::optional<engine::TFillKernel> Kernel;
    TOptions O;
    std::string Help = std::string(Usage) + engine::cli::KernelHelp() + UsageEnd;
    Help.replace(Help.find("%VIEWER%"), 8, engine::cli::ViewerHelp());
    engine::cli::TCommandLine Command("engine-render", Help);
    // The typed values are read in this order, the first bad one refused.
    Command.Option("--shading", O.Shading);
    Command.Option("--background", O.Background);
    Command.Option("--view", O.View);
    Command.Option("--out", Out);
    Command.Option("--apng", Apng);
    Command.Option("--textures", Textures);
    Command.Option("--scene", Scene);
    Command.Option("--tick", Tick);
    Command.Option("--frames", Frames, 1, 1'000'000'000, "a whole number from 1");
    Command.Option("--step", Step, INT32_MIN, UINT32_MAX, "a whole number of milliseconds");
    Command.Option("--size", Size);
    Command.Option("--threads", Threads);
    Command.Option("--kernel", Kernel);
    Command.Option("--delay", Delay, 0, 65535, "a whole number of milliseconds from 0 to 65535");
    Command.Flag("--strict", O.Strict);
    Command.Flag("--no-write", O.NoWrite);
    Command.Flag("--memory", O.Memory);
    Command.Parse(Argc, Argv);
    if (O.Strict && !Scene) Fail("--strict is for a --scene model");

    O.Out = Out.value_or("");
    O.Apng = Apng.value_or("");
    O.Textures = Textures;
    O.Scene = Scene;
    if (O.Scene && O.Textures) Fail("--textures is for the demo scene; a --scene model names its own pictures");
    if (Tick) O.Tick = Tick->Ms;
    if (Frames) O.Frames = *Frames;
    if (Step) {
        O.Step = static_cast<uint32_t>(*Step);
        O.StepGiven = *Step;
    }
    if (Size) {
        O.Width = Size->Width;
        O.Height = Size->Height;
    }
    if (Threads) O.Threads = Threads->N;
    if (Kernel) O.Kernel = *Kernel;
    O.Delay = Delay;
    if (O.NoWrite && (!O.Out.empty() || !O.Apng.empty())) Fail("--no-write goes without --out and --apng");
    if (O.Out.empty() && O.Apng.empty() && !O.NoWrite) Fail("--out FILE.png or --apng FILE.png is required");
    // The files are PNG whatever their name says; a name that says otherwise is refused.
    if (!O.Out.empty() && !HasExtension(O.Out, {".png"}))
        Fail("--out writes PNG files: give a name ending in .png, not '" + O.Out + "'");
    if (!O.Apng.empty() && !HasExtension(O.Apng, {".png", ".apng"}))
        Fail("--apng writes an animated PNG: give a name ending in .png or .apng, not '" + O.Apng + "'");
    if (!O.Out.empty()) {
        if (O.Frames > 1 && !IsFramePattern(O.Out))
            Fail("with --frames above 1, --out needs one number conversion such as frame-%04d.png");
        if (O.Frames == 1 && O.Out.find('%') != std::string::npos && !IsFramePattern(O.Out))
            Fail("--out holds a '%' that is not one number conversion such as %04d");
    }
    if (!O.Out.empty() && !O.Apng.empty() && FramesInclude(O.Out, IsFramePattern(O.Out), O.Frames, O.Apng))
        Fail("--out and --apng name the same file, '" + O.Apng + "': give them different names");
    if (!O.Apng.empty()) {
        if (!O.Delay) {
            const int64_t Magnitude = O.StepGiven < 0 ? -O.StepGiven : O.StepGiven;
            if (Magnitude > 65535)
                Fail("a --step of " + std::to_string(O.StepGiven) +
                     " ms is too long for a frame delay; give --delay MS (0 to 65535)");
            O.Delay = Magnitude;
        }
    } else if (O.Delay) {
        Fail("--delay applies only to --apng");
    }
    return O;
}

#ifdef _WIN32
// Resident memory (the working set) of this process in KiB (0 if unknown).
long ResidentKiB() {
    PROCESS_MEMORY_COUNTERS Counters{};
    Counters.cb = sizeof Counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &Counters, sizeof Counters)) return 0;
    return static_cast<long>(Counters.WorkingSetSize / 1024);
}

bool IsTerminal(std::FILE* F) { return _isatty(_fileno(F)) != 0; }
#else
// Resident memory of this process in KiB, from /proc/self/statm (0 if unknown).
long ResidentKiB() {
    std::FILE* F = std::fopen("/proc/self/statm", "r");
    if (!F) return 0;
    long Size = 0, Resident = 0;
    const int Read = std::fscanf(F, "%ld %ld", &Size, &Resident);
    std::fclose(F);
    // statm counts pages, and its second number is the resident part. With pages of 4096 bytes,
    // 2500 pages come to 2500 * 4 = 10000 KiB.
    return Read == 2 ? Resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

bool IsTerminal(std::FILE* F) { return isatty(fileno(F)) != 0; }
#endif

// The frame counter on standard error when that is a terminal: one line, "frame I/N",
// rewritten in place; blanked before anything else is printed there, ended with a newline at
// the end.
class TProgress {
public:
    explicit TProgress(bool On) : On_(On) {}
    // Goes back to the start of the line, writes the text and pads with spaces over what a longer
    // earlier text left: after 12 characters, a text of 10 gets 2 spaces.
    void Show(int64_t Done, int64_t Total) {
        if (!On_) return;
        const std::string Text = "frame " + std::to_string(Done) + "/" + std::to_string(Total);
        std::fprintf(stderr, "\r%s%*s", Text.c_str(), static_cast<int>(Width_ > Text.size() ? Width_ - Text.size() : 0), "");
        std::fflush(stderr);
        Width_ = std::max(Width_, Text.size());
    }
    // Blanks the line and puts the cursor at its start.
    void Clear() {
        // Width 0 means that nothing stands on the line. It stays 0 when the counter is off, so
        // Clear and End need no look at On_.
        if (Width_ == 0) return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(Width_), "");
        std::fflush(stderr);
        Width_ = 0;
    }
    // Leaves the last count on its own line.
    void End() {
        if (Width_ == 0) return;
        std::fputc('\n', stderr);
        Width_ = 0;
    }

private:
    bool On_;
    // Show never lowers it, so Clear blanks the widest text written since the line was last empty.
    size_t Width_ = 0;  // characters on the line now
};

} // namespace

int main(int Argc, char** Argv) {
    const TOptions O = ParseOptions(Argc, Argv);
    engine::SetThreadCount(O.Threads > 0 ? O.Threads : engine::DefaultThreadCount(O.Width, O.Height));
    engine::SetFillKernel(O.Kernel);
    const bool Numbered = !O.Out.empty() && IsFramePattern(O.Out);
    // The textures by the folder rule (not for a model, which names its own pictures).
    const engine::cli::TTextureFolders Textures = O.Scene ? engine::cli::TTextureFolders() : engine::cli::FindTextures(O.Textures);
    if (O.Scene) {
        engine::TSceneOptions Show;
        Show.Shading = O.Shading.value_or(Show.Shading);
        Show.Background = O.Background.value_or(Show.Background);
        Show.Strict = O.Strict;
        try {
            engine::StartUpScene(O.Width, O.Height, *O.Scene, Show);
        } catch (const std::exception& E) {
            std::fprintf(stderr, "engine-render: %s\n", E.what());
            return 1;
        }
        for (const std::string& Warning : engine::SceneWarnings())
            std::fprintf(stderr, "engine-render: warning: %s\n", Warning.c_str());
    } else try {
        engine::StartUp(O.Width, O.Height, Textures.Dir);
        if (O.Shading) engine::SetShading(*O.Shading);
        if (O.Background) engine::SetBackground(*O.Background);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "engine-render: %s\n", engine::cli::TextureError(E, Textures, "--textures").c_str());
        return 1;
    }
    if (O.View) engine::SetStartView(*O.View);
    TProgress Progress(IsTerminal(stderr) && O.Frames > 1);
    // The counts share the terminal with the progress line when standard output is one too.
    const bool CountsOnTerminal = IsTerminal(stdout);
    std::string Error;
    // Made at the first frame, from its size; removes its file unless finished.
    std::unique_ptr<engine::TApngWriter> Animation;
    long FirstResident = 0;
    const engine::TBitmap& Image = *engine::BackBuffer.Bitmap;
    std::vector<engine::TColor> Colours;  // the frame's pixels, top row first
    for (int64_t I = 0; I < O.Frames && Error.empty(); ++I) {
        const uint32_t Tick = O.Tick + static_cast<uint32_t>(I) * O.Step;
        // The frame's rows are copied out by bands, on the threads that drew them.
        if (!O.NoWrite) Colours.resize(static_cast<size_t>(Image.Width()) * Image.Height());
        engine::RunFrameRows(Tick, [&](const engine::TBitmap& Bitmap, int32_t Top, int32_t Bottom) {
            if (!O.NoWrite) engine::CopyColours(Bitmap, Top, Bottom, Colours);
        });
        if (!O.NoWrite) {
            try {
                if (!O.Out.empty())
                    engine::WritePng(FrameFileName(O.Out, I, Numbered), Image.Width(), Image.Height(), Colours);
                if (!O.Apng.empty()) {
                    if (!Animation)
                        Animation = std::make_unique<engine::TApngWriter>(
                            O.Apng, Image.Width(), Image.Height(), static_cast<uint32_t>(O.Frames),
                            static_cast<uint16_t>(*O.Delay), 1000, engine::HardwareThreads());
                    Animation->AddFrame(Colours);
                }
            } catch (const std::exception& E) {
                Error = E.what();
            }
        }
        if (!Error.empty()) break;
        if (CountsOnTerminal) Progress.Clear();
        std::printf("%d\n", engine::PixelCount);
        if (CountsOnTerminal) std::fflush(stdout);
        if (O.Memory && I == 0) FirstResident = ResidentKiB();
        Progress.Show(I + 1, O.Frames);
    }
    Progress.End();
    if (O.Memory)
        std::fprintf(stderr, "resident memory: %ld KiB after the first frame, %ld KiB after the last\n",
                     FirstResident, ResidentKiB());
    if (Error.empty() && Animation) {
        try {
            Animation->Finish();
        } catch (const std::exception& E) {
            Error = E.what();
        }
    }
    Animation.reset();
    engine::ShutDown();
    if (!Error.empty()) {
        std::fprintf(stderr, "engine-render: %s\n", Error.c_str());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

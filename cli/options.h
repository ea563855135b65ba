// The command line of every program, by the conventions the scripts follow too: named options
// only, each given as "--name value" or "--name=value", the last of a repeated option counting.
// --help (or -h) prints the program's usage on standard output and exits 0; --version prints
// "<program> <version>"; a wrong command line exits 2 with "<program>: <reason>" and a pointer
// to --help on standard error.
#pragma once

#include "engine/raster.h"
#include "engine/shading.h"
#include "engine/view.h"
#include "platform/graphics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine::cli {

// The option values that several programs take, each read by one Read function below.
struct TSize {        // an image size, WIDTHxHEIGHT: 1 to 16384 columns, 2 to 16384 rows
    int32_t Width = 0, Height = 0;
};
struct TThreadCount { // threads per frame, 1 to 1024
    int32_t N = 1;
};
struct TTick {        // a reading of the tick counter, a 32-bit count of milliseconds
    uint32_t Ms = 0;
};

class TCommandLine {
public:
    // Program is the name the messages start with; Usage is the --help text.
    TCommandLine(std::string Program, std::string Usage);
    ~TCommandLine();

    // --Name VALUE: Into gets the value when the option is given; an empty value is refused.
    void Option(const std::string& Name, std::optional<std::string>& Into);
    // The same for a typed value, read by the Read function of its type; a bad value is
    // refused with that function's message.
    void Option(const std::string& Name, std::optional<TSize>& Into);
    void Option(const std::string& Name, std::optional<TThreadCount>& Into);
    void Option(const std::string& Name, std::optional<TTick>& Into);
    void Option(const std::string& Name, std::optional<TFillKernel>& Into);
    void Option(const std::string& Name, std::optional<TShading>& Into);
    void Option(const std::string& Name, std::optional<TColor>& Into);   // a background colour
    void Option(const std::string& Name, std::optional<TView>& Into);
    // A whole number from Min to Max; otherwise refused: "<Name> takes <What>, not '<text>'".
    void Option(const std::string& Name, std::optional<int64_t>& Into, int64_t Min, int64_t Max, const std::string& What);
    // --Name, which takes no value: Into becomes true when given.
    void Flag(const std::string& Name, bool& Into);

    // Reads Argv into the options; exits for --help, --version and a wrong command line: an
    // unknown option or one without its value first, then the typed values in the order
    // declared.
    void Parse(int Argc, const char* const* Argv);

    // Refuses the command line for Why (exit status 2), as Parse does.
    [[noreturn]] void Refuse(const std::string& Why) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl_;
    // Declares --Name VALUE, whose text Read stores in its target: false, with the reason, for
    // a bad value.
    void Typed(const std::string& Name, std::function<bool(const std::string& Text, std::string& Why)> Read);
};

// Refuses the command line of Program for Why: "<Program>: <Why>" and a pointer to --help on
// standard error, exit status 2.
[[noreturn]] void Refuse(const std::string& Program, const std::string& Why);

// Text as a whole decimal number within [Min, Max], or nothing.
std::optional<int64_t> ParseInteger(const std::string& Text, int64_t Min, int64_t Max);

// The Read functions: the value that Text, given to the option or page parameter Name ("--size",
// "size"), stands for; otherwise nothing, with the message refusing it in Why, "<Name> takes
// ..., not '<Text>'" as each says.
//
// WIDTHxHEIGHT (see TSize).
std::optional<TSize> ReadSize(const std::string& Name, const std::string& Text, std::string& Why);
// A thread count (see TThreadCount).
std::optional<TThreadCount> ReadThreads(const std::string& Name, const std::string& Text, std::string& Why);
// What every tick option takes (--tick, the page's ?tick=): a tick-counter reading, so never
// negative.
inline constexpr const char* TickRange = "a whole number of milliseconds from 0 to 4294967295";
std::optional<TTick> ReadTick(const std::string& Name, const std::string& Text, std::string& Why);
// A fill kernel by name, one that this processor and build run (cli/kernel.h has its help).
std::optional<TFillKernel> ReadKernel(const std::string& Name, const std::string& Text, std::string& Why);
// none, flat or smooth (cli/viewer.h has the help of the viewer's options).
std::optional<TShading> ReadShading(const std::string& Name, const std::string& Text, std::string& Why);
// "#RRGGBB" or "RRGGBB" in hexadecimal, or one of white, black, grey (128, 128, 128) and slate
// (the models' default).
std::optional<TColor> ReadBackground(const std::string& Name, const std::string& Text, std::string& Why);
// AZIMUTH,ELEVATION,DISTANCE, as ParseView (engine/view.h) reads it.
std::optional<TView> ReadView(const std::string& Name, const std::string& Text, std::string& Why);

} // namespace engine::cli

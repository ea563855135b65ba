// The command line of every program, by the conventions the scripts follow too: named options
// only, each given as "--name value" or "--name=value", the last of a repeated option counting.
// --help (or -h) prints the program's usage on standard output and exits 0; --version prints
// "<program> <version>"; a wrong command line exits 2 with "<program>: <reason>" and a pointer
// to --help on standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace engine::cli {

class TCommandLine {
public:
    // Program is the name the messages start with; Usage is the --help text.
    TCommandLine(std::string Program, std::string Usage);
    ~TCommandLine();

    // --Name VALUE: Into gets the value when the option is given; an empty value is refused.
    void Option(const std::string& Name, std::optional<std::string>& Into);
    // --Name, which takes no value: Into becomes true when given.
    void Flag(const std::string& Name, bool& Into);

    // Reads Argv into the options; exits for --help, --version and a wrong command line.
    void Parse(int Argc, const char* const* Argv);

    // Refuses the command line for Why (exit status 2), as Parse does.
    [[noreturn]] void Refuse(const std::string& Why) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl_;
};

// Refuses the command line of Program for Why: "<Program>: <Why>" and a pointer to --help on
// standard error, exit status 2.
[[noreturn]] void Refuse(const std::string& Program, const std::string& Why);

// Text as a whole decimal number within [Min, Max], or nothing.
std::optional<int64_t> ParseInteger(const std::string& Text, int64_t Min, int64_t Max);

// What every tick option takes (--tick, the page's ?tick=): a reading of the tick counter, a
// 32-bit count of milliseconds, so never negative.
inline constexpr const char* TickRange = "a whole number of milliseconds from 0 to 4294967295";
// Text as a tick-counter reading (see TickRange), or nothing.
std::optional<uint32_t> ParseTick(const std::string& Text);
// The message refusing Text for the tick option Name: "<Name> takes <TickRange>, not '<Text>'".
std::string TickError(const std::string& Name, const std::string& Text);

} // namespace engine::cli

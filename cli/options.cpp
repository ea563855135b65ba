#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace engine::cli {

// CLI11 splits the words and matches them to the options; every check and message is ours.
// Options take at most one value, so that "--out --frames 3" reads as --out without a value
// rather than a file named "--frames"; negative numbers are values, not options.
struct TCommandLine::TImpl {
    std::string Program, Usage;
    CLI::App App;
    // After parsing, in the order declared: each option's check and store, then each typed
    // option's reading of its value.
    std::vector<std::function<void()>> Take, Read;
};

TCommandLine::TCommandLine(std::string Program, std::string Usage) : Impl_(std::make_unique<TImpl>()) {
    Impl_->Program = std::move(Program);
    Impl_->Usage = std::move(Usage);
    CLI::App& App = Impl_->App;
    App.set_help_flag();
    App.allow_extras(true);
    // On Windows too: "/name" is a path, not an option.
    App.allow_windows_style_options(false);
    App.add_flag("--help,-h");
    App.add_flag("--version");
}

TCommandLine::~TCommandLine() = default;

void TCommandLine::Option(const std::string& Name, std::optional<std::string>& Into) {
    CLI::Option* Opt = Impl_->App.add_option(Name)->expected(0, 1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    Impl_->Take.push_back([this, Opt, Name, &Into] {
        if (Opt->count() == 0) return;
        // "--name" alone leaves no result, "--name" after a given one an empty result.
        const std::vector<std::string>& Results = Opt->results();
        if (Results.size() < Opt->count() || Results.back().empty()) Refuse("option " + Name + " needs a value");
        Into = Results.back();
    });
}

void TCommandLine::Typed(const std::string& Name, std::function<bool(const std::string&, std::string&)> Read) {
    auto Text = std::make_shared<std::optional<std::string>>();
    Option(Name, *Text);
    Impl_->Read.push_back([this, Text, Read = std::move(Read)] {
        std::string Why;
        if (*Text && !Read(**Text, Why)) Refuse(Why);
    });
}

namespace {

// The typed option Name into Into through the Read function of its type.
template <typename T, typename TReader>
std::function<bool(const std::string&, std::string&)> Store(const std::string& Name, std::optional<T>& Into, TReader Read) {
    return [Name, &Into, Read](const std::string& Text, std::string& Why) {
        Into = Read(Name, Text, Why);
        return Into.has_value();
    };
}

} // namespace

void TCommandLine::Option(const std::string& Name, std::optional<TSize>& Into) { Typed(Name, Store(Name, Into, ReadSize)); }
void TCommandLine::Option(const std::string& Name, std::optional<TThreadCount>& Into) { Typed(Name, Store(Name, Into, ReadThreads)); }
void TCommandLine::Option(const std::string& Name, std::optional<TTick>& Into) { Typed(Name, Store(Name, Into, ReadTick)); }
void TCommandLine::Option(const std::string& Name, std::optional<TFillKernel>& Into) { Typed(Name, Store(Name, Into, ReadKernel)); }
void TCommandLine::Option(const std::string& Name, std::optional<TShading>& Into) { Typed(Name, Store(Name, Into, ReadShading)); }
void TCommandLine::Option(const std::string& Name, std::optional<TColor>& Into) { Typed(Name, Store(Name, Into, ReadBackground)); }
void TCommandLine::Option(const std::string& Name, std::optional<TView>& Into) { Typed(Name, Store(Name, Into, ReadView)); }

void TCommandLine::Option(const std::string& Name, std::optional<int64_t>& Into, int64_t Min, int64_t Max, const std::string& What) {
    Typed(Name, [Name, &Into, Min, Max, What](const std::string& Text, std::string& Why) {
        Into = ParseInteger(Text, Min, Max);
        if (!Into) Why = Name + " takes " + What + ", not '" + Text + "'";
        return Into.has_value();
    });
}

void TCommandLine::Flag(const std::string& Name, bool& Into) {
    CLI::Option* Opt = Impl_->App.add_flag(Name);
    Impl_->Take.push_back([this, Opt, Name, &Into] {
        if (Opt->count() == 0) return;
        // A flag given plainly reads "true"; anything else came after '='.
        for (const std::string& Result : Opt->results())
            if (Result != "true") Refuse("option " + Name + " takes no value");
        Into = true;
    });
}

void TCommandLine::Parse(int Argc, const char* const* Argv) {
    CLI::App& App = Impl_->App;
    try {
        App.parse(Argc, Argv);
    } catch (const CLI::ParseError& E) {
        // Only what the options above let through: a value given to a flag that CLI11 cannot
        // read as true or false.
        Refuse(E.what());
    }
    // --help and --version answer whatever else the command line holds.
    if (App.count("--help")) {
        std::fputs(Impl_->Usage.c_str(), stdout);
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (App.count("--version")) {
        std::printf("%s %s\n", Impl_->Program.c_str(), ENGINE_VERSION);
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    for (const std::function<void()>& Take : Impl_->Take) Take();
    const std::vector<std::string> Rest = App.remaining();
    if (!Rest.empty()) {
        const std::string& Arg = Rest.front();
        if (Arg.size() > 1 && Arg[0] == '-' && Arg != "--")
            Refuse("unknown option '" + Arg.substr(0, Arg.find('=')) + "'");
        Refuse("unexpected argument '" + Arg + "' (options have names: see --help)");
    }
    for (const std::function<void()>& Read : Impl_->Read) Read();
}

void TCommandLine::Refuse(const std::string& Why) const { cli::Refuse(Impl_->Program, Why); }

void Refuse(const std::string& Program, const std::string& Why) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", Program.c_str(), Why.c_str(), Program.c_str());
    std::exit(2);
}

std::optional<int64_t> ParseInteger(const std::string& Text, int64_t Min, int64_t Max) {
    if (Text.empty()) return std::nullopt;
    char* End = nullptr;
    errno = 0;
    const long long V = std::strtoll(Text.c_str(), &End, 10);
    if (errno != 0 || *End != '\0' || V < Min || V > Max) return std::nullopt;
    return V;
}

std::optional<TSize> ReadSize(const std::string& Name, const std::string& Text, std::string& Why) {
    const size_t X = Text.find('x');
    const auto W = X == std::string::npos ? std::nullopt : ParseInteger(Text.substr(0, X), 1, 16384);
    const auto H = X == std::string::npos ? std::nullopt : ParseInteger(Text.substr(X + 1), 2, 16384);
    if (W && H) return TSize{static_cast<int32_t>(*W), static_cast<int32_t>(*H)};
    Why = Name + " takes WIDTHxHEIGHT with 1 <= WIDTH <= 16384 and 2 <= HEIGHT <= 16384, not '" + Text + "'";
    return std::nullopt;
}

std::optional<TThreadCount> ReadThreads(const std::string& Name, const std::string& Text, std::string& Why) {
    if (const auto N = ParseInteger(Text, 1, 1024)) return TThreadCount{static_cast<int32_t>(*N)};
    Why = Name + " takes a whole number from 1 to 1024, not '" + Text + "'";
    return std::nullopt;
}

std::optional<TTick> ReadTick(const std::string& Name, const std::string& Text, std::string& Why) {
    if (const auto Ms = ParseInteger(Text, 0, UINT32_MAX)) return TTick{static_cast<uint32_t>(*Ms)};
    Why = Name + " takes " + TickRange + ", not '" + Text + "'";
    return std::nullopt;
}

} // namespace engine::cli

#include "images/output_file.h"

#include "platform/errors.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#ifdef _WIN32
#include <filesystem>
#include <system_error>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace engine {

namespace {

// Temporaries the signal handlers remove. A slot is claimed (1), filled, then published (2);
// the handlers read only published slots, and a slot is unpublished before it is reused.
constexpr int SlotCount = 64;
struct TSlot {
    std::atomic<int> State{0};
    char Name[PATH_MAX] = "";
};
TSlot Slots[SlotCount];

void RemoveTemporaries(int Signal) {
    for (TSlot& S : Slots)
        if (S.State.load() == 2) unlink(S.Name);
    // Ends the process as the signal would have.
    signal(Signal, SIG_DFL);
    raise(Signal);
}

#ifdef _WIN32
// Windows' C library knows only signal(), and of these signals only SIGINT (Ctrl+C) and SIGTERM.
void InstallHandlers() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        for (int Signal : {SIGINT, SIGTERM})
            if (signal(Signal, RemoveTemporaries) == SIG_IGN) signal(Signal, SIG_IGN);   // left ignored
    });
}

// Folder separators of the system's file names.
constexpr const char* Separators = "/\\:";
// Binary, or Windows would write every line feed as two bytes; not inherited by child processes.
constexpr int CreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_NOINHERIT;
#else
void InstallHandlers() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        for (int Signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction Old{};
            sigaction(Signal, nullptr, &Old);
            if (Old.sa_handler == SIG_IGN) continue;   // left ignored, as the caller asked
            struct sigaction New{};
            New.sa_handler = RemoveTemporaries;
            sigemptyset(&New.sa_mask);
            sigaction(Signal, &New, nullptr);
        }
    });
}

constexpr const char* Separators = "/";
constexpr int CreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
#endif

int Publish(const std::string& Name) {
    if (Name.size() >= PATH_MAX) return -1;
    for (int I = 0; I < SlotCount; ++I) {
        int Free = 0;
        if (!Slots[I].State.compare_exchange_strong(Free, 1)) continue;
        std::memcpy(Slots[I].Name, Name.c_str(), Name.size() + 1);
        Slots[I].State.store(2);
        return I;
    }
    return -1;   // more files at once than slots: still removed on every path but a signal
}

void Unpublish(int& Slot) {
    if (Slot >= 0) Slots[Slot].State.store(0);
    Slot = -1;
}

std::atomic<unsigned> Counter{0};

} // namespace

TOutputFile::TOutputFile(const std::string& Path) : Path_(Path) {
    InstallHandlers();
    const size_t Slash = Path.find_last_of(Separators);
    const std::string Folder = Slash == std::string::npos ? "" : Path.substr(0, Slash + 1);
    const std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    if (Name.empty()) throw Exception("Cannot write \"" + Path + "\": no file name");
    int Fd = -1;
    for (int Attempt = 0; Fd < 0 && Attempt < 100; ++Attempt) {
        Temporary_ = Folder + "." + Name + ".part-" + std::to_string(getpid()) + "-" +
                     std::to_string(Counter.fetch_add(1));
        Fd = open(Temporary_.c_str(), CreateFlags, 0666);
        if (Fd < 0 && errno != EEXIST) break;
    }
    if (Fd < 0) throw Exception("Cannot write \"" + Path + "\": " + std::strerror(errno));
    Slot_ = Publish(Temporary_);
    File_ = fdopen(Fd, "wb");
    if (!File_) {
        const int Error = errno;
        close(Fd);
        Discard();
        throw Exception("Cannot write \"" + Path + "\": " + std::strerror(Error));
    }
}

TOutputFile::~TOutputFile() { Discard(); }

void TOutputFile::Discard() {
    if (File_) std::fclose(File_);
    File_ = nullptr;
    if (!Temporary_.empty()) unlink(Temporary_.c_str());
    Temporary_.clear();
    Unpublish(Slot_);
}

void TOutputFile::Fail(const std::string& Reason) {
    Discard();
    throw Exception("Cannot write \"" + Path_ + "\": " + Reason);
}

void TOutputFile::Write(const void* Data, size_t Size) {
    if (!File_) Fail("the file is closed");
    if (Size > 0 && std::fwrite(Data, 1, Size, File_) != Size) Fail(std::strerror(errno));
}

void TOutputFile::Commit() {
    if (!File_) Fail("the file is closed");
    errno = 0;
    const bool Flushed = std::fflush(File_) == 0 && !std::ferror(File_);
    const int FlushError = errno;
    errno = 0;
    const bool Closed = std::fclose(File_) == 0;
    const int CloseError = errno;
    File_ = nullptr;
    if (!Flushed) Fail(std::strerror(FlushError ? FlushError : EIO));
    if (!Closed) Fail(std::strerror(CloseError ? CloseError : EIO));
#ifdef _WIN32
    // Windows' rename refuses to replace an existing file; this one replaces it.
    std::error_code Error;
    std::filesystem::rename(Temporary_, Path_, Error);
    if (Error) Fail(Error.message());
#else
    if (std::rename(Temporary_.c_str(), Path_.c_str()) != 0) Fail(std::strerror(errno));
#endif
    Temporary_.clear();
    Unpublish(Slot_);
}

void WriteWholeFile(const std::string& Path, const void* Data, size_t Size) {
    TOutputFile File(Path);
    File.Write(Data, Size);
    File.Commit();
}

} // namespace engine

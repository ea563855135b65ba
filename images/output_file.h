// Output files that appear under their final name only when whole: each is written to a
// temporary file in the same folder and renamed into place once complete.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace engine {

// One output file being written. The temporary (".<name>.part-<pid>-<n>" beside Path) is
// removed when the object goes without Commit, when Commit fails, and when the process is
// ended by SIGINT, SIGTERM or SIGHUP: handlers for these are installed at the first
// TOutputFile and then let the signal end the process as it would have.
class TOutputFile {
public:
    // Creates the temporary. Throws Exception "Cannot write "<Path>": <reason>" when it
    // cannot be made (a missing folder, no permission).
    explicit TOutputFile(const std::string& Path);
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // The stream to write to, for code that writes through a FILE* of its own.
    std::FILE* Stream() { return File_; }

    // Appends Size bytes; throws Exception naming the final path when they cannot be written
    // (the temporary is then removed).
    void Write(const void* Data, size_t Size);

    // Flushes and closes the temporary and renames it to the final path. Throws Exception
    // naming the path, with the temporary removed, when any step fails.
    void Commit();

    // Removes the temporary and throws Exception "Cannot write "<Path>": <Reason>".
    [[noreturn]] void Fail(const std::string& Reason);

    const std::string& Path() const { return Path_; }

private:
    void Discard();

    std::string Path_, Temporary_;
    std::FILE* File_ = nullptr;
    int Slot_ = -1;   // in the table the signal handlers clean up
};

// Writes Size bytes to Path through a TOutputFile. Throws as TOutputFile does.
void WriteWholeFile(const std::string& Path, const void* Data, size_t Size);

} // namespace engine

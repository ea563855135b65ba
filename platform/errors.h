// Exceptions raised by the platform layer and by the code built on it.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace engine {

// Base of every error this system raises; what() is the user-facing message.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failed assertion; the message reads "<text> (<source>, line <n>)".
class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
};

// A picture the loader cannot read: unknown extension, bad or oversized data.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// An operation a bitmap refuses, such as the address of a row it does not have.
class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened; the message names its full path and the system's reason.
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// The JPEG decoder rejected the data; the message carries the decoder's message number.
// Beside it: the file being decoded and the decoder's own text for that number, for
// programs that tell their users more than the message.
class EJPEG : public Exception {
public:
    explicit EJPEG(const std::string& Message, std::string FileName = {}, std::string Meaning = {})
        : Exception(Message), FileName_(std::move(FileName)), Meaning_(std::move(Meaning)) {}
    // The file name as the loader was given it; empty when not known.
    const std::string& FileName() const { return FileName_; }
    // The decoder's text for its message number, such as "Premature end of JPEG file".
    const std::string& Meaning() const { return Meaning_; }

private:
    std::string FileName_, Meaning_;
};

// Memory for a bitmap or picture could not be had.
class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

// Formats "Text (File, line Line)" and throws EAssertionFailed with it.
[[noreturn]] void AssertionFailed(const char* Text, const char* File, int Line);

} // namespace engine

// Raises EAssertionFailed naming this source file and line when Cond is false.
#define ENGINE_ASSERT(Cond, Text) \
    do { if (!(Cond)) ::engine::AssertionFailed((Text), __FILE__, __LINE__); } while (0)

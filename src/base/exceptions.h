// The engine's exception family for faults that end the work at hand (a
// request, a query) with an error; the engine itself keeps serving. Every
// message is formatted printf-style into a fixed 256-byte buffer (cut to 255
// characters). The format is always a fixed text of the thrower; variable
// text goes in as arguments.
#pragma once

#include <cstdarg>
#include <exception>

/// Root of the family: a std::exception carrying a formatted message.
class VeltarException : public std::exception {
public:
    const char* what() const noexcept override { return message; }

protected:
    VeltarException() { message[0] = '\0'; }
    /// Formats into the buffer, truncating to 255 characters.
    void format(const char* fmt, va_list args);

private:
    char message[256];
};

/// Faults of the runtime model and the search.
class RuntimeException : public VeltarException {
public:
    explicit RuntimeException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

protected:
    RuntimeException() = default;
};

/// A combinatorial explosion while computing successors; keeps private copies
/// of two texts saying where it happened. Copies deep, so copying is safe.
class SuccessorException : public RuntimeException {
public:
    SuccessorException(const char* a, const char* b, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    SuccessorException(const SuccessorException& other);
    SuccessorException& operator=(const SuccessorException& other);
    ~SuccessorException() override;

    /// The two context texts; null when a copy could not be made.
    const char* getFirst() const { return first; }
    const char* getSecond() const { return second; }

private:
    char* first = nullptr;
    char* second = nullptr;
};

/// Invalid option settings (no thrower in the engine).
class InvalidOptionsException : public VeltarException {
public:
    explicit InvalidOptionsException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

/// Faults of the model or of the system found by the model checker.
class SystemException : public VeltarException {
public:
    explicit SystemException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// An output stream buffer over a standard I/O FILE handle, so that stream
// printers can write to standard error or any open FILE.
#pragma once

#include <cstdio>
#include <ostream>
#include <streambuf>

namespace io {

/// Unbuffered: every character goes straight to fputc. Does not own the
/// handle; flushes it when destroyed.
class FileStreamBuffer : public std::streambuf {
public:
    explicit FileStreamBuffer(FILE* f) : file(f) {}
    ~FileStreamBuffer() override { fflush(file); }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return fputc(c, file);
    }

private:
    FILE* file;
};

/// Runs print on an output stream over the FILE handle, then flushes it.
template <typename Print>
void printToFile(FILE* file, Print print)
{
    FileStreamBuffer buffer(file);
    std::ostream out(&buffer);
    print(out);
}

} // namespace io

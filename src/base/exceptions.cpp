/*
 * Each variadic constructor gathers its arguments into a va_list and hands it to the one shared
 * formatter, since C++ cannot pass an ellipsis on to another function. SuccessorException also
 * owns two heap strings, which its copy operations duplicate and its destructor frees.
 */
#include "base/exceptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void VeltarException::format(const char* fmt, va_list args)
{
    vsnprintf(message, sizeof(message), fmt, args);
}

RuntimeException::RuntimeException(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

namespace {
char* copyText(const char* text)
{
    // strdup must not be given null, so a null text stays null. Its storage comes from malloc,
    // hence free rather than delete in the owner.
    return text ? strdup(text) : nullptr;
}
} // namespace

SuccessorException::SuccessorException(const char* a, const char* b, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
    first = copyText(a);
    second = copyText(b);
}

SuccessorException::SuccessorException(const SuccessorException& other)
    : RuntimeException(other), first(copyText(other.first)), second(copyText(other.second))
{
}

SuccessorException& SuccessorException::operator=(const SuccessorException& other)
{
    if (this != &other) {
        RuntimeException::operator=(other);
        // Both copies are made before the old texts go.
        char* a = copyText(other.first);
        char* b = copyText(other.second);
        free(first);
        free(second);
        first = a;
        second = b;
    }
    return *this;
}

SuccessorException::~SuccessorException()
{
    free(first);
    free(second);
}

InvalidOptionsException::InvalidOptionsException(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

SystemException::SystemException(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
}

/*
 * Reads text against a strptime-style format and fills in a struct tm. The run method walks the
 * format and hands each % directive to directive, which calls run again for composite ones such as
 * %T; they all advance the same input pointer. Plain fields are stored as they are read, while the
 * century, the two-digit year and the 12-hour clock are only noted, and finish combines them once
 * the outermost run has succeeded. Fields that the format does not name keep the caller's values.
 */
#include "base/parse_time.h"

#include <cctype>
#include <cstring>

#include "base/bits.h"

namespace {

const char* const DAYS[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const MONTHS[12] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};

// The cast matters: isspace is undefined for negative char values other than EOF.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void skipSpace(const char*& in)
{
    while (isSpace(*in)) ++in;
}

// The first length characters of in equal name's, regardless of case.
bool startsWith(const char* in, const char* name, size_t length)
{
    for (size_t k = 0; k < length; ++k) {
        // Stops at the end of the input, so nothing past its terminator is read.
        if (in[k] == '\0') return false;
        if (std::tolower(static_cast<unsigned char>(in[k])) != std::tolower(static_cast<unsigned char>(name[k])))
            return false;
    }
    return true;
}

// The index of the full or three-letter name at in (the full one preferred),
// advancing past it; -1 when none of the n names is there.
int readName(const char*& in, const char* const* names, int n)
{
    for (int k = 0; k < n; ++k) {
        size_t full = std::strlen(names[k]);
        if (startsWith(in, names[k], full)) {
            in += full;
            return k;
        }
        // Only three letters are taken when the full name does not match: "Sund" counts as Sunday
        // and leaves "d" for the rest of the format.
        if (startsWith(in, names[k], 3)) {
            in += 3;
            return k;
        }
    }
    return -1;
}

// One call's state: what the year and the 12-hour clock are made of is only
// known once the whole format has been read.
class TimeParser {
public:
    explicit TimeParser(struct tm* time) : time(time) {}

    bool run(const char*& in, const char* format)
    {
        for (const char* f = format; *f != '\0'; ++f) {
            if (isSpace(*f)) {
                // White space in the format matches any run of it in the input, even an empty one.
                skipSpace(in);
                continue;
            }
            if (*f != '%') {
                if (*in != *f) return false;
                ++in;
                continue;
            }
            ++f;
            // The E and O modifiers are accepted and ignored, so %Ey reads as %y.
            if (*f == 'E' || *f == 'O') ++f;
            if (*f == '\0' || !directive(in, *f)) return false;
        }
        return true;
    }

    void finish()
    {
        if (haveCentury || haveYearInCentury) {
            // A century alone means its first year. A two-digit year alone falls in 1969 to 2068:
            // 68 gives 2068, 69 gives 1969. Century 20 with year 05 gives 2005, stored as 105
            // because tm_year counts from 1900.
            int year = haveCentury ? century * 100 + (haveYearInCentury ? yearInCentury : 0)
                                   : (yearInCentury < 69 ? 2000 : 1900) + yearInCentury;
            time->tm_year = year - 1900;
        }
        // The remainder turns hour 12 into 0 before the half day is added: 12 AM is 0, 12 PM is
        // 12, 7 PM is 19. Without %p the hour counts as AM.
        if (haveHour12) time->tm_hour = hour12 % 12 + (pm ? 12 : 0);
    }

private:
    bool number(const char*& in, int& out, int min, int max)
    {
        skipSpace(in);
        return base_parse_bounded_int(in, &out, min, max);
    }

    bool directive(const char*& in, char d)
    {
        int v = 0;
        switch (d) {
        case '%':
            if (*in != '%') return false;
            ++in;
            return true;
        case 'n':
        case 't':
            skipSpace(in);
            return true;
        case 'A':
        case 'a':
            skipSpace(in);
            v = readName(in, DAYS, 7);
            if (v < 0) return false;
            time->tm_wday = v;
            return true;
        case 'B':
        case 'b':
        case 'h':
            skipSpace(in);
            v = readName(in, MONTHS, 12);
            if (v < 0) return false;
            time->tm_mon = v;
            return true;
        case 'C':
            if (!number(in, century, 0, 99)) return false;
            haveCentury = true;
            return true;
        case 'd':
        case 'e':
            if (!number(in, v, 1, 31)) return false;
            time->tm_mday = v;
            return true;
        case 'H':
        case 'k':
            if (!number(in, v, 0, 23)) return false;
            time->tm_hour = v;
            // Drops a 12-hour value read earlier, so finish does not overwrite this hour; of %H
            // and %I, the later one wins.
            haveHour12 = false;
            return true;
        case 'I':
        case 'l':
            if (!number(in, hour12, 1, 12)) return false;
            haveHour12 = true;
            return true;
        case 'j':
            if (!number(in, v, 1, 366)) return false;
            // The text counts days from 1, tm_yday from 0.
            time->tm_yday = v - 1;
            return true;
        case 'M':
            if (!number(in, v, 0, 59)) return false;
            time->tm_min = v;
            return true;
        case 'm':
            if (!number(in, v, 1, 12)) return false;
            time->tm_mon = v - 1;
            return true;
        case 'p':
            skipSpace(in);
            if (startsWith(in, "AM", 2)) {
                // Only noted, since %p may come before the hour it applies to. It has no effect on
                // an hour read by %H.
                pm = false;
            } else if (startsWith(in, "PM", 2)) {
                pm = true;
            } else {
                return false;
            }
            in += 2;
            return true;
        case 'S':
            // 60 leaves room for a leap second.
            if (!number(in, v, 0, 60)) return false;
            time->tm_sec = v;
            return true;
        case 'U':
        case 'W':
            // The week number is range-checked and then dropped; no date is worked out from it.
            return number(in, v, 0, 53);
        case 'w':
            if (!number(in, v, 0, 6)) return false;
            time->tm_wday = v;
            return true;
        case 'Y':
            if (!number(in, v, 0, 9999)) return false;
            time->tm_year = v - 1900;
            // A full year overrides any century or two-digit year read before it, which finish
            // would otherwise put in its place.
            haveCentury = haveYearInCentury = false;
            return true;
        case 'y':
            if (!number(in, yearInCentury, 0, 99)) return false;
            haveYearInCentury = true;
            return true;
        case 'z':
            return offset(in);
        case 'D':
        case 'x':
            // The nested run shares this parser's state, so the two-digit year noted here still
            // waits for finish and can join a %C elsewhere in the format.
            return run(in, "%m/%d/%y");
        case 'R':
            return run(in, "%H:%M");
        case 'r':
            return run(in, "%I:%M:%S %p");
        case 'T':
        case 'X':
            return run(in, "%H:%M:%S");
        case 'c':
            return run(in, "%x %X");
        default:
            return false;
        }
    }

    // +hhmm or -hhmm: exactly four digits after the sign.
    bool offset(const char*& in)
    {
        skipSpace(in);
        if (*in != '+' && *in != '-') return false;
        const bool negative = *in == '-';
        int digits[4];
        for (int k = 0; k < 4; ++k) {
            char c = in[1 + k];
            // The terminator is not a digit either, so a short offset fails here before anything
            // beyond it is read.
            if (c < '0' || c > '9') return false;
            digits[k] = c - '0';
        }
        const int hours = digits[0] * 10 + digits[1];
        const int minutes = digits[2] * 10 + digits[3];
        if (hours > 24 || minutes > 59) return false;
        in += 5;
        const long seconds = (hours * 60L + minutes) * 60L;
        // Seconds east of UTC: "-0330" gives -(3 * 60 + 30) * 60 = -12600. The hour and minute
        // fields are not shifted by it.
        time->tm_gmtoff = negative ? -seconds : seconds;
        return true;
    }

    struct tm* time;
    int century = 0;
    int yearInCentury = 0;
    bool haveCentury = false;
    bool haveYearInCentury = false;
    int hour12 = 12;
    bool haveHour12 = false;
    bool pm = false;
};

} // namespace

const char* base_parse_time(const char* text, const char* format, struct tm* time)
{
    if (text == nullptr || format == nullptr || time == nullptr) return nullptr;
    TimeParser parser(time);
    const char* in = text;
    // On a mismatch the fields stored so far stay changed, so the caller should not use the struct
    // after a null result.
    if (!parser.run(in, format)) return nullptr;
    parser.finish();
    // Points at the first character not consumed; trailing text is not an error, and a caller that
    // wants a full match must check for the terminator.
    return in;
}

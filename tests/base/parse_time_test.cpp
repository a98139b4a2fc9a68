// Reading date and time texts by format: each case gives the text, the
// format, what is left of the text (or that it does not fit) and the fields
// written; fields the format does not name keep their value.
#include "base/parse_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int KEPT = -77;  // a field the parse must not touch

struct Fields {
    int sec = KEPT, min = KEPT, hour = KEPT, mday = KEPT, mon = KEPT, year = KEPT, wday = KEPT, yday = KEPT;
    long gmtoff = KEPT;
};

struct Case {
    const char* text;
    const char* format;
    const char* rest;  // null: the text does not fit
    Fields fields;
};

Fields read(const struct tm& t)
{
    return Fields{t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday, t.tm_yday, t.tm_gmtoff};
}

std::string show(const Fields& f)
{
    return "sec " + std::to_string(f.sec) + " min " + std::to_string(f.min) + " hour " + std::to_string(f.hour) +
           " mday " + std::to_string(f.mday) + " mon " + std::to_string(f.mon) + " year " + std::to_string(f.year) +
           " wday " + std::to_string(f.wday) + " yday " + std::to_string(f.yday) + " gmtoff " +
           std::to_string(f.gmtoff);
}

Fields date(int year, int mon, int mday)
{
    Fields f;
    f.year = year - 1900;
    f.mon = mon - 1;
    f.mday = mday;
    return f;
}

Fields clock(int hour, int min, int sec = KEPT)
{
    Fields f;
    f.hour = hour;
    f.min = min;
    f.sec = sec;
    return f;
}

Fields with(Fields f, int Fields::*field, int value)
{
    f.*field = value;
    return f;
}

const Fields NONE;

} // namespace

TEST(ParseTime, DirectivesAndTheirEdges)
{
    Fields offsetEast;
    offsetEast.gmtoff = 19800;
    Fields offsetWest;
    offsetWest.gmtoff = -28800;
    Fields full = date(2005, 3, 4);
    full.hour = 6;
    full.min = 7;
    full.sec = 8;

    const std::vector<Case> cases = {
        // Plain characters and white space.
        {"2024-03-05", "%Y-%m-%d", "", date(2024, 3, 5)},
        {"2024/03/05", "%Y-%m-%d", nullptr, NONE},
        {"2024-", "%Y-%m", nullptr, NONE},  // the text ends before the month
        {"5    6", "%d %m", "", with(with(NONE, &Fields::mday, 5), &Fields::mon, 5)},
        {"56", "%d%m", "", with(with(NONE, &Fields::mday, 5), &Fields::mon, 5)},  // %d reads "5" of "56"
        {"  \t7", "%t%d", "", with(NONE, &Fields::mday, 7)},
        {"%x", "%%x", "", NONE},
        {"x", "%%", nullptr, NONE},
        {"9", "%d%", nullptr, NONE},  // a format ending in a lone %
        {"9", "%Q", nullptr, NONE},   // not a directive
        // Names: full or three letters, any case; the full name is preferred.
        {"Monday", "%A", "", with(NONE, &Fields::wday, 1)},
        {"SAT", "%a", "", with(NONE, &Fields::wday, 6)},
        {"  sunday!", "%a", "!", with(NONE, &Fields::wday, 0)},
        {"Mond", "%A", "d", with(NONE, &Fields::wday, 1)},
        {"Mo", "%a", nullptr, NONE},
        {"september", "%B", "", with(NONE, &Fields::mon, 8)},
        {"Sept", "%b", "t", with(NONE, &Fields::mon, 8)},
        {"may", "%h", "", with(NONE, &Fields::mon, 4)},
        {"Foo", "%b", nullptr, NONE},
        // Numbers: leading zeros and a sign; at most the digits of the largest value.
        {"05", "%d", "", with(NONE, &Fields::mday, 5)},
        {" 5", "%e", "", with(NONE, &Fields::mday, 5)},
        {"+5", "%d", "", with(NONE, &Fields::mday, 5)},
        {"0", "%d", nullptr, NONE},
        {"-5", "%d", nullptr, NONE},
        {"13", "%m", "3", with(NONE, &Fields::mon, 0)},
        {"12", "%m", "", with(NONE, &Fields::mon, 11)},
        {"366", "%j", "", with(NONE, &Fields::yday, 365)},
        {"367", "%j", "7", with(NONE, &Fields::yday, 35)},
        {"6", "%w", "", with(NONE, &Fields::wday, 6)},
        {"7", "%w", nullptr, NONE},
        {"53", "%U", "", NONE},  // read, not stored
        {"00", "%W", "", NONE},
        {"60", "%S", "", with(NONE, &Fields::sec, 60)},
        {"61", "%S", "1", with(NONE, &Fields::sec, 6)},
        {"59", "%M", "", with(NONE, &Fields::min, 59)},
        {"23", "%H", "", with(NONE, &Fields::hour, 23)},
        {"24", "%H", "4", with(NONE, &Fields::hour, 2)},
        {" 7", "%k", "", with(NONE, &Fields::hour, 7)},
        {"x", "%H", nullptr, NONE},
        // Years and centuries.
        {"19885", "%Y", "5", with(NONE, &Fields::year, 88)},
        {"0", "%Y", "", with(NONE, &Fields::year, -1900)},
        {"69", "%y", "", with(NONE, &Fields::year, 69)},
        {"68", "%y", "", with(NONE, &Fields::year, 168)},
        {"00", "%y", "", with(NONE, &Fields::year, 100)},
        {"2024", "%C%y", "", with(NONE, &Fields::year, 124)},
        {"19 05", "%C %y", "", with(NONE, &Fields::year, 5)},
        {"19", "%C", "", with(NONE, &Fields::year, 0)},
        {"05 2010", "%y %Y", "", with(NONE, &Fields::year, 110)},  // the later %Y stands
        // The 12-hour clock: %p turns it into a 24-hour value, before or after it.
        {"12", "%I", "", with(NONE, &Fields::hour, 0)},
        {"12 AM", "%I %p", "", with(NONE, &Fields::hour, 0)},
        {"12 pm", "%l %p", "", with(NONE, &Fields::hour, 12)},
        {" 1 Pm", "%l %p", "", with(NONE, &Fields::hour, 13)},
        {"PM 03", "%p %I", "", with(NONE, &Fields::hour, 15)},
        {"15 PM", "%H %p", "", with(NONE, &Fields::hour, 15)},  // a 24-hour value stays
        {"0", "%I", nullptr, NONE},
        {"12 XM", "%I %p", nullptr, NONE},
        // Offsets from UTC.
        {"+0530", "%z", "", offsetEast},
        {"-0800", "%z", "", offsetWest},
        {"0530", "%z", nullptr, NONE},
        {"+5", "%z", nullptr, NONE},
        {"+0575", "%z", nullptr, NONE},
        // Compound formats.
        {"12/31/99", "%D", "", date(1999, 12, 31)},
        {"01/02/68", "%x", "", date(2068, 1, 2)},
        {"13:05", "%R", "", clock(13, 5)},
        {"01:15:00 pm", "%r", "", clock(13, 15, 0)},
        {"12:30:09 AM", "%r", "", clock(0, 30, 9)},
        {"23:59:60", "%T", "", clock(23, 59, 60)},
        {"00:00:00", "%X", "", clock(0, 0, 0)},
        {"03/04/05 06:07:08", "%c", "", full},
        {"03/04/05 06:07", "%c", nullptr, NONE},
        // The E and O modifiers are skipped.
        {"05", "%Ey", "", with(NONE, &Fields::year, 105)},
        {"07", "%Od", "", with(NONE, &Fields::mday, 7)},
        {"03/04/05 06:07:08", "%Ec", "", full},
    };
    for (const Case& c : cases) {
        struct tm t;
        t.tm_sec = t.tm_min = t.tm_hour = t.tm_mday = t.tm_mon = t.tm_year = t.tm_wday = t.tm_yday = KEPT;
        t.tm_gmtoff = KEPT;
        const char* rest = base_parse_time(c.text, c.format, &t);
        const std::string what = std::string("\"") + c.text + "\" by \"" + c.format + "\"";
        if (c.rest == nullptr) {
            EXPECT_EQ(nullptr, rest) << what << " does not fit";
            continue;
        }
        ASSERT_NE(nullptr, rest) << what << " fits";
        EXPECT_STREQ(c.rest, rest) << what << ": what is left";
        EXPECT_EQ(std::strlen(c.text) - std::strlen(c.rest), static_cast<size_t>(rest - c.text)) << what;
        EXPECT_EQ(show(c.fields), show(read(t))) << what;
    }
}

TEST(ParseTime, MissingArgumentsFit)
{
    struct tm t = {};
    EXPECT_EQ(nullptr, base_parse_time(nullptr, "%d", &t));
    EXPECT_EQ(nullptr, base_parse_time("1", nullptr, &t));
    EXPECT_EQ(nullptr, base_parse_time("1", "%d", nullptr));
    const char* empty = "";
    EXPECT_EQ(empty, base_parse_time(empty, "", &t)) << "an empty format fits any text, reading nothing";
}

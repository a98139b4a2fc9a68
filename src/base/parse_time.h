// Reading a date or time text into a broken-down time by a format of
// conversion directives, in the manner of POSIX strptime, with English day
// and month names. No part of the engine calls it.
#pragma once

#include <ctime>

/// Reads text as the format says into time and returns the position after
/// the text read, or null when the text does not fit the format (time may
/// then be partly written). Only the fields the format names are written.
///
/// In the format, a white-space character, %n and %t match any run of white
/// space (also none); %% matches "%"; any other plain character matches
/// itself. Every directive but these skips white space first. Directives:
/// - %A %a: a day name, full or of three letters, in any case (tm_wday);
///   %B %b %h: a month name likewise (tm_mon);
/// - %d %e: day of the month 1-31; %m: month 1-12; %j: day of the year 1-366
///   (tm_yday = day - 1); %w: weekday 0-6 (Sunday 0); %U %W: week 0-53, read
///   and not stored;
/// - %H %k: hour 0-23; %I %l: hour 1-12, made a 24-hour value at the end
///   with %p ("AM" or "PM" in any case; without %p the hour is taken as AM;
///   %p leaves an hour of %H as it is); %M: minute 0-59; %S: second 0-60;
/// - %Y: year 0-9999; %y: year 0-99 of the century %C (0-99), or without %C
///   1969-1999 for 69-99 and 2000-2068 for 0-68; %C alone: the century's
///   first year;
/// - %z: offset from UTC as +hhmm or -hhmm (tm_gmtoff, in seconds);
/// - %D and %x: "%m/%d/%y"; %R: "%H:%M"; %r: "%I:%M:%S %p"; %T and %X:
///   "%H:%M:%S"; %c: "%x %X".
/// The modifiers E and O are skipped (%Ey is %y). Numbers take an optional
/// sign and at most as many digits as their largest value has, stopping
/// before a digit that would pass it (so %m reads "1" of "13"). Any other
/// directive fails.
const char* base_parse_time(const char* text, const char* format, struct tm* time);

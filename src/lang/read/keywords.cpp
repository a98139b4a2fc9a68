/*
 * Recognises reserved words with a perfect hash: the word's length plus a weight for each
 * character picks one slot, and a single comparison settles the match. The slot table is built
 * from the entries on the first lookup that reaches it and stays unchanged afterwards. Building
 * and searching share Keywords::hash, so a change to a weight or an entry moves slots and must
 * leave them collision-free. isKeyword adds the dialect test on top of lookup.
 */
#include "lang/read/keywords.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "lang/read/grammar.hh"

namespace ORVA {

namespace {

// The last number is a sum of syntax_t bits. 34 is 2 + 32, so "for" is reserved under masks 10 and
// 36 but stays an ordinary name under 9 and 4.
constexpr Keyword entries[] = {
    {"and", T_KW_AND, 7},          {"or", T_KW_OR, 7},
    {"imply", T_KW_IMPLY, 7},      {"not", T_KW_NOT, 7},
    {"sup", T_SUP, 4},             {"forall", T_FORALL, 6},
    {"exists", T_EXISTS, 6},       {"sum", T_SUM, 6},
    {"for", T_FOR, 34},            {"while", T_WHILE, 34},
    {"do", T_DO, 34},              {"if", T_IF, 34},
    {"else", T_ELSE, 34},          {"default", T_DEFAULT, 34},
    {"return", T_RETURN, 34},      {"assert", T_ASSERT, 2},
    {"priority", T_PRIORITY, 3},   {"typedef", T_TYPEDEF, 34},
    {"struct", T_STRUCT, 34},      {"const", T_CONST, 35},
    {"urgent", T_URGENT, 3},       {"broadcast", T_BROADCAST, 3},
    {"true", T_TRUE, 7},           {"false", T_FALSE, 7},
    {"meta", T_META, 34},          {"system", T_SYSTEM, 3},
    {"process", T_PROCESS, 3},     {"state", T_STATE, 3},
    {"commit", T_COMMIT, 3},       {"init", T_INIT, 35},
    {"trans", T_TRANS, 35},        {"select", T_SELECT, 2},
    {"guard", T_GUARD, 3},         {"sync", T_SYNC, 3},
    {"assign", T_ASSIGN, 3},       {"before_update", T_BEFORE, 2},
    {"after_update", T_AFTER, 2},  {"progress", T_PROGRESS, 2},
    {"deadlock", T_DEADLOCK, 4},   {"resultset", T_RESULTSET, 32},
    {"control", T_CONTROL, 20},    {"control_t", T_CONTROL_T, 20},
    {"gantt", T_GANTT, 2},         {"Pmax", T_PMAX, 68},
    {"bool", T_BOOL, 35},          {"int", T_INT, 7},
    {"chan", T_CHAN, 35},          {"clock", T_CLOCK, 35},
    {"void", T_VOID, 35},          {"scalar", T_SCALAR, 7},
};

constexpr size_t minLength = 2;
// Length of the longest entry, "before_update"; a longer word needs this raised, since lookup
// rejects it and hash ignores characters past it.
constexpr size_t maxLength = 13;
constexpr unsigned slots = 139;

// Association values of the perfect hash; every byte not listed maps to 139.
constexpr std::array<unsigned char, 256> associations = [] {
    std::array<unsigned char, 256> values{};
    for (auto& v : values) {
        // Equals the slot count, so one character that occurs in no keyword pushes the hash out of
        // range and lookup stops without touching the table.
        v = 139;
    }
    for (unsigned char c : std::string_view("alnoprstw")) values[c] = 0;
    for (unsigned char c : std::string_view("dek")) values[c] = 5;
    for (unsigned char c : std::string_view("cim")) values[c] = 10;
    values['f'] = 15;
    values['u'] = values['y'] = 20;
    values['P'] = 25;
    values['_'] = values['x'] = 30;
    for (unsigned char c : std::string_view("bhv")) values[c] = 40;
    values['g'] = 45;
    return values;
}();

// The slot table, filled once from the entries; a collision would be a fault
// of the association values.
const std::array<const Keyword*, slots>& table()
{
    static const std::array<const Keyword*, slots> filled = [] {
        std::array<const Keyword*, slots> t{};
        for (const Keyword& k : entries) {
            unsigned h = Keywords::hash(k.name, strlen(k.name));
            if (h >= slots || t[h] != nullptr) {
                throw std::logic_error("Keyword table is not collision-free");
            }
            t[h] = &k;
        }
        return t;
    }();
    return filled;
}

} // namespace

unsigned Keywords::hash(const char* text, size_t length)
{
    unsigned value = static_cast<unsigned>(length);
    size_t n = length < maxLength ? length : maxLength;
    for (size_t i = 0; i < n; ++i) {
        // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
        value += associations[static_cast<unsigned char>(text[i])];
    }
    return value;
}

const Keyword* Keywords::lookup(const char* text, size_t length)
{
    if (length < minLength || length > maxLength) {
        return nullptr;
    }
    unsigned h = hash(text, length);
    if (h >= slots) {
        return nullptr;
    }
    const Keyword* k = table()[h];
    // The sum ignores character order: "if" and "fi" both give 2 + 10 + 15 = 27, so only this
    // comparison tells them apart. Text needs no terminating NUL.
    if (k != nullptr && strlen(k->name) == length && memcmp(k->name, text, length) == 0) {
        return k;
    }
    return nullptr;
}

bool isKeyword(const char* name, int mask)
{
    const Keyword* k = Keywords::lookup(name, strlen(name));
    return k != nullptr && (k->mask & mask) != 0;
}

} // namespace ORVA

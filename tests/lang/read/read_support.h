// Helpers for the reader tests: run the scanner alone over a text, and parse a
// text into a recording builder.
#pragma once

#include <string>
#include <vector>

#include "lang/read/grammar.hh"
#include "lang/read/keywords.h"
#include "lang/read/lexer.h"
#include "lang/read/parser.h"
#include "lang/read/scanner.h"
#include "recording_builder.h"

namespace veltar_test {

/// One scanned token: its name as syntax errors show it, with the name or
/// number it carries ("T_ID:x", "T_NAT:5", "';'"), and its span.
struct ScannedToken {
    std::string text;
    ORVA::position_t span;
};

/// Scans the whole text with the given syntax mask, as a parse would.
inline std::vector<ScannedToken> scanText(RecordingBuilder& builder, const std::string& text,
                                          int mask)
{
    orva_builder = &builder;
    orva_syntax = mask;
    orva_reset_start_condition();
    yy_buffer_state* buffer = orva__scan_string(text.c_str());
    orva_start_position(builder, "");
    std::vector<ScannedToken> tokens;
    while (int token = orva_lex()) {
        std::string name = orva_token_text(token);
        if (token == T_ID || token == T_TYPENAME) {
            name += ":" + std::string(orva_lval.string);
        } else if (token == T_NAT) {
            name += ":" + std::to_string(orva_lval.number);
        }
        tokens.push_back({name, orva_lloc});
    }
    orva__delete_buffer(buffer);
    orva_builder = nullptr;
    return tokens;
}

/// The token names of scanText, joined by blanks.
inline std::string scanNames(const std::string& text, int mask = ORVA::SYNTAX_NEW_MODEL_TEXT)
{
    RecordingBuilder builder;
    std::string out;
    for (const auto& t : scanText(builder, text, mask)) {
        if (!out.empty()) out += " ";
        out += t.text;
    }
    return out;
}

/// Joins strings with blanks, for readable expectations.
inline std::string join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += " ";
        out += p;
    }
    return out;
}

} // namespace veltar_test

namespace veltar_test {

/// Parses one text into a fresh recording builder; typeNames are the names the
/// builder knows as types.
struct Parsed {
    RecordingBuilder builder;
    int result = 0;

    std::string calls() const { return join(builder.calls()); }
    /// Calls with spans relative to the first character of the text.
    std::string spannedCalls() const
    {
        const int32_t base = builder.lines.empty() ? 0 : int32_t(builder.lines[0].position);
        std::vector<std::string> out;
        for (const auto& c : builder.log) {
            if (c.span.end < 0) {
                out.push_back(c.text + "@none");
            } else {
                out.push_back(c.text + "@" + std::to_string(c.span.start - base) + "-" +
                              std::to_string(c.span.end - base));
            }
        }
        return join(out);
    }
    std::string errors() const { return join(builder.errorMessages()); }
};

inline Parsed parse(const std::string& text, int part, bool newSyntax = true,
                    std::set<std::string> typeNames = {})
{
    Parsed p;
    p.builder.typeNames = std::move(typeNames);
    p.result = ORVA::parseModelPart(text.c_str(), p.builder, newSyntax, part, "");
    return p;
}

inline Parsed parseProperty(const std::string& text, bool newSyntax = true)
{
    Parsed p;
    p.result = ORVA::parsePropertyFromString(text.c_str(), p.builder, newSyntax);
    return p;
}

} // namespace veltar_test

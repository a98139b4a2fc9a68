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

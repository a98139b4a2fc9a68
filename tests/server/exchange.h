// Requests served in the test's own process as the command loop serves them,
// and the grammar of the replies: whether a reply is one whole reply to its
// command, and whether the request was read to its end and no further.
#pragma once

#include "server/commands.h"
#include "server/server_state.h"
#include "verifier/search_budget.h"
#include "streams.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace servertest {

/// The positive number in the environment variable, or otherwise: how a
/// property test is run longer than in the suite.
inline int fromEnvironment(const char* name, int otherwise)
{
    const char* text = std::getenv(name);
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : otherwise;
}

/// The text of a file of the source tree.
inline std::string sourceFile(const std::string& path)
{
    std::ifstream file(std::string(VELTAR_SOURCE_ROOT) + "/" + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// One request and what serving it did.
struct Exchange {
    std::string reply;     // everything the engine wrote
    bool readWhole;        // the request was read to its end and no further
    server::Served served;
};

/// Serves one request (the command line, then its body) from in-memory
/// streams.
inline Exchange exchange(const std::string& command, const std::string& body)
{
    static const std::string after = "\x01 next request\n";
    Streams s(body + after);
    Exchange e;
    e.served = server::serveCommand(command);
    e.reply = s.output();
    std::string rest;
    for (int c = s.next(); c != EOF; c = s.next()) rest.push_back(static_cast<char>(c));
    e.readWhole = rest == after;
    return e;
}

/// A bound on the steps of each check, for a scope: a check that would take
/// longer is cut (the model checker's SearchBudgetExceeded, an unexpected
/// exception to the command loop).
struct SearchBudgetScope {
    explicit SearchBudgetScope(int64_t steps) { searchBudget.limit = steps; }
    ~SearchBudgetScope() { searchBudget.limit = -1; }
    SearchBudgetScope(const SearchBudgetScope&) = delete;
    SearchBudgetScope& operator=(const SearchBudgetScope&) = delete;
};

/// Whether serving a request ended in a check cut by the budget; the model
/// checker is dropped then, as the engine has no budget to be cut by.
inline bool cutByBudget(const Exchange& e)
{
    if (e.served != server::Served::Fatal || e.reply.find(SearchBudgetExceeded().what()) == std::string::npos)
        return false;
    server::dropModelChecker();
    return true;
}

/// Reads a reply line by line. A parse that fails where the reply ends has
/// "run out": the reply is then the start of such a reply.
class ReplyParser {
public:
    explicit ReplyParser(const std::string& text) : text(text) {}

    bool atEnd() const { return at == text.size(); }
    /// Where the next line starts.
    size_t position() const { return at; }
    bool ranOut() const { return out; }

    /// The next whole line, without its newline.
    bool line(std::string& l)
    {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return fail(true);
        l.assign(text, at, end - at);
        at = end + 1;
        return true;
    }
    bool expect(const char* wanted)
    {
        std::string l;
        if (!line(l)) return false;
        return l == wanted || fail(false);
    }
    /// A line of whitespace-separated numbers (none, too, when allowEmpty).
    bool numbers(bool allowEmpty = true)
    {
        std::string l;
        if (!line(l)) return false;
        return isNumbers(l, allowEmpty) || fail(false);
    }
    /// A string sent with its dots doubled, ended by a single dot and a newline.
    bool string()
    {
        for (;;) {
            if (at >= text.size()) return fail(true);
            if (text[at] != '.') {
                ++at;
                continue;
            }
            if (at + 1 >= text.size()) return fail(true);
            if (text[at + 1] == '\n') {
                at += 2;
                return true;
            }
            if (text[at + 1] != '.') return fail(false);
            at += 2;
        }
    }
    /// A symbolic state: locations, zone entries, values.
    bool symbolicState()
    {
        if (!numbers(false) || !expect(".")) return false;
        for (;;) {
            std::string l;
            if (!line(l)) return false;
            if (l == ".") break;
            if (!isNumbers(l, false)) return fail(false);
            if (!expect(".")) return false;
        }
        return numbers() && expect(".");
    }
    /// An edge line: the count and the numbers of the edges, then ".".
    bool edgeLine() { return numbers(false) && expect("."); }

    /// A line of the concrete-state text or the concrete transitions: whole
    /// and decimal numbers and "inf".
    static bool isConcrete(const std::string& l)
    {
        for (char c : l)
            if (!isdigit(static_cast<unsigned char>(c)) && std::string(" -.inf").find(c) == std::string::npos)
                return false;
        return true;
    }

    static bool isNumbers(const std::string& l, bool allowEmpty)
    {
        bool any = false;
        for (char c : l) {
            if (isdigit(static_cast<unsigned char>(c))) any = true;
            else if (c != ' ' && c != '-') return false;
        }
        return any || allowEmpty;
    }

private:
    bool fail(bool ranOutHere)
    {
        out = ranOutHere;
        return false;
    }

    const std::string& text;
    size_t at = 0;
    bool out = false;
};

/// Parses a whole "ok" reply to the command.
inline bool parseOkReply(const std::string& command, ReplyParser& p)
{
    std::string l;
    if (command == "modelCheck") {
        for (;;) {  // progress reports, then the reply
            if (!p.line(l)) return false;
            if (l == "ok") break;
            if (l != "progress" || !p.line(l) || l.size() < 2 || l.substr(l.size() - 2) != " ." ||
                !ReplyParser::isNumbers(l.substr(0, l.size() - 2), false))
                return false;
        }
        if (!p.line(l)) return false;
        if (l.size() != 1 || std::string("TFMNE").find(l[0]) == std::string::npos) return false;
        if (!p.string() || !p.line(l)) return false;
        if (l != "-1 0 ") {
            if (!ReplyParser::isNumbers(l, false) || !p.symbolicState()) return false;
            for (;;) {
                if (!p.line(l)) return false;
                if (l.empty()) break;
                if (!ReplyParser::isNumbers(l, false) || !p.expect(".") || !p.symbolicState()) return false;
            }
            if (!p.expect(".")) return false;
        }
        if (!p.atEnd() && (!p.numbers() || !p.expect("."))) return false;  // state-set query values
        return true;
    }
    if (!p.expect("ok")) return false;
    if (command == "version" || command == "getOptionsInfo") return p.string();
    if (command == "setOptions" || command == "concreteModelCheck") return p.expect(".");
    if (command == "getSystemInfo") return p.numbers(false) && p.expect(".");
    if (command == "getInitialState") return p.symbolicState();
    if (command == "concreteGetInitial") return p.line(l) && !l.empty() && ReplyParser::isConcrete(l) && p.expect(".");
    if (command == "concreteGetSuccessor") {
        // The state, "ok" on the same line, then the transitions on one line.
        if (!p.line(l)) return false;
        if (l.size() < 3 || l.substr(l.size() - 2) != "ok" || !ReplyParser::isConcrete(l.substr(0, l.size() - 2)))
            return false;
        return p.line(l) && ReplyParser::isConcrete(l) && p.expect(".");
    }
    if (command == "getTransitions") {
        for (;;) {
            if (!p.line(l)) return false;
            if (l.empty()) return p.expect(".");
            if (l == "0") {
                if (!p.symbolicState() || !p.edgeLine() || !p.symbolicState()) return false;
            } else if (l == "2") {
                if (!p.symbolicState() || !p.edgeLine()) return false;
            } else if (l == "1") {
                if (!p.symbolicState()) return false;
            } else if (l != "3") {
                return false;
            }
        }
    }
    if (command == "newXMLSystem2" || command == "newXMLSystem3") {
        for (;;) {  // errors and warnings
            if (!p.line(l)) return false;
            if (l == ".") break;
            if ((l != "error" && l != "warning") || !p.string() || !p.numbers(false) || !p.string()) return false;
        }
        if (!p.line(l)) return false;
        if (l == "0") return true;
        if (l != "1" || !p.line(l) || !p.expect(".") || !p.line(l) || !p.expect(".")) return false;
        for (;;) {  // processes
            if (!p.line(l)) return false;
            if (l == ".") return true;
            if (!p.line(l)) return false;  // template
            for (;;) {                     // parameters
                if (!p.line(l)) return false;
                if (l == ".") break;
                if (!p.string()) return false;
            }
            if (command == "newXMLSystem3" && (!p.line(l) || l.size() < 1 || l.back() != '.')) return false;
        }
    }
    return false;
}

/// "" when the reply is one whole reply to the command line: its "ok" reply,
/// or an error reply ("error", one line, ".") that may follow the start of
/// its "ok" reply; otherwise what is wrong.
inline std::string checkReply(const std::string& command, const std::string& reply)
{
    {
        ReplyParser p(reply);
        if (parseOkReply(command, p) && p.atEnd()) return "";
    }
    const std::string tail = "\n.\n";
    if (reply.size() < tail.size() || reply.compare(reply.size() - tail.size(), tail.size(), tail) != 0)
        return "the reply does not end with a line holding \".\"";
    const size_t messageEnd = reply.size() - tail.size();
    const size_t messageStart = reply.rfind('\n', messageEnd - 1);
    const std::string word = "error";
    if (messageStart == std::string::npos || messageStart < word.size() || messageStart + 1 == messageEnd ||
        reply.compare(messageStart - word.size(), word.size(), word) != 0)
        return "neither a whole reply nor one that ends in an error reply";
    const std::string before = reply.substr(0, messageStart - word.size());
    if (before.empty()) return "";
    ReplyParser p(before);
    if (parseOkReply(command, p) && p.atEnd()) return "an error reply after a whole reply";
    if (!p.ranOut()) return "an error reply after text that is not the start of a reply";
    return "";
}

/// One bound of a delay window: a value and whether it is strict, or none.
struct DelayBound {
    double value = 0;
    bool strict = false;
    bool infinite = false;
};

/// Reads the items of a concrete text one at a time.
class ConcreteItems {
public:
    explicit ConcreteItems(const std::string& text) : in(text) {}
    bool next(std::string& item) { return static_cast<bool>(in >> item); }
    bool number(double& value)
    {
        std::string item;
        if (!next(item)) return false;
        char* end = nullptr;
        value = strtod(item.c_str(), &end);
        return !item.empty() && *end == '\0';
    }
    bool bound(DelayBound& b)
    {
        std::string item;
        double flag;
        if (!next(item)) return false;
        b.infinite = item == "inf";
        char* end = nullptr;
        b.value = b.infinite ? 0 : strtod(item.c_str(), &end);
        if (!b.infinite && *end != '\0') return false;
        if (!number(flag)) return false;
        b.strict = flag != 0;
        return true;
    }

private:
    std::istringstream in;
};

/// A concrete state as the engine writes it.
struct ConcreteText {
    std::vector<std::string> locations;
    std::vector<std::string> data;  // the state and meta variable values
    std::vector<double> clocks;     // the clocks after the reference clock
    std::vector<bool> running;
    DelayBound largest;

    /// False when the text is not of that form.
    bool parse(const std::string& text)
    {
        try {
            return parseItems(text);
        } catch (const std::exception&) {
            return false;
        }
    }

    /// The state part of a concreteGetSuccessor request after a delay, which
    /// the running clocks take on.
    std::string request(double delay) const
    {
        std::string out = std::to_string(delay) + " " + std::to_string(locations.size());
        for (const std::string& l : locations) out += " " + l;
        out += " " + std::to_string(data.size() + clocks.size() + 1);
        for (const std::string& d : data) out += " " + d;
        out += " 0";
        char text[64];
        for (size_t c = 0; c < clocks.size(); ++c) {
            snprintf(text, sizeof(text), " %.6f", clocks[c] + (running[c] ? delay : 0));
            out += text;
        }
        return out;
    }

private:
    bool parseItems(const std::string& text)
    {
        std::vector<std::string> items;
        {
            ConcreteItems all(text);
            for (std::string item; all.next(item);) items.push_back(item);
        }
        if (items.empty()) return false;
        const size_t processes = std::stoul(items[0]);
        if (items.size() < processes + 2) return false;
        locations.assign(items.begin() + 1, items.begin() + 1 + long(processes));
        const size_t count = std::stoul(items[processes + 1]);
        const size_t rest = items.size() - processes - 2;  // data, 2 per clock, 2 for the largest delay
        if (rest < 4 || rest - 2 < count || rest - 2 - count < 1) return false;
        const size_t clockCount = rest - 2 - count;  // the reference clock included
        if (count < clockCount) return false;
        const size_t dataCount = count - clockCount;
        size_t k = processes + 2;
        data.assign(items.begin() + long(k), items.begin() + long(k + dataCount));
        k += dataCount + 2;  // the reference clock: "0 0"
        clocks.clear();
        running.clear();
        for (size_t c = 1; c < clockCount; ++c, k += 2) {
            clocks.push_back(std::stod(items[k]));
            running.push_back(items[k + 1] == "1");
        }
        largest.infinite = items[k] == "inf";
        largest.value = largest.infinite ? 0 : std::stod(items[k]);
        largest.strict = items[k + 1] == "1";
        return true;
    }
};

/// One transition of a concreteGetSuccessor reply.
struct ConcreteTransition {
    DelayBound guardLow, guardHigh, fireLow, fireHigh;
    std::string edges;  // the edge count and the (process, edge) pairs, as sent back

    /// Whether the firing window holds any delay.
    bool fireable() const
    {
        return fireHigh.infinite || fireLow.value < fireHigh.value ||
               (fireLow.value == fireHigh.value && !fireLow.strict && !fireHigh.strict);
    }
};

/// The transitions of a concreteGetSuccessor reply's transition line; false
/// when the line is not of that form.
inline bool parseTransitions(const std::string& line, std::vector<ConcreteTransition>& out)
{
    out.clear();
    ConcreteItems items(line);
    for (std::string controllable; items.next(controllable);) {
        ConcreteTransition t;
        double zero, count;
        if (!items.bound(t.guardLow) || !items.bound(t.guardHigh) || !items.bound(t.fireLow) ||
            !items.bound(t.fireHigh) || !items.number(zero) || !items.number(count) || zero != 0 || count < 0)
            return false;
        t.edges = std::to_string(int(count));
        for (int k = 0; k < 2 * int(count); ++k) {
            std::string item;
            if (!items.next(item)) return false;
            t.edges += " " + item;
        }
        out.push_back(t);
    }
    return true;
}

} // namespace servertest

// Random conversations of mutated requests: every request, however malformed,
// is read to its end and no further, and gets exactly one well-framed reply;
// the engine never ends on one.
#include "exchange.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

using servertest::Exchange;

// A final newline doesn't produce an extra empty line, so Request::text() restores a
// newline-terminated text exactly; an empty text gives no lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

/// A request: its command line and the lines after it. Lines holding a
/// single "." frame it; the others may be changed at will, which keeps the
/// framing as long as no such line is made or unmade (and no line is added
/// or dropped among the zone entries of a symbolic state, each of which is
/// followed by a group of its own).
struct Request {
    std::string command;
    std::vector<std::string> body;

    std::string text() const
    {
        std::string out;
        for (const std::string& l : body) out += l + "\n";
        return out;
    }
};

/// Whether a line reads as a line holding a single "." (carriage returns are dropped).
bool framesRequest(const std::string& line)
{
    // Because of the dropped carriage returns, a dot with one before or after it also ends a block
    // and must not be mutated or created by accident.
    std::string kept;
    for (char c : line)
        if (c != '\r') kept.push_back(c);
    return kept == ".";
}

// Builds requests, damages some of them, sends them and learns from the replies. The states and
// transitions the engine writes go into small pools from which later requests are made, so the
// conversation gets beyond the initial states. Loading another model doesn't clear the pools, so
// states of an earlier model are also sent to a later one.
class Conversation {
public:
    explicit Conversation(uint32_t seed) : random(seed)
    {
        for (const char* path : {"tests/server/models/sim.xml", "tests/server/models/concrete.xml",
                                 "tests/server/models/pair.xml", "tests/server/models/small.xml",
                                 "tests/server/models/eval_sim.xml", "tests/server/models/sup_hull.xml",
                                 "tests/server/models/sup_diagonal.xml", "tests/server/models/bad_initial.xml",
                                 "tests/server/models/syntax_error.xml", "examples/fischer.xml"})
            models.push_back(servertest::sourceFile(path));
        // These two texts keep the pools from being empty before the engine has written any state;
        // any() needs at least one element.
        symbolic.push_back("0 \n.\n.\n0 \n.\n");
        concrete.push_back("1 0 3 0 0 0 0.000000 1 5.000000 0 ");
    }

    /// Sends one request; false after a fault (reported).
    bool step(int number)
    {
        Request r = next();
        // Three requests in five get one to three mutations; the others go out as built, so that
        // valid replies keep coming in for the pools.
        const int mutations = pick(5) < 3 ? 1 + pick(3) : 0;
        for (int k = 0; k < mutations; ++k) mutate(r);
        const std::string body = r.text();
        Exchange e = servertest::exchange(r.command, body);
        // Built before the checks so that each of them can show the request and reply. Both are
        // shortened because a mutated line can exceed a million characters.
        const std::string where = "request " + std::to_string(number) + ": " + visible(r.command) + "\n" +
                                  visible(body.substr(0, 2000)) + "\nreply:\n" + visible(e.reply.substr(0, 4000));
        EXPECT_TRUE(e.readWhole) << "not read to its end and no further, " << where;
        const std::string fault = servertest::checkReply(r.command, e.reply);
        EXPECT_EQ("", fault) << where;
        // A check stopped by the search budget may come back as Fatal; that is the test's own
        // limit at work and doesn't count as the engine ending.
        const bool cut = servertest::cutByBudget(e);
        EXPECT_TRUE(cut || e.served != server::Served::Fatal) << "the engine would end, " << where;
        // harvest() indexes lines of the reply without checking that they exist, so it may only
        // see replies that passed checkReply.
        if (fault.empty()) harvest(r.command, e.reply);
        return e.readWhole && fault.empty() && (cut || e.served != server::Served::Fatal);
    }

private:
    // Yields 0 to n - 1, and n must be positive. The plain remainder is used on the generator's
    // output, which the standard fixes for a given seed, whereas the library's distributions may
    // differ between implementations.
    int pick(int n) { return int(random() % uint32_t(n)); }
    template <typename T>
    const T& any(const std::vector<T>& from)
    {
        return from[size_t(pick(int(from.size())))];
    }

    static std::string visible(const std::string& text)
    {
        std::string out;
        for (char c : text) {
            // The cast keeps bytes above 127 out of the control character branch where char is
            // signed. Control characters are shown by their decimal value, and newlines stay as
            // they are.
            if (c == '\r') out += "\\r";
            else if (c == '\0') out += "\\0";
            else if (static_cast<unsigned char>(c) < 32 && c != '\n') out += "\\x" + std::to_string(int(c));
            else out += c;
        }
        return out;
    }

    Request next()
    {
        // The twenty outcomes set the weights: getTransitions and concreteGetSuccessor, which take
        // the engine's own states back, get three each, and loads, checks and unknown commands two
        // each.
        switch (pick(20)) {
        case 0: return {"version", {}};
        case 1: return {"getOptionsInfo", {}};
        case 2: return {pick(4) == 0 ? "getSystemInfo" : "concreteModelCheck", {}};
        case 3:
        case 4: return {"getInitialState", {}};
        case 5:
        case 6: return {"concreteGetInitial", {}};
        case 7: return options();
        case 8:
        case 9: return load();
        case 10:
        case 11:
        // A pooled symbolic state already contains its dot lines, so no terminator is added here.
        case 12: return {"getTransitions", lines(any(symbolic))};
        case 13:
        case 14:
        case 15: return successor();
        case 16:
        case 17: return check();
        default: return unknown();
        }
    }

    Request options()
    {
        static const std::vector<std::string> keys = {"order", "reduction", "representation", "trace",
                                                      "extrapolation", "hashsize", "reuse", "zoneFormat",
                                                      "unknownKey"};
        static const std::vector<std::string> values = {"0", "1", "2", "3", "4", "6", "-1", "5", "16", "33",
                                                        "T", "F", "x", "99999999999", ""};
        Request r{"setOptions", {}};
        // The count is drawn once, in the loop's initialiser, giving zero to three lines. An empty
        // value leaves just the key and a space.
        for (int k = 0, n = pick(4); k < n; ++k) r.body.push_back(any(keys) + " " + any(values));
        r.body.push_back(".");
        return r;
    }

    Request load()
    {
        Request r{pick(2) == 0 ? "newXMLSystem2" : "newXMLSystem3", lines(any(models))};
        r.body.push_back(".");
        return r;
    }

    Request successor()
    {
        servertest::ConcreteText state;
        std::string text = any(concrete);
        // A pooled text that doesn't parse is sent as it stands, which makes it one more malformed
        // request.
        if (!state.parse(text)) return {"concreteGetSuccessor", {text, "."}};
        std::string edges = "0";
        // The pool of transitions starts out empty, so it must be tested before any(). Once
        // filled, it is used two times in three.
        if (!transitions.empty() && pick(3) != 0) edges = any(transitions);
        // One request in three draws a multiple of 0.5 from 0 to 3.5, the others pass 0.
        return {"concreteGetSuccessor", {state.request(pick(3) == 0 ? 0.5 * pick(8) : 0) + " " + edges, "."}};
    }

    Request check()
    {
        // The names belong to different models, so many queries don't fit the one loaded; others
        // are malformed or, with the embedded newline, become two lines.
        static const std::vector<std::string> queries = {
            "E<> true", "A[] true", "E<> deadlock", "A[] not deadlock", "sup: x", "sup: y", "sup: n, x",
            "E[] true", "A<> true", "true --> false", "E<>* true", "A[]* true", "E<> P.B", "E<> Q.B",
            "E<> P(1).cs && P(2).cs", "A[] inside <= 1", "E<> (", "E<> true\nE<> true", "E<> x > 3",
            "E<> n == 1 && x < 2", "A[] forall (i : int[0,1]) true"};
        Request r{"modelCheck", lines(any(queries))};
        r.body.push_back(".");
        return r;
    }

    Request unknown()
    {
        static const std::vector<std::string> commands = {
            "version", "setOptions", "getTransitions", "modelCheck", "concreteGetSuccessor", "newXMLSystem3"};
        std::string line = any(commands);
        switch (pick(5)) {
        case 0: line += " "; break;
        case 1: line += "\r"; break;
        case 2: line[0] = char(toupper(static_cast<unsigned char>(line[0]))); break;
        // Leaves a proper prefix of 1 to size - 1 characters, so the command line isn't empty.
        case 3: line.resize(size_t(1 + pick(int(line.size()) - 1))); break;
        default: line = std::string(size_t(1 + pick(300)), char('a' + pick(26))); break;
        }
        server::Handler handler;
        // The request is sent without a body, so the line must not be a real command: one that
        // expects a block would wait for lines that don't come. The question mark spoils such a
        // line.
        if (server::findCommand(line, handler)) line = "?" + line;
        return {line, {}};
    }

    /// Changes one line that does not frame the request.
    void mutate(Request& r)
    {
        // Only lines that don't frame the request may be chosen: for a body of "order 1" and "."
        // the sole candidate is the first.
        std::vector<size_t> free;
        for (size_t k = 0; k < r.body.size(); ++k)
            if (!framesRequest(r.body[k])) free.push_back(k);
        if (free.empty()) return;
        std::string& line = r.body[any(free)];
        // Several values sit on either side of a limit, such as 2147483647 and 2147483648 for a
        // signed 32-bit int; others are valid only as floating point or not numbers at all.
        static const std::vector<std::string> numbers = {
            "-1", "0", "1", "2147483647", "2147483648", "-2147483649", "536870911", "536870912", "1e55",
            "-1e55", "inf", "nan", "0x10", "1.5", "-0", "x", "", "99999999999999999999", "4294967295"};
        // Splitting and rejoining also reduces spacing to single spaces and drops a trailing one,
        // so the token mutations change the spacing too.
        std::vector<std::string> tokens;
        {
            std::istringstream in(line);
            for (std::string t; in >> t;) tokens.push_back(t);
        }
        // pick() can't take 0, so a blank line gets index 0, and the cases that use it check for
        // tokens first.
        const size_t where = tokens.empty() ? 0 : size_t(pick(int(tokens.size())));
        switch (pick(8)) {
        case 0:
        case 1:
            if (!tokens.empty()) tokens[where] = any(numbers);
            break;
        case 2:
            if (!tokens.empty()) tokens.erase(tokens.begin() + long(where));
            break;
        case 3:
            // Doubles a token. Passing a reference into the same vector is fine, as insert() must
            // cope with that.
            if (!tokens.empty()) tokens.insert(tokens.begin() + long(where), tokens[where]);
            break;
        case 4:
            tokens.push_back(any(numbers));
            break;
        case 5: {  // bytes of any kind but a line end
            static const std::string bytes = std::string("\r\t .-#<>&;\xff\x01", 13) + std::string(1, '\0');
            // The added 1 lets the byte go in at the end too, and makes an empty line possible.
            line.insert(size_t(pick(int(line.size()) + 1)), 1, bytes[size_t(pick(int(bytes.size())))]);
            // A dot inserted into an empty line would end the block early; the x turns it back
            // into text.
            if (framesRequest(line)) line += "x";
            return;
        }
        case 6:
            // Keeps a prefix of any length from nothing to the whole line. Cutting ". " after its
            // dot would create a framing line, hence the check that follows.
            line.resize(size_t(pick(int(line.size()) + 1)));
            if (framesRequest(line)) line += "x";
            return;
        // Seven times in eight this leaves the line alone, so a mutation may change nothing.
        default:
            // Once in a while a line over the simulation requests' limit.
            if (pick(8) == 0) line = std::string((size_t(1) << 20) + 1, '7');
            return;
        }
        std::string joined;
        for (const std::string& t : tokens) joined += (joined.empty() ? "" : " ") + t;
        // Dropping or trimming tokens can leave a lone dot, which the x again disarms.
        line = framesRequest(joined) ? joined + "x" : joined;
    }

    /// Keeps the states and transitions the engine wrote, to send back.
    void harvest(const std::string& command, const std::string& reply)
    {
        // Only replies that carry results are used; a load-style reply can start with "ok" and
        // still hold error entries.
        if (reply.rfind("ok\n", 0) != 0 || reply.find("\nerror\n") != std::string::npos) return;
        if (command == "getInitialState") {
            // Without its "ok" line the reply is already in the form getTransitions takes.
            keep(symbolic, reply.substr(3));
        } else if (command == "getTransitions") {
            // The successor states of the "0" entries.
            servertest::ReplyParser p(reply);
            std::string l;
            p.line(l);
            while (p.line(l) && !l.empty()) {
                // The leading digit tells how much follows: nothing for 3, one symbolic state for
                // 1, a state and an edge line for 2, and another state after those for 0. The
                // parts not kept must still be parsed, or the next digit would be looked for in
                // the wrong place.
                if (l == "3") continue;
                p.symbolicState();
                if (l == "1") continue;
                p.edgeLine();
                if (l == "2") continue;
                // The start is remembered so that the state can be copied exactly as the engine
                // wrote it instead of being rebuilt from parsed values.
                const size_t start = p.position();
                p.symbolicState();
                keep(symbolic, reply.substr(start, p.position() - start));
            }
        } else if (command == "concreteGetInitial") {
            keep(concrete, lines(reply)[1]);
        } else if (command == "concreteGetSuccessor") {
            const std::vector<std::string> all = lines(reply);
            // The state is on the line after "ok" and is kept without that line's last two
            // characters.
            keep(concrete, all[1].substr(0, all[1].size() - 2));
            std::vector<servertest::ConcreteTransition> listed;
            if (servertest::parseTransitions(all[2], listed))
                for (const servertest::ConcreteTransition& t : listed) keep(transitions, t.edges);
        }
    }

    static void keep(std::vector<std::string>& kept, const std::string& text)
    {
        kept.push_back(text);
        // With at most 16 entries the oldest goes first, so requests follow the recent course of
        // the conversation and the starting texts eventually drop out.
        if (kept.size() > 16) kept.erase(kept.begin());
    }

    std::mt19937 random;
    std::vector<std::string> models;
    std::vector<std::string> symbolic;     // symbolic states as written, requests of getTransitions
    std::vector<std::string> concrete;     // concrete states as written
    std::vector<std::string> transitions;  // the edges of concrete transitions as listed
};

TEST(RandomConversation, EveryRequestIsReadToItsEndAndGetsOneWellFramedReply)
{
    // The scope object lives until the test ends, so the limit covers each check in the
    // conversation.
    const servertest::SearchBudgetScope budget(5000);  // checks end within it or are cut
    // VELTAR_CONVERSATION_REQUESTS sends more, VELTAR_CONVERSATION_SEED
    // picks another conversation.
    const int requests = servertest::fromEnvironment("VELTAR_CONVERSATION_REQUESTS", 4000);
    // The default seed is fixed, so an ordinary run repeats the same choices and a fault can be
    // reproduced.
    const uint32_t seed = uint32_t(servertest::fromEnvironment("VELTAR_CONVERSATION_SEED", 1));
    // Starts from default options and no leftovers, since other tests in the program use the same
    // global state.
    server::state() = server::ServerState();
    Conversation conversation(seed);
    int faults = 0;
    // Going on after a fault can reveal others, but five are enough: once reading is out of step,
    // later faults may just follow from it.
    for (int k = 0; k < requests && faults < 5; ++k)
        if (!conversation.step(k)) ++faults;
    // Releases the last model loaded and then resets the options, so nothing of the conversation
    // reaches tests that run later.
    server::releaseModel();
    server::state() = server::ServerState();
}

} // namespace

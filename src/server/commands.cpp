/*
 * Reads command lines, finds each handler through a perfect hash and turns what a handler throws
 * into an error reply. serve() runs the loop and does the flushing; serveCommand() handles one
 * line and tells the loop whether to go on, stop or end the process. A handler reads the rest of
 * its own request, so whatever it leaves unread is taken as the next command.
 */
#include "server/commands.h"

#include "base/exceptions.h"
#include "base/fuzzing.h"
#include "base/resources.h"
#include "model/errors.h"
#include "server/concrete_simulation.h"
#include "server/loading.h"
#include "server/model_check.h"
#include "server/options.h"
#include "server/protocol.h"
#include "server/server_state.h"
#include "server/symbolic_simulation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <unistd.h>

namespace server {

namespace {

void version()
{
    write("ok\n");
    sendString(versionBanner());
}

void getSystemInfo()
{
    base::HostMemory memory;
    base::getHostMemory(memory);
    char line[96];
    // Three numbers of at most 20 digits plus the framing need 69 bytes, so the line fits.
    snprintf(line, sizeof(line), "ok\n%llu %llu %llu\n.\n",
             static_cast<unsigned long long>(memory.physicalAndSwap),
             static_cast<unsigned long long>(memory.physical),
             static_cast<unsigned long long>(memory.swapTotal));
    write(line);
    flush();
    // This query has a side effect: a non-zero total switches the verbose option on for the
    // session.
    if (memory.physicalAndSwap != 0) state().serverOptions.verbose = true;
}

struct Command {
    const char* name;
    Handler handler;
};

constexpr int commandSlots = 29;

// Perfect hash over the line's length and its last character.
int association(unsigned char c)
{
    // Characters that end no command get 29, which puts the hash past the table. "modelCheck" has
    // length 10 and ends in 'k', giving 10 + 5 = slot 15.
    switch (c) {
    case '2': return 4;
    case 'k': case 'o': return 5;
    case 'e': case 'l': return 10;
    case '3': case 'n': case 'r': case 's': case 't': return 0;
    default: return 29;
    }
}

// An entry must sit at its name's length plus the association of its last character, and no two
// names may share a slot. A name outside 4 to 20 characters also needs the bounds in findCommand()
// changed.
const Command* commandTable()
{
    static const Command table[commandSlots] = {
        {}, {}, {}, {},
        {"quit", nullptr},                   // 4
        {}, {},
        {"version", version},                // 7
        {}, {},
        {"setOptions", setOptions},          // 10
        {}, {},
        {"newXMLSystem3", newXMLSystem3},    // 13
        {"getTransitions", getTransitions},  // 14
        {"modelCheck", modelCheck},          // 15
        {},
        {"newXMLSystem2", newXMLSystem2},    // 17
        {"getSystemInfo", getSystemInfo},    // 18
        {"getOptionsInfo", getOptionsInfo},  // 19
        {"concreteGetSuccessor", concreteGetSuccessor},  // 20
        {}, {},
        {"concreteModelCheck", concreteModelCheck},      // 23
        {},
        {"getInitialState", getInitialState},            // 25
        {}, {},
        {"concreteGetInitial", concreteGetInitial},      // 28
    };
    return table;
}

void sendError(const char* message)
{
    write("error\n");
    write(message);
    write("\n.\n");
}

} // namespace

bool findCommand(const std::string& line, Handler& handler)
{
    size_t length = line.size();
    if (length < 4 || length > 20) return false;
    size_t hash = length + association(static_cast<unsigned char>(line.back()));
    if (hash >= commandSlots) return false;
    const Command& entry = commandTable()[hash];
    // Other lines can hash to the same slot, so the whole name is compared; the null test comes
    // first because empty slots have no name to compare with.
    if (entry.name == nullptr || line != entry.name) return false;
    handler = entry.handler;
    return true;
}

std::string versionBanner()
{
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    static const char* const abbreviations = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;  // "Mmm dd yyyy"
    const char* month = "";
    for (int m = 0; m < 12; ++m) {
        // "Mar", for instance, matches at offset 6, which is m = 2.
        if (strncmp(abbreviations + 3 * m, date, 3) == 0) month = months[m];
    }
    std::string banner = "Community VELTAR version " VELTAR_VERSION ", ";
    banner += month;
    banner += " ";
    // Skips "Mmm dd " to reach the year.
    banner += date + 7;
    banner += " -- server.";
    return banner;
}

Served serveCommand(const std::string& line)
{
    try {
        Handler handler = nullptr;
        if (!findCommand(line, handler)) throw ProtocolError("%s: Unknown command", line.c_str());
        // Quit is the known command without a handler; it leaves before anything is written.
        if (handler == nullptr) return Served::Quit;
        handler();
    } catch (const ProtocolError& e) {
        sendError(e.what());
    } catch (const InputError& e) {
        sendError(e.what());
    } catch (const std::bad_alloc&) {
        // Has to precede the std::exception handler, which would also match it and end the
        // process.
        sendError("$memory_exhausted");
    } catch (const CannotEvaluateExpression& e) {
        // Faults of the model met while serving a request: the model stays
        // loaded and the conversation goes on.
        sendError(e.what());
    } catch (const RuntimeException& e) {
        sendError(e.what());
    } catch (const RuntimeError& e) {
        sendError(e.what());
    } catch (const std::exception& e) {
        sendError(e.what());
        return Served::Fatal;
    }
    return Served::Replied;
}

int serve()
{
    srand48(time(nullptr));
    write("ok\n.\n");
    flush();
    std::string line;
    // Lines are read whole, keeping their first 255 characters; a line longer
    // than any command is refused as unknown (the message keeps its start).
    while (readLine(line, 255)) {
        if (line.empty()) continue;
        const Served served = serveCommand(line);
        if (served == Served::Quit) {
            releaseModel();
            return 0;
        }
        // Comes before the fatal exit because neither abort() nor _exit() flushes stdio buffers.
        flush();
        if (served == Served::Fatal) {
            // No static destructor runs: the model checker may still hold
            // zones of pools that would go before it.
            if (base::fuzzing)
                abort();  // a finding: the fuzzer keeps the conversation
            _exit(1);
        }
    }
    // End of input releases the model just as quit does.
    releaseModel();
    return 0;
}

} // namespace server

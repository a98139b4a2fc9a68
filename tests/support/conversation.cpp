/*
 * Plays a scripted dialogue against an engine process and checks what it answers. A script file is
 * parsed into one input string, a list of expected output lines, environment settings and an exit
 * status. The input is then piped through a freshly started child while its standard output is
 * collected, and that text is compared line by line with the expectations. The comparison covers
 * output only: the child's status goes back to the caller separately.
 */
#include "support/conversation.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace conversation {

namespace {

std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[++i];
            out += c == 'r' ? '\r' : c == 't' ? '\t' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Keeps a quoted line on one line of the failure message and makes a stray carriage return show.
std::string visible(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, strlen(prefix), prefix) == 0;
}

} // namespace

Script load(const std::string& path, const std::string& root)
{
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot open " + path);
    Script script;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // Blank lines are skipped, so an empty output line has to be expected with a bare "<".
        if (line.empty() || line[0] == '#') continue;
        // No newline is added, so the next input directive continues the same line.
        if (startsWith(line, ">- ")) {
            script.input += unescape(line.substr(3));
        } else if (line == ">") {
            script.input += "\n";
        } else if (startsWith(line, "> ")) {
            script.input += unescape(line.substr(2)) + "\n";
        } else if (line == "<") {
            script.output.push_back({false, ""});
        } else if (startsWith(line, "< ")) {
            script.output.push_back({false, unescape(line.substr(2))});
        } else if (startsWith(line, "~ ")) {
            // Patterns are not unescaped: their backslashes belong to the regular expression.
            script.output.push_back({true, line.substr(2)});
        } else if (startsWith(line, "repeat ")) {
            // "repeat N text": the text N times, then a newline.
            size_t end = 0;
            const unsigned long count = std::stoul(line.substr(7), &end);
            // For "repeat 3 ab", stoul stops after one character, so the text starts at 7 + 1 + 1
            // = 9. The min keeps substr in range when no text follows the count.
            const std::string piece = unescape(line.substr(std::min(line.size(), 7 + end + 1)));
            script.input.reserve(script.input.size() + count * piece.size() + 1);
            for (unsigned long k = 0; k < count; ++k) script.input += piece;
            script.input += "\n";
        } else if (startsWith(line, "exit ")) {
            script.exitStatus = std::stoi(line.substr(5));
        } else if (startsWith(line, "env ")) {
            script.environment.push_back(line.substr(4));
        } else if (startsWith(line, "block ")) {
            std::ifstream block(root + "/" + line.substr(6), std::ios::binary);
            if (!block) throw std::runtime_error(path + ":" + std::to_string(number) + ": cannot read " + line.substr(6));
            std::ostringstream text;
            text << block.rdbuf();
            std::string content = text.str();
            // The closing "." must stand on a line of its own, even after a file without a final
            // newline.
            if (content.empty() || content.back() != '\n') content += '\n';
            script.input += content + ".\n";
        } else {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": bad directive: " + line);
        }
    }
    return script;
}

// Sets status to the exit code, or to the negated signal number if a signal ended the child: -9
// for SIGKILL. A failed exec shows as 127.
std::string run(const std::string& enginePath, const Script& script, int& status)
{
    int toEngine[2];
    int fromEngine[2];
    if (pipe(toEngine) != 0 || pipe(fromEngine) != 0) throw std::runtime_error("pipe failed");
    // Leak detection on whatever the environment says, and the sanitizers'
    // own exit status; made before the fork, as the child only execs.
    std::string sanitizers[2];
    const char* const variables[2] = {"ASAN_OPTIONS", "UBSAN_OPTIONS"};
    for (int k = 0; k < 2; ++k) {
        const char* given = std::getenv(variables[k]);
        sanitizers[k] = std::string(variables[k]) + "=" + (given != nullptr ? std::string(given) + ":" : "") +
                        (k == 0 ? "detect_leaks=1:" : "") + "exitcode=" + std::to_string(SANITIZER_EXIT);
    }
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (std::string& variable : sanitizers) putenv(variable.data());
        dup2(toEngine[0], 0);
        dup2(fromEngine[1], 1);
        close(toEngine[0]);
        // If the child kept this write end, it would never see the end of its own input.
        close(toEngine[1]);
        close(fromEngine[0]);
        close(fromEngine[1]);
        // Comes after the sanitizer options, so a script setting the same variable replaces them.
        // putenv keeps the pointer it is given, hence the copy.
        for (const std::string& variable : script.environment) putenv(strdup(variable.c_str()));
        execl(enginePath.c_str(), enginePath.c_str(), static_cast<char*>(nullptr));
        // Unlike exit, this runs no exit handlers and flushes no buffers inherited from the
        // parent.
        _exit(127);
    }
    close(toEngine[0]);
    // The read loop below ends only once no write end is open, the parent's included.
    close(fromEngine[1]);
    signal(SIGPIPE, SIG_IGN);  // the engine may stop reading early (quit)
    // Writing needs its own thread: with long input and output, both pipes could fill up and each
    // process would wait for the other to read.
    std::thread writer([&] {
        const char* p = script.input.data();
        size_t left = script.input.size();
        while (left > 0) {
            ssize_t n = ::write(toEngine[1], p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        // Gives the engine end of file on its input.
        close(toEngine[1]);
    });
    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fromEngine[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    close(fromEngine[0]);
    writer.join();
    int raw = 0;
    waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    return output;
}

// Returns an empty string on a match, otherwise a message about the first difference, counting
// lines from 1. An unterminated last line is reported before any line is compared.
std::string compare(const std::string& output, const Script& script)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            return "output ends without a newline: \"" + visible(output.substr(start)) + "\"";
        }
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    for (size_t i = 0; i < script.output.size(); ++i) {
        const Expected& want = script.output[i];
        if (i >= lines.size()) {
            return "output line " + std::to_string(i + 1) + " missing, expected \"" + visible(want.text) + "\"";
        }
        // A pattern has to match the whole line, not just part of it.
        bool ok = want.pattern ? std::regex_match(lines[i], std::regex(want.text)) : lines[i] == want.text;
        if (!ok) {
            return "output line " + std::to_string(i + 1) + ": got \"" + visible(lines[i]) + "\", expected " +
                   (want.pattern ? "a match of " : "") + "\"" + visible(want.text) + "\"";
        }
    }
    if (lines.size() > script.output.size()) {
        return "unexpected output line " + std::to_string(script.output.size() + 1) + ": \"" +
               visible(lines[script.output.size()]) + "\"";
    }
    return "";
}

} // namespace conversation

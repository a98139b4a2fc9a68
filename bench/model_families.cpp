// The end-to-end benchmark: for each model family and option setting, runs
// the family's query on models of growing size, each in a child process,
// until a run passes the time budget, and prints one table row per run:
// verdict, seconds, peak resident memory, states explored and stored (from
// the search statistics), bytes per stored state and the mean chain length of
// the state store. The verdicts and stored-state counts are compared with
// those of the previous run, kept in a results file. Besides the generated
// families, each NAME.xml of a --models folder with its query in NAME.q is
// run once, after them.
//
//   veltar-families [--budget SECONDS] [--families a,b,...] [--settings bfs,dfs,...]
//                   [--min-size N] [--max-size N] [--stop-after STATES] [--results FILE]
//                   [--models FOLDER]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/options_record.h"
#include "lang/read/model_loading.h"
#include "lang/system.h"
#include "models/families.h"
#include "search/statistics.h"
#include "verifier/abstract_job.h"
#include "verifier/model_checker.h"

namespace {

using base::Extrapolation;
using base::Representation;
using base::SearchOrder;

/// An option setting of the table.
struct Setting {
    // Serves both as the value matched by --settings and as part of the key in the results file. A
    // renamed setting finds no earlier results, and a name must not contain blanks because the
    // file is split at them.
    const char* name;
    SearchOrder order;
    Extrapolation extrapolation;
    // Rows of the table that leave this out run with plain zones.
    Representation representation = Representation::ZONES;
};

// Settings run in the order of this table, whatever order --settings gives. A new row must also be
// added by hand to the list in usage().
const Setting SETTINGS[] = {
    {"bfs", SearchOrder::BREADTH_FIRST, Extrapolation::AUTOMATIC},
    {"dfs", SearchOrder::DEPTH_FIRST, Extrapolation::AUTOMATIC},
    {"bfs-local", SearchOrder::BREADTH_FIRST, Extrapolation::LOCAL},
    {"dfs-local", SearchOrder::DEPTH_FIRST, Extrapolation::LOCAL},
    {"bfs-none", SearchOrder::BREADTH_FIRST, Extrapolation::NONE},
    {"bfs-max", SearchOrder::BREADTH_FIRST, Extrapolation::DIFFERENCE},  // one maximal constant per clock
    {"bfs-lu", SearchOrder::BREADTH_FIRST, Extrapolation::LOWER_UPPER},  // lower/upper bounds per location
    // The engine's defaults: compact zones and discrete parts.
    {"bfs-compact", SearchOrder::BREADTH_FIRST, Extrapolation::AUTOMATIC, Representation::COMPACT_ZONES},
    {"dfs-compact", SearchOrder::DEPTH_FIRST, Extrapolation::AUTOMATIC, Representation::COMPACT_ZONES},
    {"dist", SearchOrder::BY_DISTANCE, Extrapolation::AUTOMATIC},  // closest to the target first
};

/// What a child reports of one run.
struct Outcome {
    // These defaults are what the table shows when the child sends nothing, or only an error word
    // without figures.
    std::string verdict = "-";
    double seconds = 0;
    long peakKiB = 0;
    long baseKiB = 0;
    long explored = 0;
    long stored = 0;
    double chain = 0;
    bool timedOut = false;
};

/// Counts the explored states (the progress stage ticks once per state) and
/// ends the run when the budget is spent, reporting how far it got.
class CountingJob : public AbstractJob {
public:
    using Clock = std::chrono::steady_clock;
    using Report = void (*)(CountingJob& job, const char* verdict);

    CountingJob(const PropInfo& property, Clock::time_point start, double budget, Report report)
        : AbstractJob(property), start(start), budget(budget), report(report)
    {
    }
    void tick() override
    {
        // The clock is read only on each 4096th tick (4096, 8192, ...), which keeps the check
        // cheap next to exploring a state. A run may therefore pass the budget by the time that up
        // to 4096 further states take.
        if ((++ticks & 4095) == 0 && seconds() > budget) {
            report(*this, "timeout");
            // Leaves the child at once from the middle of the search, without unwinding it or
            // flushing stdio buffers copied from the parent. The report is already out, because it
            // goes through write and not through a stream.
            _exit(0);
        }
        // Ticks start at 0 and only grow, so the default of -1 is never reached and means no
        // limit.
        if (ticks == stopAfter) {
            report(*this, "stopped");
            _exit(0);
        }
    }
    // If nothing on the way catches this, the child aborts, and the parent sees a death by signal
    // and shows that as the verdict of the run.
    void reportError(const char* message) override { throw std::runtime_error(message); }
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

    long ticks = 0;
    long stopAfter = -1;  // explored states after which the run ends, or -1
    long baseKiB = 0;
    int fd = -1;
    ModelChecker* checker = nullptr;  // the one running the job
    const Clock::time_point start;
    const double budget;
    const Report report;
};

long residentKiB()
{
    // The first two fields of statm are total and resident size in pages. With pages of 4096 bytes
    // each counts 4 KiB, so 1000 resident pages give 4000. If the file cannot be read, the result
    // is 0.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

const char* letter(int32_t code)
{
    // These letters are what the table prints, what the results file stores and what a family's
    // expected verdict is compared with, so changing one makes earlier results differ.
    switch (code) {
    case VERDICT_SATISFIED: return "T";
    case VERDICT_NOT_SATISFIED: return "F";
    case VERDICT_MAYBE_SATISFIED: return "M";
    case VERDICT_MAYBE_NOT_SATISFIED: return "N";
    case VERDICT_ERROR: return "E";
    default: return "?";
    }
}

int32_t figure(DefaultStatisticsCollector* statistics, const char* name)
{
    // A missing collector or an unknown name yields -1 instead of failing. The caller passes it on
    // as the stored count, and main then prints 0 bytes per state.
    statistic_t* s = statistics != nullptr ? statistics->lookup(name) : nullptr;
    return s != nullptr ? s->provider->get(s->id) : -1;
}

/// Writes one outcome line: verdict, seconds, base memory, explored, stored, chain.
void reportOutcome(CountingJob& job, const char* verdict)
{
    // Called from tick() when a run is cut short and from runChild() when it completes. The six
    // fields must keep the order in which run() extracts them, since they are told apart only by
    // position.
    std::ostringstream out;
    const CSS* store = job.checker != nullptr ? job.checker->getStateStore() : nullptr;
    out << verdict << " " << job.seconds() << " " << job.baseKiB << " " << job.ticks << " "
        << figure(job.getStatistics(), "Size") << " " << (store != nullptr ? store->getMeanChainLength() : 0)
        << "\n";
    const std::string line = out.str();
    if (::write(job.fd, line.data(), line.size()) < 0)
        std::perror("write");
}

/// Runs one query in this process and writes the outcome to fd.
long stopAfter = -1;  // --stop-after

void runChild(const families::Family& family, int size, const Setting& setting, int fd, int budget)
{
    auto model = std::make_unique<ORVA::TimedAutomataSystem>();
    const std::string text = family.model(size);
    // Text starting with an angle bracket is read as an XML document, anything else, including
    // empty text, as the textual form.
    if (text.compare(0, 1, "<") == 0)
        ORVA::loadXMLModelFromBuffer(text.c_str(), model.get(), true);
    else
        ORVA::loadModelFromString(text.c_str(), model.get(), true);
    std::ostringstream out;
    if (model->hasErrors()) {
        // A reply of a single word. The parent's extraction stops after it, so all figures keep
        // their zero defaults; the run still counts as finished and goes into the results file.
        out << "load-error\n";
    } else {
        base::OptionsRecord options;
        options.representation = setting.representation;
        options.reduction = base::Reduction::CONSERVATIVE;
        options.hashsize = 27;
        options.reuse = true;
        options.searchOrder = setting.order;
        options.extrapolation = setting.extrapolation;
        options.verbose = true;  // the progress stage ticks the job per explored state
        base::Pointer<ModelChecker> checker = new ModelChecker(model.get(), options);
        base::Pointer<PropertyBuilder> builder = checker->createPropertyBuilder();
        builder->parse(family.query.c_str(), true);
        // A run measures one verdict, so a query text that yields no property or several is
        // refused like one that does not parse.
        if (model->hasErrors() || builder->getProperties().size() != 1) {
            out << "query-error\n";
        } else {
            // The clock starts here, after loading, compiling and parsing, so the reported seconds
            // cover the search alone.
            CountingJob job(builder->getProperties().front(), CountingJob::Clock::now(), budget, &reportOutcome);
            // Taken just before the search, so that peak minus base is roughly the memory the
            // search added. This and the next fields must be set before checkJob, because tick()
            // may report from within it.
            job.baseKiB = residentKiB();
            job.fd = fd;
            job.checker = checker.get();
            job.stopAfter = stopAfter;
            checker->checkJob(&job);
            reportOutcome(job, letter(job.getResult()));
            // The outcome line has been written by reportOutcome; falling through would send a
            // second, empty write.
            return;
        }
    }
    const std::string line = out.str();
    if (::write(fd, line.data(), line.size()) < 0)
        std::perror("write");
}

Outcome run(const families::Family& family, int size, const Setting& setting, int budget)
{
    Outcome outcome;
    // The child sends its outcome line through this pipe. A process per run gives each run its own
    // peak memory figure and keeps a crash of one search from ending the whole table.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("no pipe");
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // With a budget of 60 the signal comes after 120 seconds and ends the child, which the
        // parent reports as a timeout. It covers phases in which tick() is not called, loading
        // included.
        alarm(unsigned(budget) + 60);  // should the search stop ticking
        runChild(family, size, setting, pipeFds[1], budget);
        _exit(0);
    }
    // While the parent holds its own copy of the write end, the read loop below would never see
    // the end of the data and would hang.
    close(pipeFds[1]);
    std::string reply;
    char buffer[512];
    // Reads until the child has closed its end, by exiting or by dying. Doing this before waiting
    // means a child can never block on a full pipe while the parent waits for it.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        reply.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    struct rusage usage;
    // Gives the resource usage of this one child, where the usage summed over all children would
    // report the largest peak of any run so far. On Linux ru_maxrss is in KiB.
    wait4(child, &status, 0, &usage);
    outcome.peakKiB = usage.ru_maxrss;
    if (WIFSIGNALED(status)) {
        // Also set for a crash, not just for the alarm: such a run has no usable figures, so main
        // neither compares nor stores it and tries no larger size.
        outcome.timedOut = true;
        outcome.verdict = WTERMSIG(status) == SIGALRM ? "timeout" : "signal";
        outcome.seconds = budget;
        return outcome;
    }
    std::istringstream in(reply);
    in >> outcome.verdict >> outcome.seconds >> outcome.baseKiB >> outcome.explored >> outcome.stored >> outcome.chain;
    // Both words mark a search that was cut short, whose counts depend on the speed of the machine
    // or on the chosen limit and so cannot be compared between runs.
    outcome.timedOut = outcome.verdict == "timeout" || outcome.verdict == "stopped";
    return outcome;
}

std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> parts;
    std::stringstream in(list);
    // Empty parts are dropped, so "bfs,,dfs" gives two names. An empty list is then taken by
    // listed() as no restriction at all.
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

bool listed(const std::vector<std::string>& list, const std::string& name)
{
    if (list.empty())
        return true;
    for (const std::string& s : list)
        if (s == name)
            return true;
    return false;
}

void usage()
{
    std::fprintf(stderr,
                 "usage: veltar-families [--budget SECONDS] [--families a,b] [--settings bfs,dfs] "
                 "[--min-size N] [--max-size N] [--stop-after STATES] [--results FILE] [--models FOLDER]\n"
                 "settings: bfs, dfs, bfs-local, dfs-local, bfs-none, bfs-max, bfs-lu, bfs-compact, dfs-compact, "
                 "dist\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    int budget = 60;
    int minSize = 0;
    int maxSize = 1000;
    std::vector<std::string> familyNames;
    std::vector<std::string> settingNames{"bfs", "dfs"};
    std::string resultsPath = "bench-families.tsv";
    std::vector<families::Family> runs = families::all();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes a value, so an option standing last without one, or a lone --help,
        // ends in the usage text.
        if (i + 1 >= argc)
            usage();
        const std::string value = argv[++i];
        if (arg == "--budget")
            budget = std::atoi(value.c_str());
        else if (arg == "--families")
            familyNames = split(value);
        else if (arg == "--settings")
            settingNames = split(value);
        else if (arg == "--min-size")
            minSize = std::atoi(value.c_str());
        else if (arg == "--max-size")
            maxSize = std::atoi(value.c_str());
        else if (arg == "--results")
            resultsPath = value;
        else if (arg == "--stop-after")
            stopAfter = std::atol(value.c_str());
        else if (arg == "--models") {
            const std::vector<families::Family> files = families::fromFolder(value);
            if (files.empty())
                std::printf("No models with queries in %s.\n", value.c_str());
            // A file that matches a generated model is only announced; it is still run under its
            // own name.
            for (const families::Family& file : files)
                if (const std::string twin = families::generatedTwin(file); !twin.empty())
                    std::printf("%s.xml is the document of %s.\n", file.name.c_str(), twin.c_str());
            runs.insert(runs.end(), files.begin(), files.end());
        }
        else
            usage();
    }
    // atoi returns 0 for text that is not a number, so a mistyped budget is caught here as well.
    if (budget <= 0)
        usage();

    // The previous run: "family size setting" -> "verdict stored".
    std::map<std::string, std::string> previous;
    {
        // If the file does not exist, the loop reads no lines and each run counts as new. Lines
        // with fewer than five fields are skipped.
        std::ifstream in(resultsPath);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string family, size, setting, verdict, stored;
            if (fields >> family >> size >> setting >> verdict >> stored)
                previous[family + " " + size + " " + setting] = verdict + " " + stored;
        }
    }
    // Starts from the old results, so that runs left out this time by the filters, or cut short,
    // keep their earlier entry when the file is rewritten.
    std::map<std::string, std::string> current = previous;
    int changed = 0, compared = 0;

    std::printf("%-17s %4s %-9s %-7s %9s %10s %11s %11s %9s %6s  %s\n", "family", "N", "options", "verdict",
                "seconds", "peak MiB", "explored", "stored", "B/state", "chain", "vs previous run");
    for (const families::Family& family : runs) {
        if (!listed(familyNames, family.name))
            continue;
        for (const Setting& setting : SETTINGS) {
            if (!listed(settingNames, setting.name))
                continue;
            // Both limits are inclusive. A doubling family starts from the larger of the two
            // minimums, so --min-size 5 gives 5, 10, 20 and not the family's own series.
            for (int size = std::max(minSize, family.firstSize); size <= std::min(maxSize, family.lastSize);
                 size = family.doubling ? 2 * size : size + 1) {
                const Outcome o = run(family, size, setting, budget);
                // Must be built exactly like the keys read from the results file above, or no
                // earlier run is found.
                const std::string key = family.name + " " + std::to_string(size) + " " + setting.name;
                std::string comparison = "new";
                if (!o.timedOut) {
                    const std::string now = o.verdict + " " + std::to_string(o.stored);
                    auto before = previous.find(key);
                    if (before != previous.end()) {
                        ++compared;
                        if (before->second == now) {
                            comparison = "same";
                        } else {
                            comparison = "CHANGED (was " + before->second + ")";
                            ++changed;
                        }
                    }
                    // The new outcome replaces the old one even when it differs, so a change is
                    // reported once and the next run compares with the new value.
                    current[key] = now;
                } else {
                    comparison = "so far";
                }
                // A wrong verdict is noted in the row only; it does not count as changed and does
                // not affect the exit status.
                if (!o.timedOut && !family.expected.empty() && o.verdict != family.expected)
                    comparison += ", expected " + family.expected;
                // For example, a peak of 30000 KiB, a base of 10000 KiB and 40960 stored states
                // give 20000 * 1024 / 40960 = 500 bytes per state. Counts of 0 or -1 give 0
                // instead of a division.
                const double bytes = o.stored > 0 ? double(o.peakKiB - o.baseKiB) * 1024.0 / double(o.stored) : 0;
                std::printf("%-17s %4d %-9s %-7s %9.2f %10.1f %11ld %11ld %9.0f %6.2f  %s\n", family.name.c_str(), size,
                            setting.name, o.verdict.c_str(), o.seconds, o.peakKiB / 1024.0, o.explored, o.stored,
                            bytes, o.chain, comparison.c_str());
                std::fflush(stdout);
                // Ends the sizes of this family under this setting only; the next setting starts
                // again from the smallest size. A finished run can also be over budget, since
                // tick() looks at the clock only now and then.
                if (o.timedOut || o.seconds > budget)
                    break;
            }
        }
    }
    {
        std::ofstream out(resultsPath);
        for (const auto& [key, value] : current)
            out << key << " " << value << "\n";
    }
    if (compared == 0)
        std::printf("\nNo earlier results to compare with (%s).\n", resultsPath.c_str());
    else if (changed == 0)
        std::printf("\nVerdicts and stored states are the same as in the previous run (%d runs compared).\n",
                    compared);
    else
        std::printf("\n%d of %d runs differ from the previous run in verdict or stored states.\n", changed, compared);
    // Together with the 2 from usage(), this lets a script tell a changed result from a wrong
    // command line.
    return changed == 0 ? 0 : 1;
}

// torvex search and torvex stats: strings looked for in the digits of a
// stored result, and how evenly its digits fall.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "control/command_line.h"
#include "runtime/exit_status.h"
#include "results/digit_search.h"
#include "results/digit_source.h"
#include "results/digit_stats.h"

namespace {

struct SourceOptions {
  std::string in;
  bool json = false;
  int threads = 0;  // 0: TORVEX_THREADS, else the processors
};

// Shared by search and stats. The range check on --threads keeps 0 from being typed, which lets
// OpenSource read 0 as the option left out.
void AddSourceOptions(CLI::App* command, SourceOptions& o) {
  command->add_option("--in", o.in,
                      "The result: a compressed one by its base name (DIR/Pi, DIR/Sqrt2) or a result text file "
                      "(pi.txt); by default Pi in this folder, else pi.txt")
      ->type_name("SOURCE");
  command->add_flag("--json", o.json, "Write the answer as one JSON object");
  command->add_option("--threads", o.threads, "Threads to scan on (in place of TORVEX_THREADS)")
      ->type_name("N")
      ->check(CLI::Range(1, MaxScanThreads));
}

// Returns the status as well as printing, so that callers can report and leave in one return
// statement.
int Refuse(const char* command, const std::string& why) {
  std::cerr << "torvex " << command << ": " << why << "\n";
  return RefusedStatus;
}

// 0 once the answer is out; a full disk or a closed pipe shows here.
int Written(const char* command) {
  // JSON goes out through std::cout and plain text through printf, so both streams are flushed and
  // tested.
  std::cout.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) return Refuse(command, "the answer cannot be written");
  return 0;
}

// The source and the threads of a scan, or the reason there are none. A
// note on the source goes to standard error, apart from the answer.
std::unique_ptr<DigitSource> OpenSource(const char* command, const SourceOptions& o, ScanPlan& plan,
                                        std::string& error) {
  // A --threads value wins outright; ScanThreadCount is asked only without one, and its failure
  // ends the command with the reason in error.
  if (o.threads > 0) plan.threads = o.threads;
  else if (!ScanThreadCount(plan.threads, error)) return nullptr;
  std::string path = o.in;
  if (path.empty()) {
    struct stat st;
    // Pi-info decides for the compressed result even when pi.txt is there too. The second stat
    // runs only for the text file, so that a folder with neither gets a message pointing to --in
    // instead of a failed open.
    path = stat("Pi-info", &st) == 0 ? "Pi" : "pi.txt";
    if (path == "pi.txt" && stat("pi.txt", &st) != 0) {
      error = "no result in this folder: neither Pi (Pi-info) nor pi.txt; name one with --in";
      return nullptr;
    }
  }
  std::unique_ptr<DigitSource> source = DigitSource::Open(path, error);
  if (source && !source->Note().empty()) std::cerr << "torvex " << command << ": note: " << source->Note() << "\n";
  return source;
}

// Derives from SourceOptions so that AddSourceOptions and OpenSource can take it directly.
struct SearchOptions : SourceOptions {
  std::vector<std::string> strings;
  std::string patternsFile;
  bool all = false, count = false;
  // Stays 0 when --limit is not given; the option itself accepts positive numbers only.
  int64_t limit = 0;
};

// One string a line; blank lines are passed over.
bool ReadPatternsFile(const std::string& name, DigitPatterns& patterns, std::string& error) {
  std::ifstream file(name);
  if (!file) {
    error = "file " + name + " of strings cannot be read";
    return false;
  }
  std::string line;
  // Blank lines are counted as well, so the number in an error message matches the line in the
  // file.
  for (int64_t number = 1; std::getline(file, line); number++) {
    // Trims both ends, including the carriage return of files with CRLF line ends: " 123\r" has
    // from 1 and to 3, and substr(1, 3) gives "123".
    const size_t from = line.find_first_not_of(" \t\r"), to = line.find_last_not_of(" \t\r");
    if (from == std::string::npos) continue;
    if (!patterns.Add(line.substr(from, to - from + 1), error)) {
      error = "line " + std::to_string(number) + " of " + name + ": " + error;
      return false;
    }
  }
  // getline stops in the same way at the end of the file and at a read error; bad() tells them
  // apart, so a partly read list is not searched as if it were complete.
  if (file.bad()) {
    error = "file " + name + " of strings cannot be read";
    return false;
  }
  return true;
}

// Gathers the strings from the command line and then from the file, opens the source, and builds
// the patterns once the last string has been added. Bad strings are thus refused before a source
// is opened.
int Search(const SearchOptions& o) {
  DigitPatterns patterns;
  std::string error;
  for (const std::string& s : o.strings)
    if (!patterns.Add(s, error)) return Refuse("search", error);
  if (!o.patternsFile.empty() && !ReadPatternsFile(o.patternsFile, patterns, error)) return Refuse("search", error);
  // Also catches a patterns file with nothing but blank lines, which ReadPatternsFile accepts.
  if (patterns.Strings().empty()) return Refuse("search", "no string to search for: give one, or --patterns FILE");
  ScanPlan plan;
  std::unique_ptr<DigitSource> source = OpenSource("search", o, plan, error);
  if (!source) return Refuse("search", error);
  patterns.Build();

  // --all and --count exclude each other on the command line, so the order of these tests decides
  // nothing there.
  const SearchMode mode = o.all ? SearchMode::All : o.count ? SearchMode::Count : SearchMode::First;
  // One index s serves strings, positions, result.count and result.first, so the output follows
  // the order of this list.
  const std::vector<std::string>& strings = patterns.Strings();
  const std::string within = " in the first " + std::to_string(source->Digits()) + " digits";
  // Listed positions go out as they come, but into JSON only at the end.
  std::vector<std::vector<int64_t>> positions(o.json && o.all ? strings.size() : 0);
  // With --json, positions has slots only when --all is set as well, so this must not be called in
  // the other JSON modes; the index would lie outside the empty vector.
  auto listed = [&](size_t s, int64_t position) {
    if (o.json) positions[s].push_back(position);
    else std::printf("%s at position %lld\n", strings[s].c_str(), (long long)position);
  };
  SearchResult result;
  const bool ok = SearchDigits(*source, patterns, mode, o.limit, plan, listed, result, error);
  if (!ok) {
    // Positions already printed may still sit in the buffer; flushing puts them out before the
    // error message.
    std::fflush(stdout);
    return Refuse("search", error);
  }

  if (o.json) {
    nlohmann::ordered_json answer = {{"source", source->Name()}, {"digits", source->Digits()}};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (size_t s = 0; s < strings.size(); s++) {
      nlohmann::ordered_json one = {{"string", strings[s]}};
      // Positions count from 1, so a first position of 0 stands for not found and is written as
      // null.
      if (mode == SearchMode::Count) one["count"] = result.count[s];
      else if (mode == SearchMode::All) one["positions"] = positions[s];
      else one["position"] = result.first[s] > 0 ? nlohmann::ordered_json(result.first[s]) : nullptr;
      list.push_back(one);
    }
    answer["strings"] = list;
    std::cout << answer.dump(2) << "\n";
    return Written("search");
  }
  for (size_t s = 0; s < strings.size(); s++) {
    const char* text = strings[s].c_str();
    // With --all the found positions were already printed during the scan, so for that mode this
    // loop adds only the strings that were not found.
    if (mode == SearchMode::Count)
      std::printf("%s occurs %lld %s%s\n", text, (long long)result.count[s], result.count[s] == 1 ? "time" : "times",
                  within.c_str());
    else if (result.count[s] == 0)
      std::printf("%s not found%s\n", text, within.c_str());
    else if (mode == SearchMode::First)
      std::printf("%s at position %lld\n", text, (long long)result.first[s]);
  }
  return Written("search");
}

struct StatsOptions : SourceOptions {
  std::vector<int64_t> range;
};

int Stats(const StatsOptions& o) {
  ScanPlan plan;
  std::string error;
  std::unique_ptr<DigitSource> source = OpenSource("stats", o, plan, error);
  if (!source) return Refuse("stats", error);
  const int64_t total = source->Digits();
  // Without --range the whole source is counted. Both ends are included, hence last - first + 1
  // digits: positions 5 to 14 are 10 digits.
  int64_t first = 1, last = total;
  if (!o.range.empty()) {
    first = o.range[0];
    last = o.range[1];
    if (first < 1 || last < first || last > total)
      return Refuse("stats", "the range " + std::to_string(first) + " " + std::to_string(last) +
                                 " is not within positions 1 to " + std::to_string(total) +
                                 " with FIRST not above LAST");
  }
  DigitStats stats;
  if (!ComputeDigitStats(*source, first, last, plan, stats, error)) return Refuse("stats", error);

  if (o.json) {
    nlohmann::ordered_json runs = nlohmann::ordered_json::array();
    for (int d = 0; d < 10; d++) {
      // A digit that does not occur in the range has a run of length 0 and no position: null in
      // the JSON, an empty column in the table.
      const DigitRun& r = stats.longest[size_t(d)];
      runs.push_back({{"digit", d},
                      {"length", r.length},
                      {"position", r.length > 0 ? nlohmann::ordered_json(r.position) : nullptr}});
    }
    // ordered_json keeps the keys in the order written here. The 9 degrees of freedom are ten
    // digit counts less one, since their sum is fixed by the range.
    nlohmann::ordered_json answer = {{"source", source->Name()},  {"first", first},
                                     {"last", last},              {"digits", last - first + 1},
                                     {"counts", stats.counts},    {"chi_square", stats.chiSquare},
                                     {"degrees_of_freedom", 9},   {"p_value", stats.pValue},
                                     {"longest_runs", runs}};
    std::cout << answer.dump(2) << "\n";
    return Written("stats");
  }
  std::printf("%s, digits %lld to %lld (%lld digits)\n", source->Name().c_str(), (long long)first, (long long)last,
              (long long)(last - first + 1));
  std::printf("digit        count  longest run  at position\n");
  for (int d = 0; d < 10; d++) {
    const DigitRun& r = stats.longest[size_t(d)];
    // The widths 5, 12 and 12 line up with the headings printed above; a change to one needs the
    // other.
    std::printf("%5d %12lld %12lld", d, (long long)stats.counts[size_t(d)], (long long)r.length);
    if (r.length > 0) std::printf("  %lld", (long long)r.position);
    std::printf("\n");
  }
  std::printf("chi-square %.4f (9 degrees of freedom), p-value %.4g\n", stats.chiSquare, stats.pValue);
  return Written("stats");
}

}  // namespace

void AddDigitsCommands(CommandLine& line) {
  // CLI11 refers to the fields of this object, and the callback and the action each hold a shared
  // pointer to it, so it lives on after this function returns.
  auto search = std::make_shared<SearchOptions>();
  CLI::App* s = line.app.add_subcommand("search", "Find strings of digits in a result");
  s->add_option("STRING", search->strings, "Strings of digits to find")->type_name("");
  AddSourceOptions(s, *search);
  CLI::Option* all = s->add_flag("--all", search->all, "List every position of each string");
  CLI::Option* count = s->add_flag("--count", search->count, "Count the occurrences of each string (overlapping ones too)");
  all->excludes(count);
  // needs(all) refuses --limit without --all during parsing, so Search does not test for that
  // combination.
  s->add_option("--limit", search->limit, "With --all: list at most N positions of each string")
      ->type_name("N")
      ->check(CLI::PositiveNumber)
      ->needs(all);
  s->add_option("--patterns", search->patternsFile, "Also search for the strings of FILE, one a line, all in one pass")
      ->type_name("FILE");
  s->callback([&line, search] { line.action = [search] { return Search(*search); }; });

  auto stats = std::make_shared<StatsOptions>();
  CLI::App* t = line.app.add_subcommand("stats", "Count the digits of a result and their longest runs");
  AddSourceOptions(t, *stats);
  // Exactly two values are taken, so Stats can read both elements once the vector is not empty;
  // their order and bounds are checked there, when the digit count is known.
  t->add_option("--range", stats->range, "Only the digits at positions FIRST to LAST")
      ->expected(2)
      ->option_text("FIRST LAST");
  t->callback([&line, stats] { line.action = [stats] { return Stats(*stats); }; });
}

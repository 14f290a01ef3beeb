// The command line through the real binary: every command and option, the
// refusals, the same files as the dialogue, the JSON summary and the
// progress display.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/sanitizers.h"
#include "support/digits.h"
#include "support/e2e.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// Without the lines of a result file that hold the date, the time or a
// duration, and the time so far of a resume file (its line 8).
std::string WithoutTimes(const std::string& name, const std::string& text) {
  // Line 8 of the resume file is the time so far; its companion holds a
  // checksum of each line (after its title line) and one of them all.
  if (name == "ParamTorvex" || name == "ParamTorvex.sums") {
    std::vector<std::string> lines = Lines(text);
    const size_t timed = name == "ParamTorvex" ? 7 : 8;
    if (lines.size() > timed) lines[timed] = "...";
    if (name == "ParamTorvex.sums" && !lines.empty()) lines.back() = "...";
    return JoinLines(lines);
  }
  static const std::regex timed(
      "(Start :|End   :|Duration :|Total computation time :|Time spent in disk swapping :)[^\n]*");
  return std::regex_replace(text, timed, "$1 ...");
}

// Names and contents of the files in a folder (the capture files of a
// dialogue run are gone by then).
std::map<std::string, std::string> FilesOf(const TempFolder& folder, const std::string& sub = ".") {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder.File(sub)))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = folder.Read(sub + "/" + entry.path().filename().string());
  return files;
}

json Summary(const CommandResult& run) {
  json j = json::parse(run.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << "standard output is not one JSON object:\n" << run.out;
  return j;
}
}  // namespace

TEST(CommandLine, HelpVersionAndHelpOfACommand) {
  TempFolder folder;
  CommandResult help = RunTorvexCommand(folder, "--help");
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"run", "resume", "decompress", "compare"})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  CommandResult version = RunTorvexCommand(folder, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "torvex 3.2\n");
  // help COMMAND is the command's own --help, naming the program.
  CommandResult helpRun = RunTorvexCommand(folder, "help run");
  EXPECT_EQ(helpRun.status, 0);
  EXPECT_EQ(helpRun.out, RunTorvexCommand(folder, "run --help").out);
  EXPECT_NE(helpRun.out.find("Usage: torvex run"), std::string::npos) << helpRun.out;
  CommandResult helpDecompress = RunTorvexCommand(folder, "help decompress");
  EXPECT_NE(helpDecompress.out.find("both included"), std::string::npos) << helpDecompress.out;
  CommandResult unknown = RunTorvexCommand(folder, "help nothing");
  EXPECT_EQ(unknown.status, 3);
  EXPECT_TRUE(FilesOf(folder).empty());
}

// Every refusal: exit status 3, one line saying why (and the usage line for
// what the parser refuses), nothing on standard output, no file written.
TEST(CommandLine, Refusals) {
  struct Case {
    const char* args;
    const char* says;
    const char* setup = "";
  };
  const Case cases[] = {
      {"run", "CONSTANT is required"},
      {"run pi", "DIGITS is required"},
      {"run pi 1e5 --bogus", "--bogus"},
      {"frobnicate", "frobnicate"},
      {"run tau 1e5", "no constant named tau"},
      {"run sqrt16 1e5", "is a square"},
      {"run e 9999", "at least 10000"},
      {"run phi 1e5 --mode basic --threshold 1", "pi, e, zeta3, catalan or ln2 in the basic or advanced disk mode"},
      {"run e 1e5 --formula ramanujan", "for pi only"},
      {"run pi 9999", "at least 10000"},
      {"run pi 1e3", "at least 10000"},
      {"run pi 12345.5", "whole number"},
      {"run pi 1.5e4.3", "whole number"},
      {"run pi -1e5", "whole number"},
      {"run pi 1e11", "at most 6442450944"},
      {"run pi 1e5 --formula euler", "chudnovsky or ramanujan"},
      {"run sqrt2 1e5 --formula ramanujan", "for pi only"},
      {"run sqrt2 1e5 --verify", "for pi only"},
      {"run pi 1e5 --mode turbo", "memory, basic or advanced"},
      {"run pi 1e5 --fft 0", "at least 1 k"},
      {"run pi 1e5 --fft x", "--fft"},
      {"run pi 1e5 --threshold 1", "basic or advanced disk mode"},
      {"run sqrt2 1e5 --mode basic --threshold 1", "basic or advanced disk mode"},
      {"run pi 1e5 --mode basic --threshold -2", "--threshold takes"},
      {"run pi 1e5 --threads 0", "--threads"},
      {"run pi 1e8 --mode memory --fft 8192", "needs about", "ulimit -v 300000"},
      {"run pi 1e8 --mode advanced --fft 1", "more NTT primes than there are"},
      {"run pi 1e8 --mode memory", "need about", "ulimit -v 150000"},
      {"resume", "no computation to resume"},
      {"decompress Pi", "no compressed result"},
      {"decompress Foo", "Pi, Sqrt2, E"},
      {"decompress Pi --range 1", "--range"},
      {"compare pi.txt other.txt", "pi.txt"},
      // Refused inside the run, while the progress display runs.
      {"run pi 1e5", "the result file pi.txt cannot be written", "mkdir pi.txt"},
  };
  for (const Case& c : cases) {
#ifdef TORVEX_SANITIZED_BUILD
    // A sanitizer's shadow memory does not fit a lowered address space.
    if (std::string(c.setup).rfind("ulimit", 0) == 0) continue;
#endif
    TempFolder folder;
    CommandResult run = RunTorvexCommand(folder, c.args, "", 60, c.setup);
    EXPECT_EQ(run.status, 3) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << " says:\n" << run.err;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_TRUE(FilesOf(folder).empty()) << c.args;
  }
}

// The same run from the dialogue and from the command line writes the same
// files, byte for byte but for the times in the report.
TEST(CommandLine, RunWritesWhatTheDialogueWrites) {
  struct Case {
    const char* answers;
    const char* args;
  };
  const Case cases[] = {
      {"0\n0\n1000000\n128\n0\n", "run pi 1e6 --dir D"},
      {"1\n1\n100000\n4\n1\n0\n", "run pi 100000 --formula ramanujan --mode basic --fft 4 --compressed --dir D"},
      {"2\n2\n5e4\n2\n0\n", "run sqrt2 5e4 --mode advanced --fft 2 --dir D"},
      // Stopped after the series: the resume file and the carried numbers.
      {"0\n2\n100000\n8\n0\n-1\n", "run pi 1e5 --mode advanced --fft 8 --threshold -1 --dir D"},
  };
  for (const Case& c : cases) {
    TempFolder dialogue, line;
    RunResult asked = RunTorvex(dialogue, c.answers);
    ASSERT_EQ(asked.status, 0) << asked.output;
    // One thread as the dialogue run: the printed memory estimate counts the threads.
    CommandResult run = RunTorvexCommand(line, c.args, "", 60, "export TORVEX_THREADS=1");
    ASSERT_EQ(run.status, 0) << c.args << "\n" << run.err;
    std::map<std::string, std::string> a = FilesOf(dialogue), b = FilesOf(line, "D");
    ASSERT_EQ(a.size(), b.size()) << c.args;
    for (const auto& [name, content] : a) {
      ASSERT_TRUE(b.count(name)) << c.args << ": " << name;
      EXPECT_TRUE(WithoutTimes(name, content) == WithoutTimes(name, b[name])) << c.args << ": " << name << " differs";
    }
    // The report lines are the dialogue's; the drivers' step-by-step text is not shown.
    EXPECT_NE(run.out.find("Computation time of this run : "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Starting step"), std::string::npos) << run.out;
  }
}

TEST(CommandLine, ModesAndConstantsGiveTheReferenceDigits) {
  const std::string pi = ReferencePiDigits(30000), sqrt2 = ReferenceSqrt2Digits(30000);
  for (const char* mode : {"memory", "basic", "advanced"}) {
    for (const char* constant : {"pi", "sqrt2"}) {
      TempFolder folder;
      std::string args = std::string("run ") + constant + " 3e4 --mode " + mode + " --json --quiet";
      CommandResult run = RunTorvexCommand(folder, args);
      ASSERT_EQ(run.status, 0) << args << "\n" << run.err;
      EXPECT_EQ(run.err, "") << args;
      json j = Summary(run);
      EXPECT_EQ(j["mode"], mode);
      EXPECT_EQ(j["verdict"], "ok") << args;
      std::string file = std::string(constant) + ".txt";
      EXPECT_EQ(DigitsOfResultFile(folder.Read(file)), constant == std::string("pi") ? pi : sqrt2) << args;
    }
  }
}

// Results are the same whatever the thread count.
TEST(CommandLine, ThreadCountsGiveTheSameDigits) {
  std::string first;
  for (int threads : {1, 2, 3, 8}) {
    TempFolder folder;
    CommandResult run = RunTorvexCommand(folder, "run pi 5e4 --json --threads " + std::to_string(threads));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Summary(run)["threads"], threads);
    std::string digits = DigitsOfResultFile(folder.Read("pi.txt"));
    if (first.empty()) first = digits;
    EXPECT_EQ(digits, first) << threads << " threads";
  }
  EXPECT_EQ(first, ReferencePiDigits(50000));
}

TEST(CommandLine, JsonSummary) {
  TempFolder folder;
  CommandResult run = RunTorvexCommand(folder, "run pi 1e5 --json --dir out");
  ASSERT_EQ(run.status, 0) << run.err;
  json j = Summary(run);
  EXPECT_EQ(j["version"], "3.2");
  EXPECT_EQ(j["command"], "run");
  EXPECT_EQ(j["constant"], "pi");
  EXPECT_EQ(j["formula"], "chudnovsky");
  EXPECT_EQ(j["digits"], 100000);
  EXPECT_EQ(j["mode"], "memory");
  EXPECT_EQ(j["fft_k"], 16);
  EXPECT_TRUE(j["threads"].is_number());
  EXPECT_TRUE(j["phase_seconds"].contains("series"));
  EXPECT_TRUE(j["phase_seconds"].contains("final product"));
  EXPECT_GT(j["seconds"].get<double>(), 0);
  EXPECT_GT(j["peak_memory_kb"].get<double>(), 0);
  EXPECT_GT(j["peak_disk_bytes"].get<double>(), 100000);  // the text of 10^5 digits
  EXPECT_EQ(j["verdict"], "ok");
  EXPECT_EQ(j["checks"], json({{"known_digits", "ok"}, {"stages", "ok"}}));
  EXPECT_EQ(j["files"], json({"pi.txt"}));
  EXPECT_EQ(j["exit_status"], 0);
  EXPECT_TRUE(j["finished"].get<bool>());
  // The console messages went to standard error.
  EXPECT_NE(run.err.find("The computation seems OK"), std::string::npos) << run.err;

  // Up to 24000 digits no known digit lies inside: nothing was checked.
  TempFolder small;
  json few = Summary(RunTorvexCommand(small, "run pi 2e4 --json --quiet --compressed"));
  EXPECT_EQ(few["verdict"], "unchecked");
  EXPECT_EQ(few["files"], json({"pi.txt", "Pi-info", "Pi-sums", "Pi-00"}));
  // sqrt(2) checks itself by its square.
  TempFolder root;
  json sqrt2 = Summary(RunTorvexCommand(root, "run sqrt2 2e4 --json --quiet"));
  EXPECT_EQ(sqrt2["checks"], json({{"square", "ok"}}));
  EXPECT_TRUE(sqrt2["formula"].is_null());

  // A run that the folder refuses (another run holds its lock) or whose
  // resume file is refused still ends with its summary.
  TempFolder locked;
  CommandResult held = RunTorvexCommand(locked, "run pi 1e5 --json", "", 60,
                                        "(flock -n Torvex.lock sleep 3 &) && sleep 0.3");
  EXPECT_EQ(held.status, 3);
  EXPECT_NE(held.err.find("another run"), std::string::npos) << held.err;
  EXPECT_EQ(Summary(held)["exit_status"], 3);
  TempFolder damaged;
  damaged.Write("ParamTorvex", "garbage\n");
  CommandResult refused = RunTorvexCommand(damaged, "resume --json");
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find("cannot be used: line 1"), std::string::npos) << refused.err;
  json r = Summary(refused);
  EXPECT_EQ(r["exit_status"], 3);
  EXPECT_EQ(r["command"], "resume");
}

TEST(CommandLine, VerifyComputesTheOtherSeriesAndComparesEveryDigit) {
  for (const char* extra : {"", " --compressed --mode basic --formula ramanujan"}) {
    TempFolder folder;
    CommandResult run = RunTorvexCommand(folder, std::string("run pi 1e5 --verify --json") + extra);
    ASSERT_EQ(run.status, 0) << extra << run.err;
    json j = Summary(run);
    EXPECT_EQ(j["checks"]["second_series"], "ok") << extra;
    EXPECT_EQ(j["checks"]["known_digits"], "ok") << extra;
    EXPECT_EQ(j["digits_compared"], 100000) << extra;
    EXPECT_TRUE(j["phase_seconds"].contains("second series"));
    // The second computation leaves nothing behind.
    for (const auto& entry : fs::directory_iterator(folder.path()))
      EXPECT_EQ(entry.path().filename().string().rfind(".second", 0), std::string::npos) << entry.path();
  }
}

// Stopped after the series, refused as a fresh run, then resumed to the end.
TEST(CommandLine, ThresholdStopAndResume) {
  TempFolder top;
  fs::create_directory(top.File("work"));
  // Every path below is the work folder's, seen from the folder above it.
  struct Relative {
    const TempFolder& top;
    std::string Read(const std::string& name) const { return top.Read("work/" + name); }
    bool Exists(const std::string& name) const { return top.Exists("work/" + name); }
  } folder{top};
  CommandResult stop = RunTorvexCommand(top, "run pi 1e5 --mode basic --threshold -1 --json --dir work");
  ASSERT_EQ(stop.status, 0) << stop.err;
  json stopped = Summary(stop);
  EXPECT_FALSE(stopped["finished"].get<bool>());
  EXPECT_EQ(stopped["verdict"], "unchecked");
  EXPECT_TRUE(folder.Exists("ParamTorvex"));
  EXPECT_NE(stop.err.find("torvex resume"), std::string::npos) << stop.err;

  CommandResult again = RunTorvexCommand(top, "run pi 1e5 --dir work");
  EXPECT_EQ(again.status, 3);
  EXPECT_NE(again.err.find("torvex resume"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("ParamTorvex"), std::string::npos) << again.err;

  CommandResult resume = RunTorvexCommand(top, "resume --dir work --threshold 0 --threads 2 --quiet --json");
  ASSERT_EQ(resume.status, 0) << resume.err;
  EXPECT_EQ(resume.err, "");
  json resumed = Summary(resume);
  EXPECT_EQ(resumed["command"], "resume");
  EXPECT_EQ(resumed["threads"], 2);
  EXPECT_TRUE(resumed["finished"].get<bool>());
  EXPECT_EQ(resumed["verdict"], "ok");
  EXPECT_FALSE(folder.Exists("ParamTorvex"));
  EXPECT_GT(resumed["seconds_all_runs"].get<double>(), resumed["seconds"].get<double>() - 1e-9);
  std::string text = folder.Read("pi.txt");
  EXPECT_EQ(DigitsOfResultFile(text), ReferencePiDigits(100000));
  // One run information block per run.
  size_t blocks = 0;
  for (size_t at = text.find("Computation run information"); at != std::string::npos;
       at = text.find("Computation run information", at + 1))
    blocks++;
  EXPECT_EQ(blocks, 2u);
}

// Each choice of the decompressor's dialogue and the same as options give
// the same extract.
TEST(CommandLine, DecompressMatchesTheDialogue) {
  TempFolder folder;
  ASSERT_EQ(RunTorvexCommand(folder, "run pi 1e4 --compressed --quiet").status, 0);
  struct Case {
    const char* answers;  // after the choice of the output file
    const char* options;
  };
  const Case cases[] = {
      {"0\n0\n", ""},
      {"1\n1000\n2000\n0\n", "--range 1001 2000"},
      {"1\n17\n18\n0\n", "--range 18 18"},
      {"2\n10\n1000\n0\n", "--every 10 1000"},
      {"0\n1\n50\n0\n2\n1\n0\n", "--line 50 --no-counter --blank-every 2 --spaces 5,50"},
      {"0\n1\n0\n1\n1\n", "--line 0 --spaces 5,10,50"},
      {"0\n1\n120\n1\n0\n0\n1\n1\n1\n", "--line 120 --counter --blank-every 0 --spaces 10,50,100"},
      {"0\n1\n100\n1\n10\n0\n0\n0\n", "--spaces none"},
  };
  for (const Case& c : cases) {
    RunResult asked = RunTorvex(folder, std::string("3\n0\n1\nasked.txt\n") + c.answers);
    ASSERT_EQ(asked.status, 0) << c.options << asked.output;
    CommandResult run = RunTorvexCommand(folder, std::string("decompress Pi --out given.txt ") + c.options);
    ASSERT_EQ(run.status, 0) << c.options << run.err;
    EXPECT_EQ(folder.Read("given.txt"), folder.Read("asked.txt")) << c.options;
    // Without --out the extract goes to standard output.
    EXPECT_EQ(RunTorvexCommand(folder, std::string("decompress Pi ") + c.options).out, folder.Read("asked.txt"));
  }
  struct Refusal {
    const char* options;
    const char* says;
  };
  const Refusal refusals[] = {
      {"--range 0 10", "--range"},   {"--range 20 10", "--range"}, {"--range 1 10001", "--range"},
      {"--every 10 0", "--every"},   {"--spaces 7", "--spaces"},   {"--out Pi-00", "compressed result"},
      {"--range 1 5 --every 1 5", "exclude"}, {"--line -1", "--line"},
  };
  for (const Refusal& r : refusals) {
    CommandResult run = RunTorvexCommand(folder, std::string("decompress Pi ") + r.options);
    EXPECT_EQ(run.status, 3) << r.options;
    EXPECT_NE(run.err.find(r.says), std::string::npos) << r.options << ": " << run.err;
  }
  EXPECT_EQ(folder.Read("Pi-info"), "10000\n");
  // The folder of the result may be named.
  TempFolder elsewhere;
  CommandResult named = RunTorvexCommand(elsewhere, "decompress Pi --range 1 10 --dir '" + folder.path() + "'");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "Pi with 10 digits : \nPi = 3.\n1415926535 \n");
}

TEST(CommandLine, CompareFindsASingleChangedDigit) {
  TempFolder folder;
  ASSERT_EQ(RunTorvexCommand(folder, "run pi 1e5 --quiet --dir a").status, 0);
  ASSERT_EQ(RunTorvexCommand(folder, "run pi 1e5 --quiet --compressed --dir b").status, 0);
  CommandResult same = RunTorvexCommand(folder, "compare a/pi.txt b/Pi");
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "100000 digits compared: all agree\n");

  // Digit 54321 changed: line 544, its 321st digit... the position counts
  // digits only, whatever the spaces and counters around them.
  std::string text = folder.Read("a/pi.txt");
  size_t start = text.find("Pi = 3.\n") + 8;
  size_t at = start;
  for (int seen = 0;; at++) {
    if (text[at] == ':') at = text.find('\n', at);
    else if (text[at] >= '0' && text[at] <= '9' && ++seen == 54321) break;
  }
  char was = text[at];
  text[at] = was == '9' ? '0' : char(was + 1);
  folder.Write("c.txt", text);
  CommandResult differ = RunTorvexCommand(folder, "compare b/Pi c.txt");
  EXPECT_EQ(differ.status, 2) << differ.err;
  EXPECT_NE(differ.out.find("100000 digits compared"), std::string::npos) << differ.out;
  EXPECT_NE(differ.out.find("at digit 54321 (" + std::string(1, was)), std::string::npos) << differ.out;
  // Damaged results are refused with what is wrong.
  std::string packed = folder.Read("b/Pi-00");
  struct Damage {
    const char* name;
    std::string content;
    const char* says;
  };
  const Damage damages[] = {
      {"d1/Pi-00", std::string(4, '\xff') + packed.substr(4), "not 9 digits"},
      {"d2/Pi-00", packed.substr(0, 8000), "fewer than 100000"},
      {"d3.txt", text.substr(0, start + 500) + "x" + text.substr(start + 500), "is damaged"},
      {"d4.txt", "digits without a heading\n", "no line"},
  };
  for (const Damage& d : damages) {
    std::string path = d.name;
    if (path.find('/') != std::string::npos) {
      fs::create_directory(folder.File(path.substr(0, path.find('/'))));
      folder.Write(path.substr(0, path.find('/')) + "/Pi-info", "100000\n");
      path = path.substr(0, path.find('/')) + "/Pi";
    }
    folder.Write(d.name, d.content);
    CommandResult run = RunTorvexCommand(folder, "compare a/pi.txt " + path);
    EXPECT_EQ(run.status, 3) << d.name;
    EXPECT_NE(run.err.find(d.says), std::string::npos) << d.name << ": " << run.err;
  }
  // A sqrt(2) result compares with pi from its first digit on.
  ASSERT_EQ(RunTorvexCommand(folder, "run sqrt2 2e4 --quiet --dir s").status, 0);
  CommandResult other = RunTorvexCommand(folder, "compare s/sqrt2.txt a/pi.txt");
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.out.find("20000 digits compared: the first difference is at digit 1 "), std::string::npos) << other.out;
}

// Not on a terminal: a line per phase; on one: a single line rewritten in
// place; --quiet: nothing.
TEST(CommandLine, ProgressOnStandardError) {
  TempFolder folder;
  CommandResult plain = RunTorvexCommand(folder, "run pi 1e5 --dir a");
  ASSERT_EQ(plain.status, 0);
  for (const char* phase : {"series  ", "division  ", "final product  ", "output  "})
    EXPECT_NE(plain.err.find(phase), std::string::npos) << phase << " in\n" << plain.err;
  EXPECT_NE(plain.err.find("elapsed, about"), std::string::npos) << plain.err;
  EXPECT_EQ(plain.err.find('\r'), std::string::npos);

  CommandResult quiet = RunTorvexCommand(folder, "run pi 1e5 --quiet --dir b");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");

  // script gives the run a terminal; standard output goes elsewhere.
  CommandResult terminal = RunTorvexCommand(
      folder, "", "", 60,
      std::string("script -qec \"'") + TORVEX_BINARY + "' run pi 2e5 --dir c > c.out\" /dev/null > tty.txt; exit $?");
  EXPECT_EQ(terminal.status, 0);
  std::string drawn = folder.Read("tty.txt");
  EXPECT_NE(drawn.find('\r'), std::string::npos) << drawn;
  EXPECT_NE(folder.Read("c.out").find("The computation seems OK"), std::string::npos);
}

// A carried number changed on disk between two runs no longer matches the
// checksum saved with the resume file: the resumed run is refused before it
// computes, and says so even with --quiet; the summary says so too.
TEST(CommandLine, AChangedCarriedNumberIsRefusedEvenWhenQuiet) {
  TempFolder folder;
  ASSERT_EQ(RunTorvexCommand(folder, "run pi 1e5 --mode basic --threshold -1 --quiet").status, 0);
  std::string carried = folder.Read("PP-00");
  ASSERT_GT(carried.size(), 200u);
  const double changed = 123456789.0;  // a limb that is a whole number, not the one there
  std::memcpy(&carried[carried.size() - 160], &changed, sizeof changed);
  folder.Write("PP-00", carried);
  CommandResult run = RunTorvexCommand(folder, "resume --quiet --json");
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("the file PP-00 no longer holds the number saved with the computation"), std::string::npos)
      << run.err;
  json j = Summary(run);
  EXPECT_EQ(j["exit_status"], 3);
  EXPECT_FALSE(j["finished"].get<bool>());
}

// Every bad input and every fault of the files and the disk, through the
// real binary: each case ends within seconds with a message that says what
// went wrong and an exit status from 1 to 125, writes nothing outside its
// folder, and never leaves wrong digits reported as right.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control/run_driver.h"
#include "runtime/runtime.h"
#include "support/digits.h"
#include "support/e2e.h"
#include "support/sandbox.h"

namespace {

// One case's run, even in the sanitizer build; the runs take milliseconds.
constexpr int SecondsPerCase = 30;
const char* const NumberExpected = "Error, a number was expected\n";
const char* const Banner = "=             ERROR              =\n";

using Contents = std::map<std::string, std::string>;

std::string Join(const std::vector<std::string>& answers) {
  std::string text;
  for (const std::string& a : answers) text += a + "\n";
  return text;
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What every case must show: its status (never a crash or the time limit),
// within seconds, nothing written beside its folder.
void ExpectEnd(const Sandbox& box, const Outcome& run, int status, const std::string& what) {
  EXPECT_FALSE(run.timedOut) << what;
  EXPECT_EQ(run.status, status) << what << "\n" << run.output;
  EXPECT_TRUE(run.status >= 0 && run.status <= 125) << what;
  EXPECT_LT(run.seconds, SecondsPerCase) << what;
  EXPECT_EQ(box.Outside(), std::vector<std::string>{}) << what;
}

// The fatal error report: on the console, and in the log after the result
// file's text (header) when there is one.
void ExpectReport(const Sandbox& box, const Outcome& run, const std::string& message, const std::string& header,
                  const std::string& what) {
  EXPECT_TRUE(Holds(run.output, "\n" + message + "\nAn error was encountered, please send the Torvex.log file to\n"))
      << what << "\n" << run.output;
  const std::string log = box.Read("Torvex.log");
  EXPECT_TRUE(log.starts_with(header + "\n==================================\n" + Banner)) << what << "\n" << log;
  EXPECT_TRUE(log.ends_with("\n" + message + "\n")) << what << "\n" << log;
}

TEST(Hardening, DialogueAnswersThatCannotBeUsed) {
  struct Case {
    const char* what;
    const char* input;    // the input ends after these answers
    const char* message;  // the refusal; the end of the input follows it
    bool header = false;  // the result file header was written before
  };
  const Case cases[] = {
      {"menu answer above the choices", "4\n", "Enter your choice : Error, the choice should be from 0 to 3\n"},
      {"menu answer below the choices", "-1\n", "Error, the choice should be from 0 to 3\n"},
      {"menu answer beyond a long", "99999999999999999999\n", "Error, the choice should be from 0 to 3\n"},
      {"mode outside its choices", "0\n3\n", "Error, the choice should be from 0 to 2\n"},
      {"negative mode", "1\n-2\n", "Error, the choice should be from 0 to 2\n"},
      {"decompress choice outside", "3\n2\n", "Error, the choice should be from 0 to 1\n"},
      {"negative digit count", "0\n0\n-5\n", "Number of decimal digits : Error, should compute at least 10000 digits\n"},
      {"digit count below the least", "0\n1\n9999.9\n", "Error, should compute at least 10000 digits\n"},
      {"huge digit count", "0\n0\n1e30\n", "Error, at most 6442450944 digits can be computed\n"},
      {"beyond 32-bit limb counts", "0\n2\n6442450945\n", "Error, at most 6442450944 digits can be computed\n"},
      {"infinite digit count", "2\n1\ninf\n", "Error, at most 6442450944 digits can be computed\n"},
      {"minus infinity digits", "2\n0\n-inf\n", "Error, should compute at least 10000 digits\n"},
      {"digit count not a number", "0\n0\nnan\n", "Number of decimal digits : Error, a number was expected\n"},
      {"FFT size 0", "0\n0\n20000\n0\n", "Enter FFT Size in k :Error, the FFT size should be at least 1 k\n"},
      {"negative FFT size", "0\n1\n20000\n-4\n", "Enter FFT Size in k :Error, the FFT size should be at least 1 k\n"},
      {"FFT size below 1 k as a fraction", "0\n0\n20000\n0.5\n", "Error, the FFT size should be at least 1 k\n"},
      {"compressed output 2", "0\n0\n20000\n2\n2\n", "[0=No, 1=Yes] : Error, the choice should be from 0 to 1\n"},
      {"compressed output -1", "2\n0\n20000\n2\n-1\n", "[0=No, 1=Yes] : Error, the choice should be from 0 to 1\n"},
      {"time threshold not a number", "0\n1\n20000\n1\n0\nsoon\n",
       "Time threshold in hours (0 if single run wanted) : Error, a number was expected\n", true},
      {"time threshold nan", "1\n2\n20000\n1\n0\nnan\n", "(0 if single run wanted) : Error, a number was expected\n",
       true},
  };
  for (const Case& c : cases) {
    Sandbox box;
    Outcome run = box.Run(c.input);
    ExpectEnd(box, run, RefusedStatus, c.what);
    EXPECT_TRUE(Holds(run.output, c.message)) << c.what << "\n" << run.output;
    EXPECT_TRUE(run.output.ends_with(NumberExpected)) << c.what << "\n" << run.output;
    EXPECT_EQ(box.Files(), c.header ? std::vector<std::string>{"pi.txt"} : std::vector<std::string>{}) << c.what;
  }
}

// A compressed result of 20000 digits of pi, as a run of the program leaves it.
const Contents& CompressedPi() {
  static Contents contents = [] {
    Sandbox box;
    Outcome run = box.Run("0\n0\n20000\n2\n1\n");
    EXPECT_EQ(run.status, 0) << run.output;
    Contents c = box.Contents();
    EXPECT_EQ(c.count("Pi-00"), 1u);
    EXPECT_EQ(c["Pi-info"], "20000\n");
    return c;
  }();
  return contents;
}

TEST(Hardening, InputThatEndsOrIsNotANumberAtEveryPrompt) {
  struct Script {
    const char* what;
    std::vector<std::string> answers;  // a whole dialogue that runs to its end
    size_t decompressorFrom;           // answers from here on go to the decompressor
    size_t fileName;                   // the answer that is a file name (any word is one)
  };
  const size_t none = size_t(-1);
  const Script scripts[] = {
      {"pi in the standard mode", {"0", "0", "20000", "2", "0"}, none, none},
      {"pi in the basic disk mode", {"1", "1", "20000", "1", "0", "0"}, none, none},
      {"sqrt(2) in the advanced disk mode", {"2", "2", "20000", "1", "1"}, none, none},
      {"decompression of a range in a custom layout",
       {"3", "0", "1", "extract.txt", "1", "10", "200", "1", "50", "1", "2", "0", "1"}, 2, 3},
  };
  for (const Script& s : scripts) {
    for (size_t k = 0; k <= s.answers.size(); k++) {
      for (bool word : {false, true}) {
        if (word && (k == s.answers.size() || k == s.fileName)) continue;
        std::vector<std::string> answers(s.answers.begin(), s.answers.begin() + k);
        if (word) answers.push_back("x");
        const std::string what = std::string(s.what) + (word ? ", a word at answer " : ", input ending at answer ") +
                                 std::to_string(k + 1);
        Sandbox box;
        box.Restore(CompressedPi());
        Outcome run = box.Run(Join(answers));
        if (k == s.answers.size()) {  // the whole dialogue: the run does what was asked
          ExpectEnd(box, run, 0, what);
          continue;
        }
        ExpectEnd(box, run, RefusedStatus, what);
        const bool inDecompressor = k >= s.decompressorFrom;
        const std::string message = !inDecompressor ? NumberExpected
                                    : word          ? "\nERROR, a number was expected\n"
                                                    : "\nERROR, the input ended before the answer was given\n";
        EXPECT_TRUE(run.output.ends_with(message)) << what << "\n" << run.output;
        if (inDecompressor && k > s.fileName) {
          EXPECT_EQ(box.Read("extract.txt"), "") << what;
        }
        for (const char* scratch : {"PP-00", "QQ-00", "AA-00", "A-00", "B-00", "ParamTorvex"})
          EXPECT_FALSE(box.Exists(scratch)) << what << ": " << scratch;
      }
    }
  }
}

const Contents& StoppedComputation(bool afterSeries);

TEST(Hardening, ResultFileAndErrorReport) {
  const std::string advancedHeader =
      "Computation of 6442450944 digits of pi\nMethod used : Chudnovsky\nSize of FFT : 1 K\n"
      "Physical memory used : ~ 48 K\nDisk memory used : ~ 24576.00 Meg\n";
  struct Case {
    const char* what;
    std::function<void(const Sandbox&)> prepare;
    const char* input;
    int status;
    const char* message;  // on the console; for a fatal error also in the log
    std::string header = "";  // what the log holds before its banner
  };
  const Case cases[] = {
      {"the result file cannot be created", [](const Sandbox& b) { mkdir(b.File("pi.txt").c_str(), 0755); },
       "0\n0\n20000\n1\n0\n", RefusedStatus, "\nError, the result file pi.txt cannot be written\n"},
      {"sqrt(2) result file cannot be created", [](const Sandbox& b) { mkdir(b.File("sqrt2.txt").c_str(), 0755); },
       "2\n1\n20000\n1\n0\n", RefusedStatus, "\nError, the result file sqrt2.txt cannot be written\n"},
      // 6442450944 digits on 1 k elements would need more than 1000 NTT primes.
      {"too many primes: the log holds the header", [](const Sandbox&) {}, "0\n2\n6442450944\n1\n0\n0\n", FatalExitStatus,
       "ERROR, too many primes required !\n", advancedHeader},
      {"sqrt(2) with too many primes", [](const Sandbox&) {}, "2\n2\n6442450944\n1\n0\n", FatalExitStatus,
       "ERROR, too many primes required !\n",
       "Computation of 6442450944 digits of sqrt2\nSize of FFT : 1 K\nPhysical memory used : ~ 43 K\n"
       "Disk memory used : ~ 24576.00 Meg\n"},
      // A resumed run checks the result file before it computes anything.
      {"a resumed run's result file cannot be opened",
       [](const Sandbox& b) {
         b.Restore(StoppedComputation(true));
         b.Remove("pi.txt");
         mkdir(b.File("pi.txt").c_str(), 0755);
       },
       "0\n", RefusedStatus, "\n\nError, the result file pi.txt cannot be written\n"},
      // The decompressor's run has no result file: the log has no header.
      {"a fatal error before any result file exists",
       [](const Sandbox& b) {
         b.Restore(CompressedPi());
         b.Remove("Pi-00");
         mkdir(b.File("Pi-00").c_str(), 0755);
         b.Write("Pi-info", "1000\n");
       },
       "3\n0\n0\n0\n0\n", FatalExitStatus, "ERROR, read in file did not succeed", ""},
  };
  for (const Case& c : cases) {
    Sandbox box;
    c.prepare(box);
    Outcome run = box.Run(c.input);
    ExpectEnd(box, run, c.status, c.what);
    if (c.status == FatalExitStatus)
      ExpectReport(box, run, c.message, c.header, c.what);
    else
      EXPECT_TRUE(run.output.ends_with(c.message)) << c.what << "\n" << run.output;
  }

  // A log that cannot be created: the report is still on the console, and says so.
  Sandbox box;
  mkdir(box.File("Torvex.log").c_str(), 0755);
  Outcome run = box.Run("0\n2\n6442450944\n1\n0\n0\n");
  ExpectEnd(box, run, FatalExitStatus, "no log");
  EXPECT_TRUE(Holds(run.output, "\nERROR, too many primes required !\n\nAn error was encountered")) << run.output;
  EXPECT_TRUE(Holds(run.output, "Torvex.log cannot be created: Is a directory\n")) << run.output;
}

TEST(Hardening, MemoryTheMachineCannotGive) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a lowered address space";
#endif
  struct Case {
    const char* what;
    const char* limit;
    const char* input;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"digits whose memory the machine cannot give", "ulimit -v 2000000", "0\n0\n2000000000\n",
       RefusedStatus, "Error, 2000000000 digits need about 3906290 K of memory in the standard mode, more than the "},
      {"an FFT size whose memory the machine cannot give", "ulimit -v 2000000", "0\n0\n500000000\n65536\n",
       RefusedStatus, "Error, an FFT size of 65536 k needs about 3598002 K of memory, more than the "},
      // The estimate (7073 K) fits in 10000 K; the program and its numbers do not.
      {"an allocation that fails", "ulimit -v 10000", "0\n0\n1000000\n128\n0\n", FatalExitStatus,
       "ERROR, cannot allocate "},
  };
  for (const Case& c : cases) {
    Sandbox box;
    Outcome run = box.Run(c.input, SecondsPerCase, c.limit);
    ExpectEnd(box, run, c.status, c.what);
    EXPECT_TRUE(Holds(run.output, c.message)) << c.what << "\n" << run.output;
    if (c.status == FatalExitStatus) {
      EXPECT_TRUE(Holds(box.Read("Torvex.log"), c.message)) << c.what;
      EXPECT_TRUE(box.Read("Torvex.log").starts_with("Computation of 1000000 digits of pi\n")) << c.what;
    } else {
      EXPECT_FALSE(box.Exists("pi.txt")) << c.what;
    }
  }
}

// A computation of 20000 digits stopped after its series (stage -1), and one
// of 50000 digits stopped after its first steps: the files the resume cases edit.
const Contents& StoppedComputation(bool afterSeries) {
  static std::map<bool, Contents> stopped;
  if (stopped.count(afterSeries) == 0) {
    Sandbox box;
    Outcome run = box.Run(afterSeries ? "0\n1\n20000\n1\n0\n-1\n" : "1\n1\n50000\n1\n0\n0.0000001\n");
    EXPECT_EQ(run.status, 0) << run.output;
    Contents c = box.Contents();
    EXPECT_EQ(Lines(c["ParamTorvex"]).size(), 15u);
    EXPECT_EQ(c.count("PP-00") + c.count("QQ-00"), 2u);
    stopped[afterSeries] = c;
  }
  return stopped[afterSeries];
}

TEST(Hardening, ResumeFileThatCannotBeUsed) {
  using Edit = std::function<void(const Sandbox&)>;
  auto line = [](int n, std::string text) -> Edit {
    return [n, text](const Sandbox& b) {
      std::vector<std::string> lines = Lines(b.Read("ParamTorvex"));
      lines[n - 1] = text;
      b.Write("ParamTorvex", JoinLines(lines));
    };
  };
  auto lineBeside = [](int n, std::string name) -> Edit {
    return [n, name](const Sandbox& b) {
      std::vector<std::string> lines = Lines(b.Read("ParamTorvex"));
      lines[n - 1] = b.Beside(name);
      b.Write("ParamTorvex", JoinLines(lines));
    };
  };
  auto cut = [](size_t bytes) -> Edit {
    return [bytes](const Sandbox& b) { b.Write("ParamTorvex", b.Read("ParamTorvex").substr(0, bytes)); };
  };
  auto halve = [](const char* name) -> Edit {
    return [name](const Sandbox& b) {
      std::string s = b.Read(name);
      b.Write(name, s.substr(0, s.size() / 2));
    };
  };
  struct Case {
    const char* what;
    bool afterSeries;
    Edit edit;
    const char* message;
  };
  const Case cases[] = {
      {"empty", true, cut(0), "line 1 is missing"},
      {"cut after line 9", true, [](const Sandbox& b) {
         std::vector<std::string> l = Lines(b.Read("ParamTorvex"));
         l.resize(9);
         b.Write("ParamTorvex", JoinLines(l));
       }, "line 10 is missing"},
      {"cut after line 2", true, cut(15), "line 3 is missing"},
      {"cut inside line 2", true, cut(5), "line 2 holds the digit count 200,"},
      {"a line too many", true, [](const Sandbox& b) { b.Write("ParamTorvex", b.Read("ParamTorvex") + "0\n"); },
       "line 16 should not exist"},
      {"a zero byte", true, line(3, std::string("1\0", 2)), "line 3 holds a zero byte"},
      {"a word for a number", true, line(3, "basic"), "line 3 is not an integer"},
      {"sqrt(2) is never resumed", true, line(1, "2"), "line 1 holds 2"},
      {"standard mode writes no resume file", true, line(3, "0"), "line 3 holds 0"},
      {"digit count below the least", true, line(2, "9999.000000"), "line 2 holds the digit count"},
      {"digit count not whole", true, line(2, "20000.5"), "line 2 holds the digit count"},
      {"digit count huge", true, line(2, "1e30"), "line 2 holds the digit count"},
      {"FFT size not a power of two", true, line(4, "1536"), "line 4 holds the FFT size 1536, not a power of two"},
      {"FFT size too large for the digits", true, line(4, "65536"), "line 4 holds 65536"},
      {"negative FFT size", true, line(4, "-1024"), "line 4 holds -1024"},
      {"compressed output 5", true, line(5, "5"), "line 5 holds 5"},
      {"result file in the folder above", true, line(6, "../pi.txt"), "line 6 names the result file"},
      {"result file by an absolute path", true, lineBeside(6, "pi.txt"), "line 6 names the result file"},
      {"compressed result elsewhere", true, line(7, "../Pi"), "line 7 names the compressed result"},
      {"compressed result by an absolute path", true, lineBeside(7, "Pi"), "line 7 names the compressed result"},
      {"negative duration", true, line(8, "-3.000000"), "line 8 holds a negative duration"},
      {"duration not a number", true, line(8, "nan"), "line 8 is not a decimal number"},
      {"stage beyond the series steps", true, line(9, "99"), "line 9 holds 99"},
      {"stage below the last", true, line(9, "-4"), "line 9 holds -4"},
      {"stage beyond the steps of a series in progress", false, line(9, "100000"), "line 9 holds 100000"},
      {"no limbs for PP after the series", true, line(10, "0"), "line 10 gives PP 0 limbs"},
      {"more limbs than the digits have", true, line(13, "999999"), "line 13 gives QQ 999999 limbs"},
      {"limb count beyond 32 bits", true, line(10, "99999999999"), "line 10 holds 99999999999"},
      {"negative offset of an integer", true, line(11, "-5"), "line 11 gives PP the offset -5"},
      {"file start beyond the file", true, line(15, "1000"), "line 13 gives QQ"},
      {"negative file start", true, line(12, "-1"), "line 12 gives PP the file start -1"},
      {"PP-00 missing", true, [](const Sandbox& b) { b.Remove("PP-00"); }, "its file PP-00 is missing"},
      {"QQ-00 missing mid-series", false, [](const Sandbox& b) { b.Remove("QQ-00"); }, "its file QQ-00 is missing"},
      {"QQ-00 truncated", true, halve("QQ-00"), "but its file QQ-00 holds only"},
      {"PP-00 truncated mid-series", false, halve("PP-00"), "but its file PP-00 holds only"},
      {"PP-00 is a folder", true, [](const Sandbox& b) {
         b.Remove("PP-00");
         mkdir(b.File("PP-00").c_str(), 0755);
       }, "its file PP-00 is missing"},
      {"the resume file is a folder", true, [](const Sandbox& b) {
         b.Remove("ParamTorvex");
         mkdir(b.File("ParamTorvex").c_str(), 0755);
       }, "line 1 is missing"},
      // What a resumed run leaves when it ends before it saved its state
      // again, after it had changed PP or QQ.
      {"set aside by a run that was stopped", false, [](const Sandbox& b) {
         b.Write("ParamTorvex.stale", b.Read("ParamTorvex"));
         b.Remove("ParamTorvex");
       }, "The computation saved in \"ParamTorvex\" cannot be continued"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Restore(StoppedComputation(c.afterSeries));
    c.edit(box);
    const std::vector<std::string> files = box.Files();
    const Contents before = box.Contents();
    Outcome run = box.Run("0\n");  // the answer to the time threshold question
    ExpectEnd(box, run, RefusedStatus, c.what);
    EXPECT_TRUE(Holds(run.output, c.message)) << c.what << "\n" << run.output;
    EXPECT_TRUE(Holds(run.output, "Nothing was computed. Delete \"ParamTorvex")) << c.what;
    EXPECT_FALSE(Holds(run.output, "Starting step") || Holds(run.output, "Division time")) << c.what;
    // Nothing changed: no file made, none altered (the result file included).
    EXPECT_EQ(box.Files(), files) << c.what;
    EXPECT_EQ(box.Contents(), before) << c.what;
  }
}

TEST(Hardening, DecompressorFaults) {
  using Prepare = std::function<void(const Sandbox&)>;
  auto info = [](std::string text) -> Prepare { return [text](const Sandbox& b) { b.Write("Pi-info", text); }; };
  auto none = [](const Sandbox&) {};
  const std::string longName(100, 'n');
  struct Case {
    const char* what;
    Prepare prepare;
    std::string answers;  // after "3" (decompress) and the choice of the result
    int status;
    std::string message;
    bool sqrt2 = false;   // the Sqrt2 result instead of Pi
  };
  const Case cases[] = {
      {"no companion file", [](const Sandbox& b) { b.Remove("Pi-info"); }, "0\n0\n0\n", RefusedStatus,
       "ERROR, no compressed result: file Pi-info cannot be opened\n"},
      {"no data file", [](const Sandbox& b) { b.Remove("Pi-00"); }, "0\n0\n0\n", RefusedStatus,
       "ERROR, no compressed result: data file Pi-00 cannot be read\n"},
      {"no Sqrt2 result", none, "0\n", RefusedStatus, "ERROR, no compressed result: file Sqrt2-info cannot be opened\n",
       true},
      {"companion file empty", info(""), "0\n0\n0\n", RefusedStatus, "ERROR, file Pi-info does not hold a digit count\n"},
      {"companion file a word", info("many\n"), "0\n0\n0\n", RefusedStatus,
       "ERROR, file Pi-info does not hold a digit count\n"},
      {"companion file negative", info("-20000\n"), "0\n0\n0\n", RefusedStatus,
       "ERROR, file Pi-info does not hold a digit count\n"},
      {"companion file nan", info("nan\n"), "0\n0\n0\n", RefusedStatus,
       "ERROR, file Pi-info does not hold a digit count\n"},
      {"companion file beyond any computation", info("1e30\n"), "0\n0\n0\n", RefusedStatus,
       "ERROR, file Pi-info does not hold a digit count\n"},
      {"companion file claims more digits than stored", info("30000\n"), "0\n0\n0\n", RefusedStatus,
       "ERROR, the data files of Pi hold 20124 digits, fewer than 30000\n"},
      {"data file truncated", [](const Sandbox& b) { b.Write("Pi-00", b.Read("Pi-00").substr(0, 4000)); }, "0\n0\n0\n",
       RefusedStatus, "ERROR, the data files of Pi hold 9000 digits, fewer than 20000\n"},
      {"data file damaged",
       [](const Sandbox& b) {
         std::string s = b.Read("Pi-00");
         s.replace(800, 4, "\xff\xff\xff\xff");
         b.Write("Pi-00", s);
       },
       "1\nextract.txt\n0\n0\n", RefusedStatus,
       "\nERROR, the data files of Pi are damaged: they hold a value that is not 9 digits\n"},
      {"output file cannot be created", none, "1\nno/such/folder.txt\n", RefusedStatus,
       "ERROR, file no/such/folder.txt cannot be created\n"},
      {"output file is the data file", none, "1\nPi-00\n0\n0\n", RefusedStatus,
       "ERROR, file Pi-00 holds the compressed result being read\n"},
      {"output file is the companion file", none, "1\n./Pi-info\n0\n0\n", RefusedStatus,
       "ERROR, file ./Pi-info holds the compressed result being read\n"},
      {"output file name of 100 characters", none, "1\n" + longName + "\n0\n0\n", RefusedStatus,
       "ERROR, the file name is longer than 99 characters\n"},
      {"y of 0", none, "0\n2\n10\n0\n", RefusedStatus, "ERROR, y must be above 0\n"},
      {"negative y", none, "0\n2\n10\n-100\n", RefusedStatus, "ERROR, y must be above 0\n"},
      {"y below one digit", none, "0\n2\n10\n0.5\n", RefusedStatus, "ERROR, y must be at least 1\n"},
      {"y that never moves the extract on", none, "0\n2\n10\n1e-300\n", RefusedStatus, "ERROR, y must be at least 1\n"},
      {"x not a number", none, "0\n2\nnan\n10\n", RefusedStatus, "ERROR, invalid parameters\n"},
      {"x beyond the digits", none, "0\n2\n20001\n100\n", RefusedStatus, "ERROR, invalid parameters\n"},
      {"negative start", none, "0\n1\n-1\n100\n", RefusedStatus, "ERROR, invalid parameters\n"},
      {"end beyond the digits", none, "0\n1\n0\n20001\n", RefusedStatus, "ERROR, invalid parameters\n"},
      {"end not above start", none, "0\n1\n500\n500\n", RefusedStatus, "ERROR, invalid parameters\n"},
      {"infinite end", none, "0\n1\n10\ninf\n", RefusedStatus, "ERROR, invalid parameters\n"},
      {"start not a number", none, "0\n1\nfirst\n", RefusedStatus, "ERROR, a number was expected\n"},
      {"start nan", none, "0\n1\nnan\n100\n", RefusedStatus, "ERROR, invalid parameters\n"},
      {"line length not a number", none, "0\n0\n1\nwide\n", RefusedStatus, "ERROR, a number was expected\n"},
      {"empty lines beyond 32 bits", none, "0\n0\n1\n100\n1\n2147483647\n", RefusedStatus,
       "ERROR, the number is out of range\n"},
      {"a layout answer beyond 32 bits", none, "0\n0\n1\n4294967296\n", RefusedStatus,
       "ERROR, the number is out of range\n"},
      // The longest name that is taken: the run does what was asked.
      {"output file name of 99 characters", none, "1\n" + std::string(99, 'm') + "\n1\n0\n10\n1\n0\n0\n0\n", 0,
       "++++++++++++++++++++++++++++++++++++++++++++++++++\n\n"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.Restore(CompressedPi());
    c.prepare(box);
    const Contents before = box.Contents();
    Outcome run = box.Run(std::string(c.sqrt2 ? "3\n1\n" : "3\n0\n") + c.answers);
    ExpectEnd(box, run, c.status, c.what);
    EXPECT_TRUE(run.output.ends_with(c.message)) << c.what << "\n" << run.output;
    // The compressed result is only read.
    for (const char* name : {"Pi-00", "Pi-info"}) {
      if (before.count(name) == 0) continue;
      EXPECT_EQ(box.Read(name), before.at(name)) << c.what << ": " << name;
    }
  }
}

// ---------------------------------------------------------------------------
// Disk-mode runs disturbed while they go: killed, their scratch files
// removed or truncated, their disk full. A run either does what was asked
// (right digits) or ends with the error; the run after it either continues
// from a resume file that still matches the files, refuses with a message,
// or starts afresh; digits reported as right are right.

const char* const FileErrors[] = {
    "ERROR, file cannot be opened for reading", "ERROR, read in file did not succeed",
    "ERROR, write in file did not succeed",     "ERROR, file cannot be opened for writing",
    "Error, the result file pi.txt cannot be written", "Error, cannot write the digits into the result file",
    "ERROR, the resume file ParamTorvex cannot be written",
};

std::string FileErrorOf(const std::string& output) {
  for (const char* e : FileErrors)
    if (Holds(output, e)) return e;
  return "";
}

// A disk-mode computation of pi, and the checks of every run of it.
struct DiskComputation {
  int mode;      // 1 basic, 2 advanced
  long digits;
  int fftK;

  std::string Fresh(const std::string& threshold) const {
    return "0\n" + std::to_string(mode) + "\n" + std::to_string(digits) + "\n" + std::to_string(fftK) + "\n0\n" +
           threshold + "\n";
  }
  // A run that ended well has the right digits.
  void ExpectRightIfDone(const Sandbox& box, const Outcome& run, const std::string& what) const {
    if (run.status != 0 || box.Exists("ParamTorvex")) return;
    EXPECT_TRUE(Holds(run.output, "The computation seems OK\n")) << what << "\n" << run.output;
    EXPECT_EQ(DigitsOfResultFile(box.Read("pi.txt")), ReferencePiDigits(digits)) << what;
  }
  // A run ended by a file fault: the error on the console and in the log, or
  // on a full disk the console's word that the log could not be written.
  void ExpectFileError(const Sandbox& box, const Outcome& run, const std::string& what) const {
    const std::string error = FileErrorOf(run.output);
    EXPECT_NE(error, "") << what << "\n" << run.output;
    if (run.status != FatalExitStatus) return;
    EXPECT_TRUE(Holds(box.Read("Torvex.log"), error) ||
                Holds(run.output, "Torvex.log cannot be written: No space left on device\n"))
        << what << "\n" << run.output;
  }
  // Runs again until the computation is complete: continues from the resume
  // file when there is one, refuses a set-aside one (which the user then
  // deletes), starts afresh otherwise. Ends with the right digits. After a
  // carried file was cut or removed from outside (damaged), the resume file
  // may also be refused for the files it no longer matches.
  void Complete(const Sandbox& box, const std::string& what, bool damaged = false) const {
    for (int attempt = 0; attempt < 4; attempt++) {
      const bool resumable = box.Exists("ParamTorvex");
      const bool setAside = !resumable && box.Exists("ParamTorvex.stale");
      Outcome run = box.Run(resumable || setAside ? "0\n" : Fresh("0"));
      const std::string step = what + ", then run " + std::to_string(attempt + 1);
      if (damaged && resumable && run.status == RefusedStatus) {
        ExpectEnd(box, run, RefusedStatus, step);
        EXPECT_TRUE(Holds(run.output, "The resume file \"ParamTorvex\" cannot be used: line 1")) << step;
        EXPECT_TRUE(Holds(run.output, "but its file")) << step << "\n" << run.output;
        EXPECT_FALSE(Holds(run.output, "Starting step")) << step;
        box.Remove("ParamTorvex");
        continue;
      }
      ExpectEnd(box, run, setAside ? RefusedStatus : 0, step);
      if (setAside) {
        EXPECT_TRUE(Holds(run.output, "The computation saved in \"ParamTorvex\" cannot be continued")) << step;
        EXPECT_FALSE(Holds(run.output, "Starting step")) << step;
        box.Remove("ParamTorvex.stale");
        continue;
      }
      EXPECT_FALSE(box.Exists("ParamTorvex")) << step;
      ExpectRightIfDone(box, run, step);
      if (run.status == 0 && resumable) {
        EXPECT_TRUE(Holds(run.output, "A Parameter file exists that permits to go on")) << step;
      }
      return;
    }
    ADD_FAILURE() << what << ": no end";
  }
};

// The state a disturbed run starts from: nothing, or a stop of an earlier run.
enum class Start { Fresh, AfterTheSeries, MidSeries };

Contents StoppedAt(const DiskComputation& c, Start start) {
  Sandbox box;
  if (start == Start::Fresh) return {};
  Outcome run = box.Run(c.Fresh(start == Start::AfterTheSeries ? "-1" : "0.0000001"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(box.Exists("ParamTorvex"));
  return box.Contents();
}

void DisturbRuns(const DiskComputation& c) {
  const char* const starts[] = {"a fresh run", "a run resumed after the series", "a run resumed mid-series"};
  int errors = 0, kills = 0;
  for (Start start : {Start::Fresh, Start::AfterTheSeries, Start::MidSeries}) {
    const Contents stopped = StoppedAt(c, start);
    const std::string input = start == Start::Fresh ? c.Fresh("0") : "0\n";
    // How long the undisturbed run takes: the disturbances fall inside it.
    double duration;
    {
      Sandbox box;
      box.Restore(stopped);
      Outcome run = box.Run(input);
      ExpectEnd(box, run, 0, starts[int(start)]);
      c.ExpectRightIfDone(box, run, starts[int(start)]);
      duration = run.seconds * 1000;
    }
    struct Case {
      const char* what;
      double at;            // fraction of the undisturbed run
      const char* file;     // removed or truncated; none: the run is killed
      bool truncate;
    };
    const Case cases[] = {
        {"killed", 0.05, nullptr, false}, {"killed", 0.2, nullptr, false}, {"killed", 0.4, nullptr, false},
        {"killed", 0.6, nullptr, false},  {"killed", 0.8, nullptr, false}, {"killed", 0.95, nullptr, false},
        {"PP-00 removed", 0.3, "PP-00", false}, {"QQ-00 truncated", 0.5, "QQ-00", true},
        {"AA-00 truncated", 0.7, "AA-00", true}, {"QQ-00 removed", 0.85, "QQ-00", false},
    };
    for (const Case& d : cases) {
      const std::string what = std::string(starts[int(start)]) + ", " + d.what + " at " +
                               std::to_string(int(d.at * 100)) + "% of its time";
      SCOPED_TRACE(what);
      Sandbox box;
      box.Restore(stopped);
      Disturbance disturbance;
      disturbance.afterMs = int(d.at * duration);
      disturbance.kill = d.file == nullptr;
      if (d.file != nullptr) {
        const std::string path = box.File(d.file);
        const bool truncate = d.truncate;
        disturbance.act = [path, truncate] {
          if (truncate)
            truncate64(path.c_str(), 0);
          else
            unlink(path.c_str());
        };
      }
      Outcome run = box.Run(input, SecondsPerCase, "", disturbance);
      if (d.file == nullptr && run.status == 128 + SIGKILL) {
        kills++;
      } else if (run.status == 0) {
        ExpectEnd(box, run, 0, what);
        c.ExpectRightIfDone(box, run, what);
      } else if (run.status == CheckFailedStatus && d.file != nullptr) {
        // A file cut between the layer's check of its length and the write
        // that follows leaves a hole no check can see: the result is wrong,
        // and the check of pi says so.
        ExpectEnd(box, run, CheckFailedStatus, what);
        EXPECT_TRUE(Holds(run.output, "*** ERROR in computation ***\n")) << what;
      } else {
        ExpectEnd(box, run, FatalExitStatus, what);
        c.ExpectFileError(box, run, what);
        errors++;
      }
      // A resume file left in place by a killed run still describes the
      // files on disk: the next run continues from it to the right digits.
      c.Complete(box, what, d.file != nullptr);
    }
  }
  // The disturbances did hit the runs.
  std::printf("mode %d: %d runs killed, %d ended by a file error\n", c.mode, kills, errors);
  EXPECT_GT(kills, 6);
  EXPECT_GT(errors, 2);
}

TEST(Hardening, BasicDiskRunsDisturbedWhileTheyGo) { DisturbRuns({1, 100000, 1}); }
TEST(Hardening, AdvancedDiskRunsDisturbedWhileTheyGo) { DisturbRuns({2, 100000, 1}); }

// A small file system mounted on the run folder (as root; skipped where
// mounting is refused), resized between runs.
class SmallDisk {
 public:
  SmallDisk(const Sandbox& box, const std::string& size) : path_(box.Folder()) {
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  void Resize(int64_t bytes) const {
    EXPECT_EQ(mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + std::to_string(bytes)).c_str()), 0);
  }
  int64_t Used() const {
    struct statvfs s {};
    statvfs(path_.c_str(), &s);
    return int64_t(s.f_blocks - s.f_bfree) * int64_t(s.f_frsize);
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(Hardening, DiskThatFillsUp) {
  {
    Sandbox probe;
    SmallDisk disk(probe, "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "a file system cannot be mounted here";
  }
  for (int mode : {1, 2}) {
    const DiskComputation c{mode, 50000, 2};
    // Fresh runs on disks too small for them, or just large enough.
    int full = 0;
    for (const char* size : {"32k", "64k", "96k", "128k", "160k"}) {
      const std::string what = "mode " + std::to_string(mode) + " on " + size;
      Sandbox box;
      SmallDisk disk(box, size);
      ASSERT_TRUE(disk.Mounted());
      Outcome run = box.Run(c.Fresh("0"));
      if (run.status == 0) {
        ExpectEnd(box, run, 0, what);
        c.ExpectRightIfDone(box, run, what);
        continue;
      }
      full++;
      ExpectEnd(box, run, run.status == RefusedStatus ? RefusedStatus : FatalExitStatus, what);
      c.ExpectFileError(box, run, what);
      EXPECT_TRUE(Holds(run.output, "No space left") || Holds(box.Read("Torvex.log"), FileErrorOf(run.output)))
          << what;
      disk.Resize(4 << 20);
      c.Complete(box, what);
    }
    EXPECT_GE(full, 2) << "mode " << mode;

    // A run resumed after the series on a disk with little room left: the
    // resume file stays in place when the carried numbers were not touched,
    // or is set aside whole; the next run on a larger disk goes on from it
    // or refuses it.
    for (int64_t room : {4096, 16384, 40960}) {
      const std::string what = "mode " + std::to_string(mode) + ", resumed with " + std::to_string(room) + " bytes";
      Sandbox box;
      SmallDisk disk(box, "4m");
      ASSERT_TRUE(disk.Mounted());
      ASSERT_EQ(box.Run(c.Fresh("-1")).status, 0) << what;
      const std::string resume = box.Read("ParamTorvex");
      ASSERT_EQ(Lines(resume).size(), 15u);
      disk.Resize(disk.Used() + room);
      Outcome run = box.Run("0\n");
      if (run.status != 0) {
        ExpectEnd(box, run, FatalExitStatus, what);
        c.ExpectFileError(box, run, what);
        const char* left = box.Exists("ParamTorvex") ? "ParamTorvex" : "ParamTorvex.stale";
        EXPECT_EQ(box.Read(left), resume) << what;
      } else {
        c.ExpectRightIfDone(box, run, what);
      }
      disk.Resize(4 << 20);
      c.Complete(box, what);
    }
  }
}

}  // namespace

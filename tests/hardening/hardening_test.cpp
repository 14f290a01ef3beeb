// Every bad input and every fault of the files and the disk, through the
// real binary: each case ends within seconds with a message that says what
// went wrong and an exit status from 1 to 125, writes nothing outside its
// folder, and never leaves wrong digits reported as right.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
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
      // A whole number is asked: a fraction is not one.
      {"FFT size as a fraction", "0\n0\n20000\n0.5\n", "Enter FFT Size in k :Error, a number was expected\n"},
      // Text attached to a number: refused where it was typed, not taken as
      // the number with the rest left for the next prompt.
      {"menu answer with text attached", "2abc\n", "Enter your choice : Error, a number was expected\n"},
      {"mode as a fraction", "0\n1.5\n", "Enter your choice : Error, a number was expected\n"},
      {"hexadecimal digit count", "0\n0\n0x10000\n", "Number of decimal digits : Error, a number was expected\n"},
      {"digit count with text attached", "2\n0\n20000x\n", "Number of decimal digits : Error, a number was expected\n"},
      {"FFT size with text attached", "0\n0\n20000\n2k\n", "Enter FFT Size in k :Error, a number was expected\n"},
      {"compressed output with text attached", "0\n0\n20000\n2\n1;\n",
       "[0=No, 1=Yes] : Error, a number was expected\n"},
      // Sizes below the table that the advanced disk mode cannot work with:
      // more NTT primes than there are (more than 1000, more than the 502 of
      // 2048 elements). Refused and asked again, before anything is written.
      {"FFT size the advanced mode cannot work with", "0\n2\n6442450944\n1\n",
       "Enter FFT Size in k :Error, an FFT size of 1 k cannot compute 6442450944 digits in the advanced disk memory "
       "mode: its products would need more NTT primes than there are\nEnter FFT Size in k :"},
      {"pi just beyond the primes of 1 k", "0\n2\n3290000\n1\n",
       "Error, an FFT size of 1 k cannot compute 3290000 digits in the advanced disk memory mode"},
      {"sqrt(2) just beyond the primes of 2 k", "2\n2\n6600000\n2\n",
       "Error, an FFT size of 2 k cannot compute 6600000 digits in the advanced disk memory mode"},
      {"compressed output 2", "0\n0\n20000\n2\n2\n", "[0=No, 1=Yes] : Error, the choice should be from 0 to 1\n"},
      {"compressed output -1", "2\n0\n20000\n2\n-1\n", "[0=No, 1=Yes] : Error, the choice should be from 0 to 1\n"},
      // The last question: the result file is not made before it is answered.
      {"time threshold not a number", "0\n1\n20000\n1\n0\nsoon\n",
       "Time threshold in hours (0 if single run wanted) : Error, a number was expected\n"},
      {"time threshold nan", "1\n2\n20000\n1\n0\nnan\n", "(0 if single run wanted) : Error, a number was expected\n"},
      {"time threshold with text attached", "0\n2\n20000\n1\n0\n1h\n",
       "(0 if single run wanted) : Error, a number was expected\n"},
  };
  // Results of earlier runs, which no refused dialogue may touch.
  const Contents earlier = {{"pi.txt", "an earlier result of pi\n"}, {"sqrt2.txt", "an earlier result of sqrt(2)\n"}};
  for (const Case& c : cases) {
    Sandbox box;
    box.Restore(earlier);
    Outcome run = box.Run(c.input);
    ExpectEnd(box, run, RefusedStatus, c.what);
    EXPECT_TRUE(Holds(run.output, c.message)) << c.what << "\n" << run.output;
    EXPECT_TRUE(run.output.ends_with(NumberExpected)) << c.what << "\n" << run.output;
    EXPECT_EQ(box.Contents(), earlier) << c.what;
  }
  // Answers separated by white space, as a script may send them, all on one line.
  Sandbox box;
  Outcome run = box.Run("2 0 20000.5\t1 0\n");
  ExpectEnd(box, run, 0, "answers on one line");
  EXPECT_TRUE(box.Read("sqrt2.txt").starts_with("Computation of 20000 digits of sqrt2\nSize of FFT : 1 K\n"));
}

// One run per folder: a run finds the folder's lock held and is refused at
// once, before it reads or writes anything; a killed holder blocks nothing.
TEST(Hardening, OneRunPerFolder) {
  const std::string refusal =
      "Torvex, version 3.2\nError, another run of Torvex is working in this folder (it holds the lock on the file "
      "Torvex.lock)\n";
  {
    // A process that holds the lock, as a run does, then is killed.
    Sandbox box;
    box.Write("pi.txt", "an earlier result\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      const int fd = open(box.File("Torvex.lock").c_str(), O_RDWR | O_CREAT, 0644);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      (void)!write(ready[1], "x", 1);
      for (;;) pause();
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const Contents before = box.Contents();
    for (const char* input : {"0\n0\n20000\n1\n0\n", "0\n"}) {
      Outcome run = box.Run(input);
      ExpectEnd(box, run, RefusedStatus, "the lock is held");
      EXPECT_EQ(run.output, refusal);
      EXPECT_EQ(box.Contents(), before);
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    // What a killed disk-mode run leaves: scratch and residue files that no
    // resume file describes.
    for (const char* name : {"PP-00", "QQ-00", "AA-00", "dtmp-00", "A017", "B003", "R000"}) box.Write(name, "left\n");
    // The kernel released the killed holder's lock: the next run goes,
    // removes the leftovers and, when it ends, the lock file.
    Outcome run = box.Run("0\n0\n20000\n1\n0\n");
    ExpectEnd(box, run, 0, "after the holder was killed");
    EXPECT_EQ(box.Files(), std::vector<std::string>{"pi.txt"});
    EXPECT_EQ(DigitsOfResultFile(box.Read("pi.txt")), ReferencePiDigits(20000));
  }
  {
    // Two computations started in one folder: the second is refused while
    // the first goes on undisturbed to the right digits.
    Sandbox box;
    std::string second;
    int secondStatus = -1;
    Disturbance disturbance;
    disturbance.afterMs = 300;
    disturbance.act = [&] {
      const std::string command = "cd '" + box.Folder() + "' && printf '0\\n1\\n20000\\n1\\n0\\n0\\n' | '" +
                                  TORVEX_BINARY + "' 2>&1";
      FILE* pipe = popen(command.c_str(), "r");
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) second.append(buffer, n);
      const int raw = pclose(pipe);
      secondStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    Outcome run = box.Run("0\n1\n200000\n1\n0\n0\n", SecondsPerCase, "", disturbance);
    ExpectEnd(box, run, 0, "the first of two runs");
    EXPECT_EQ(secondStatus, RefusedStatus) << second;
    EXPECT_EQ(second, refusal);
    EXPECT_EQ(DigitsOfResultFile(box.Read("pi.txt")), ReferencePiDigits(200000));
    EXPECT_EQ(box.Files(), std::vector<std::string>{"pi.txt"});
  }
}

// Sizes the FFT table offers that once failed after seconds of work: the
// merge of the Chudnovsky series on 2 k ("Error in TwoMulBigInt, BigInts are
// two large"), the residue buffers of the advanced mode on 1 k ("PROBLEM,
// BUFFER is too small in ..."), and the warnings of short NTT products
// ("Pb in ChooseBestCRT, NNTT is too small") in runs that ended right. The
// whole sweep of sizes and digit counts is bench/fft_size_sweep.sh.
TEST(Hardening, OfferedFftSizesThatOnceFailed) {
  struct Case {
    const char* what;
    const char* input;
    long digits;
    bool pi;
  };
  const Case cases[] = {
      {"Chudnovsky, standard mode, 2 k", "0\n0\n300000\n2\n0\n", 300000, true},
      {"Chudnovsky, advanced disk mode, 1 k", "0\n2\n600000\n1\n0\n0\n", 600000, true},
      {"sqrt(2), advanced disk mode, 1 k", "2\n2\n600000\n1\n0\n", 600000, false},
      {"Ramanujan, advanced disk mode, 1 k, short products", "1\n2\n100000\n1\n0\n0\n", 100000, true},
  };
  for (const Case& c : cases) {
    Sandbox box;
    Outcome run = box.Run(c.input, 60);
    ExpectEnd(box, run, 0, c.what);
    for (const char* word : {"Pb", "PROBLEM", "WARNING", "ERROR", "Error"})
      EXPECT_FALSE(Holds(run.output, word)) << c.what << ": " << word << "\n" << run.output;
    const std::string file = box.Read(c.pi ? "pi.txt" : "sqrt2.txt");
    EXPECT_EQ(DigitsOfResultFile(file), c.pi ? ReferencePiDigits(c.digits) : ReferenceSqrt2Digits(c.digits))
        << c.what;
    EXPECT_EQ(box.Files(), std::vector<std::string>{c.pi ? "pi.txt" : "sqrt2.txt"}) << c.what;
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
  const std::string basicHeader =
      "Computation of 20000 digits of pi\nMethod used : Chudnovsky\nSize of FFT : 1 K\n"
      "Physical memory used : ~ 48 K\nDisk memory used : ~ 0.04 Meg\n";
  auto folderNamed = [](const char* name) { return [name](const Sandbox& b) { mkdir(b.File(name).c_str(), 0755); }; };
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
       "0\n0\n20000\n1\n0\n", RefusedStatus,
       "\nError, the result file pi.txt cannot be written\nFile pi.txt: Is a directory\n"},
      {"sqrt(2) result file cannot be created", [](const Sandbox& b) { mkdir(b.File("sqrt2.txt").c_str(), 0755); },
       "2\n1\n20000\n1\n0\n", RefusedStatus,
       "\nError, the result file sqrt2.txt cannot be written\nFile sqrt2.txt: Is a directory\n"},
      // A scratch file that cannot be made: the log holds the header, and the
      // layer's message is followed by the file and the system's reason.
      {"a scratch file cannot be made: the log holds the header", folderNamed("PP-00"), "0\n1\n20000\n1\n0\n0\n",
       FatalExitStatus, "ERROR, file cannot be opened for writing\nFile PP-00: Is a directory", basicHeader},
      {"sqrt(2) scratch file cannot be made", folderNamed("A-00"), "2\n2\n20000\n1\n0\n", FatalExitStatus,
       "ERROR, file cannot be opened for writing\nFile A-00: Is a directory",
       "Computation of 20000 digits of sqrt2\nSize of FFT : 1 K\nPhysical memory used : ~ 43 K\n"
       "Disk memory used : ~ 0.08 Meg\n"},
      // A resumed run checks the result file before it computes anything.
      {"a resumed run's result file cannot be opened",
       [](const Sandbox& b) {
         b.Restore(StoppedComputation(true));
         b.Remove("pi.txt");
         mkdir(b.File("pi.txt").c_str(), 0755);
       },
       "0\n", RefusedStatus, "\n\nError, the result file pi.txt cannot be written\nFile pi.txt: Is a directory\n"},
      // The decompressor's run has no result file: the log has no header.
      {"a fatal error before any result file exists",
       [](const Sandbox& b) {
         b.Restore(CompressedPi());
         b.Remove("Pi-00");
         mkdir(b.File("Pi-00").c_str(), 0755);
         b.Write("Pi-info", "1000\n");
         b.Remove("Pi-sums");  // a result written without checksums
       },
       "3\n0\n0\n0\n0\n", FatalExitStatus, "ERROR, read in file did not succeed\nFile Pi-00: Is a directory", ""},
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
  mkdir(box.File("PP-00").c_str(), 0755);
  Outcome run = box.Run("0\n1\n20000\n1\n0\n0\n");
  ExpectEnd(box, run, FatalExitStatus, "no log");
  EXPECT_TRUE(Holds(run.output, "\nFile PP-00: Is a directory\nAn error was encountered")) << run.output;
  EXPECT_TRUE(Holds(run.output, "Torvex.log cannot be created: Is a directory\n")) << run.output;
}

TEST(Hardening, MemoryTheMachineCannotGive) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit a lowered address space";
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
// Flips one bit of byte `at` of a file.
void FlipBit(const Sandbox& b, const std::string& name, size_t at, int bit) {
  std::string s = b.Read(name);
  ASSERT_LT(at, s.size()) << name;
  s[at] = char(s[at] ^ (1 << bit));
  b.Write(name, s);
}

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
  // A value moved by delta: still one the line may hold.
  auto adjust = [](int n, long delta) -> Edit {
    return [n, delta](const Sandbox& b) {
      std::vector<std::string> lines = Lines(b.Read("ParamTorvex"));
      lines[n - 1] = std::to_string(std::stol(lines[n - 1]) + delta);
      b.Write("ParamTorvex", JoinLines(lines));
    };
  };
  auto flip = [](const char* name, size_t at) -> Edit { return [name, at](const Sandbox& b) { FlipBit(b, name, at, 0); }; };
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
      // Edits that every line may hold, and numbers changed on disk: only
      // their checksums tell.
      {"another series", true, line(1, "1"), "line 1 is not the value saved"},
      {"another digit count", true, line(2, "20001.000000"), "line 2 is not the value saved"},
      {"another mode", true, line(3, "2"), "line 3 is not the value saved"},
      {"another FFT size", true, line(4, "2048"), "line 4 is not the value saved"},
      {"compressed output asked", true, line(5, "1"), "line 5 is not the value saved"},
      {"another duration", false, line(8, "1.000000"), "line 8 is not the value saved"},
      {"an earlier stage", false, adjust(9, -1), "line 9 is not the value saved"},
      {"a limb fewer of PP", true, adjust(10, -1), "line 10 is not the value saved"},
      {"another offset of PP", false, adjust(11, -1), "line 11 is not the value saved"},
      {"a limb fewer of QQ", false, adjust(13, -1), "line 13 is not the value saved"},
      {"another offset of QQ", true, adjust(14, 1), "line 14 is not the value saved"},
      {"a bit of PP-00 flipped", true, flip("PP-00", 8 * 100), "the file PP-00 no longer holds the number saved"},
      {"a bit of QQ-00 flipped mid-series", false, flip("QQ-00", 8 * 3 + 1),
       "the file QQ-00 no longer holds the number saved"},
      {"no checksums", true, [](const Sandbox& b) { b.Remove("ParamTorvex.sums"); },
       "its checksum file \"ParamTorvex.sums\" is missing"},
      {"checksums damaged", true, flip("ParamTorvex.sums", 40), "does not match its own digest"},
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
  auto kept = [](const Sandbox& b) { b.Write("extract.txt", "an earlier extract\n"); };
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
      {"data file damaged, without checksums",
       [](const Sandbox& b) {
         std::string s = b.Read("Pi-00");
         s.replace(800, 4, "\xff\xff\xff\xff");
         b.Write("Pi-00", s);
         b.Remove("Pi-sums");
       },
       "1\nextract.txt\n0\n0\n", RefusedStatus,
       "\nERROR, the data files of Pi are damaged: they hold a value that is not 9 digits\n"},
      // Digits that are still digits, changed: only the checksums see it.
      {"one bit of a digit flipped", [](const Sandbox& b) { FlipBit(b, "Pi-00", 8 * 1000 + 1, 0); }, "0\n0\n0\n",
       RefusedStatus,
       "\nERROR, the data file Pi-00 is damaged: block 0 (elements 0 to 7999) does not match its checksum in "
       "Pi-sums\n"},
      {"one bit of the last element flipped",
       [](const Sandbox& b) { FlipBit(b, "Pi-00", b.Read("Pi-00").size() - 8, 0); }, "0\n1\n19990\n20000\n0\n",
       RefusedStatus,
       "\nERROR, the data file Pi-00 is damaged: block 0 (elements 0 to 7999) does not match its checksum in "
       "Pi-sums\n"},
      {"checksum file damaged", [](const Sandbox& b) { FlipBit(b, "Pi-sums", 40, 0); }, "0\n0\n0\n", RefusedStatus,
       "ERROR, the compressed result is damaged: file Pi-sums does not match its own digest\n"},
      {"checksum file cut", [](const Sandbox& b) { b.Write("Pi-sums", b.Read("Pi-sums").substr(0, 60)); },
       "0\n0\n0\n", RefusedStatus, "ERROR, the compressed result is damaged: file Pi-sums has no digest line\n"},
      {"companion file with another digit count", info("19000\n"), "0\n0\n0\n", RefusedStatus,
       "ERROR, the compressed result is damaged: file Pi-info gives 19000 digits, file Pi-sums 20000\n"},
      {"output file is the checksum file", none, "1\n./Pi-sums\n0\n0\n", RefusedStatus,
       "ERROR, file ./Pi-sums holds the compressed result being read\n"},
      {"output file cannot be created", none, "1\nno/such/folder.txt\n0\n0\n", RefusedStatus,
       "ERROR, file no/such/folder.txt cannot be created\nFile no/such/folder.txt: No such file or directory\n"},
      // Every answer is checked before the output is made: an existing file
      // of that name stays as it was.
      {"a range beyond the digits into an existing file", kept, "1\nextract.txt\n1\n0\n20001\n", RefusedStatus,
       "ERROR, invalid parameters\n"},
      {"input ending at the layout into an existing file", kept, "1\nextract.txt\n0\n", RefusedStatus,
       "\nERROR, the input ended before the answer was given\n"},
      {"choices outside the menus are asked again", kept, "1\nextract.txt\n7\n-4\n0\n5\n", RefusedStatus,
       "[0=Default, 1=Custom] : Error, the choice should be from 0 to 1\n"
       "Enter output format [0=Default, 1=Custom] : \nERROR, the input ended before the answer was given\n"},
      {"a number with text attached", kept, "1\nextract.txt\n2abc\n", RefusedStatus,
       "\nERROR, a number was expected\n"},
      {"a fraction for a whole number", none, "0\n0\n1\n1.5\n", RefusedStatus, "\nERROR, a number was expected\n"},
      {"a hexadecimal end", none, "0\n1\n0\n0x10\n", RefusedStatus, "\nERROR, a number was expected\n"},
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
    for (const char* name : {"Pi-00", "Pi-info", "Pi-sums"}) {
      if (before.count(name) == 0) continue;
      EXPECT_EQ(box.Read(name), before.at(name)) << c.what << ": " << name;
    }
    if (before.count("extract.txt") != 0) {
      EXPECT_EQ(box.Read("extract.txt"), before.at("extract.txt")) << c.what;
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

// The fatal errors of a check that found damaged numbers.
std::string CheckErrorOf(const std::string& output) {
  for (const char* e : {"failed its residue check", "failed their check twice"})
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
      } else if (run.status == FatalExitStatus && d.file != nullptr && CheckErrorOf(run.output) != "") {
        // A removed file that the run creates again from the offset it was
        // at reads back with a hole of zeros: the check of the product or of
        // the series numbers that read it finds that, makes them again from
        // the same hole, and ends the run with the error.
        ExpectEnd(box, run, FatalExitStatus, what);
        EXPECT_TRUE(Holds(box.Read("Torvex.log"), CheckErrorOf(run.output))) << what;
        errors++;
      } else if (run.status == RefusedStatus && d.file != nullptr && start != Start::Fresh) {
        // On a loaded machine the file can go before the resumed run has
        // checked its resume file: the run then refuses it, computing nothing.
        ExpectEnd(box, run, RefusedStatus, what);
        EXPECT_TRUE(Holds(run.output, "cannot be used")) << what;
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

// The scratch and residue files in the run folder.
std::vector<std::string> ScratchFiles(const Sandbox& box) {
  const std::regex pattern("(PP|QQ|AA|dP|dQ|dA|dtmp|A|B)-[0-9]+|[AB][0-9]{3}");
  std::vector<std::string> names;
  for (const std::string& name : box.Files())
    if (std::regex_match(name, pattern)) names.push_back(name);
  return names;
}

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
    int full = 0, refused = 0;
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
      if (Holds(run.output, "Error, the run needs about")) {
        // Clearly too small for the disk estimate: refused before anything
        // is written, with the estimate and the free space.
        refused++;
        ExpectEnd(box, run, RefusedStatus, what);
        EXPECT_TRUE(FollowsLayout(run.output, "<*>Time threshold in hours (0 if single run wanted) : \n"
                                              "Error, the run needs about <*> Meg of disk, but the file system of "
                                              "this folder has only <*> Meg free\n"))
            << what << "\n" << run.output;
        EXPECT_EQ(box.Files(), std::vector<std::string>{}) << what;
      } else {
        ExpectEnd(box, run, run.status == RefusedStatus ? RefusedStatus : FatalExitStatus, what);
        c.ExpectFileError(box, run, what);
        EXPECT_TRUE(Holds(run.output, "No space left") || Holds(box.Read("Torvex.log"), FileErrorOf(run.output)))
            << what;
        // The file and the reason on the line after the message; the
        // scratch files are gone, so that the failed run keeps no disk.
        EXPECT_TRUE(Holds(run.output, ": No space left on device\n")) << what << "\n" << run.output;
        EXPECT_EQ(ScratchFiles(box), std::vector<std::string>{}) << what;
      }
      disk.Resize(4 << 20);
      c.Complete(box, what);
    }
    EXPECT_GE(full, 2) << "mode " << mode;
    EXPECT_GE(refused, 1) << "mode " << mode;
    EXPECT_LT(refused, full) << "mode " << mode;  // and some runs met the full disk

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
        // The numbers the resume file describes stay; the rest is removed.
        EXPECT_EQ(ScratchFiles(box), (std::vector<std::string>{"PP-00", "QQ-00"})) << what;
      } else {
        c.ExpectRightIfDone(box, run, what);
      }
      disk.Resize(4 << 20);
      c.Complete(box, what);
    }
  }
}

}  // namespace

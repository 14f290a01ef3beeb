// `torvex run CONSTANT DIGITS` for the classical constants: the result
// files, their digits against MPFR, the disk modes, the compressed bases
// and the refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "results/decompressor.h"
#include "support/digits.h"
#include "support/e2e.h"

namespace {
// Runs the program inside the test's folder, so relative result and resume files land there, and
// returns its exit status, or -1 when the command did not exit normally. Both output streams go to
// .stdout, which the next call overwrites: a test must read the console of one run before it
// starts another. A run that hangs is killed after 120 seconds and so cannot return 0.
int RunWith(const TempFolder& folder, const std::string& arguments) {
  const std::string command = "cd '" + folder.path() + "' && timeout -s KILL 120 '" + TORVEX_BINARY + "' " +
                              arguments + " > .stdout 2>&1";
  const int raw = std::system(command.c_str());
  // std::system gives a wait status, not an exit code, so it has to be unpacked before it is
  // compared with 0 or 3.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The label, integral part and digits of a text result.
struct Digits {
  // All three stay empty when the text holds no result heading, which is how a caller recognises a
  // text without digits.
  std::string label, integral, digits;
};
// Finds the heading, such as "Phi = 1." on a line of its own after a blank line, then collects the
// digit characters that follow it to the end of the text. The caller can therefore check the exact
// number of digits as well as their values.
Digits Parse(const std::string& text) {
  Digits d;
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("\n\n(\\S+) = (\\d+)\\.\n"))) return d;
  d.label = m[1];
  d.integral = m[2];
  const std::string rest = m.suffix();
  for (size_t i = 0; i < rest.size(); i++) {
    // From " : " to the end of the line stand figures that are not digits of the constant, such as
    // the value in "Total computation time : ...". Skipping them keeps them out of the collected
    // digits.
    if (rest.compare(i, 3, " : ") == 0) {
      i = rest.find('\n', i);
      // On a last line without a newline, find returns npos, which the loop's increment would wrap
      // to 0, scanning the text again from its start.
      if (i == std::string::npos) break;
      continue;
    }
    if (rest[i] >= '0' && rest[i] <= '9') d.digits += rest[i];
  }
  return d;
}
}  // namespace

TEST(ClassicalRun, ResultFilesHoldTheDigitsOfEachConstant) {
  struct Case {
    const char* arguments;
    const char* name;
    const char* file;
    const char* header;
    const char* label;
    const char* integral;
  };
  const Case cases[] = {
      {"run e 10000 --verify", "e", "e.txt", "Computation of 10000 digits of e\nMethod used : Binary splitting", "E", "2"},
      {"run phi 10001", "phi", "phi.txt", "Computation of 10001 digits of phi\nMethod used : (1 + sqrt(5))", "Phi", "1"},
      {"run sqrt10 10000 --mode advanced", "sqrt10", "sqrt10.txt", "Computation of 10000 digits of sqrt(10)\n",
       "Sqrt(10)", "3"},
      {"run phi 12346 --mode basic", "phi", "phi.txt", "Computation of 12346 digits of phi\n", "Phi", "1"},
      {"run ln2 10000", "ln2", "ln2.txt", "Computation of 10000 digits of ln(2)\nMethod used : Machin-like", "Ln2", "0"},
      {"run zeta3 10000 --verify", "zeta3", "zeta3.txt", "Computation of 10000 digits of zeta(3)\nMethod used : Wedeniwski series\n", "Zeta3", "1"},
      {"run catalan 10000 --verify", "catalan", "catalan.txt", "Computation of 10000 digits of Catalan's constant\n",
       "Catalan", "0"},
      {"run e 12347 --mode advanced", "e", "e.txt", "Computation of 12347 digits of e\n", "E", "2"},
      {"run zeta3 10000 --mode basic", "zeta3", "zeta3.txt",
       "Computation of 10000 digits of zeta(3)\nMethod used : Amdeberhan-Zeilberger series\n", "Zeta3", "1"},
      {"run ln2 10001 --mode basic --verify", "ln2", "ln2.txt", "Computation of 10001 digits of ln(2)\n", "Ln2", "0"},
      {"run catalan 12347 --mode advanced --verify", "catalan", "catalan.txt",
       "Computation of 12347 digits of Catalan's constant\n", "Catalan", "0"},
      {"run e 10000 --mode basic --verify", "e", "e.txt", "Computation of 10000 digits of e\n", "E", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // A fresh folder for every case: phi, e, ln2, zeta3 and catalan occur more than once, and a
    // file left by an earlier case could otherwise pass for the result of a later one.
    TempFolder folder;
    ASSERT_EQ(RunWith(folder, c.arguments), 0) << folder.Read(".stdout");
    const std::string text = folder.Read(c.file);
    // rfind from position 0 can only match at the very start, so this tests that the file begins
    // with the header.
    EXPECT_EQ(text.rfind(c.header, 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("Total computation time : "), std::string::npos);
    const Digits d = Parse(text);
    EXPECT_EQ(d.label, c.label);
    EXPECT_EQ(d.integral, c.integral);
    // The digit count is the word after the constant's name. The search starts at 4, past "run ":
    // in "run phi 10001" it finds the space at 7 and reads from 8, and stoi stops at the space
    // before any option.
    const size_t count = size_t(std::stoi(std::string(c.arguments).substr(std::string(c.arguments).find(' ', 4) + 1)));
    // Digits go in pairs: an odd count gets one more.
    ASSERT_EQ(d.digits.size(), count + count % 2);
    // For an odd count the extra digit is left out of the comparison: 10001 asked gives 10002 in
    // the file, and the first 10001 are checked.
    EXPECT_EQ(d.digits.substr(0, count), ReferenceDigits(c.name, int64_t(count)));
    const std::string console = folder.Read(".stdout");
    // The square root runs must report their check even without --verify. For the other constants
    // nothing is asserted about the line when the option is absent.
    if (std::string(c.arguments).find("--verify") != std::string::npos || std::string(c.name) == "phi" ||
        std::string(c.name) == "sqrt10") {
      EXPECT_NE(console.find("The computation is OK\n"), std::string::npos) << console;
    }
  }
}

TEST(ClassicalRun, CompressedBaseDecompressesWithItsIntegralPart) {
  // The name given to the command and the base name of the compressed files. The base writes
  // Sqrt10 without the parentheses of the text label "Sqrt(10)".
  const std::pair<const char*, const char*> cases[] = {{"e", "E"}, {"sqrt10", "Sqrt10"}, {"catalan", "Catalan"}};
  for (const auto& [name, base] : cases) {
    SCOPED_TRACE(name);
    TempFolder folder;
    ASSERT_EQ(RunWith(folder, std::string("run ") + name + " 10000 --compressed"), 0) << folder.Read(".stdout");
    EXPECT_TRUE(folder.Exists(std::string(base) + "-info"));
    EXPECT_EQ(Parse(folder.Read(std::string(name) + ".txt")).label, "");  // no digits in the text file
    ASSERT_EQ(RunWith(folder, std::string("decompress ") + base + " --range 1 1000"), 0) << folder.Read(".stdout");
    const std::string text = folder.Read(".stdout");
    // The expected heading takes its integral part from IntegralPartOfBase, so the program's
    // output and that function must agree; the function's own values are tested further down.
    const std::string line = std::string(base) + " = " + std::to_string(IntegralPartOfBase(base)) + ".\n";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    std::string digits;
    // Collection starts after the heading line, since "Sqrt10 = 3." holds digits itself, and stops
    // at 1000, so that figures printed later are not taken for digits.
    for (size_t i = at + line.size(); i < text.size() && digits.size() < 1000; i++) {
      if (text.compare(i, 3, " : ") == 0)
        i = text.find('\n', i);
      else if (text[i] >= '0' && text[i] <= '9')
        digits += text[i];
    }
    EXPECT_EQ(digits, ReferenceDigits(name, 1000));
  }
}

TEST(ClassicalRun, RefusesWhatItDoesNotOffer) {
  struct Case {
    const char* arguments;
    int status;
  };
  // Several cases sit next to accepted ones: 9999 digits is one below the 10000 that other tests
  // run, and a threshold of -2 is one below the -1 used to stop zeta3. The status must be exactly
  // 3, so a crash or another error does not count as a refusal.
  const Case cases[] = {{"run sqrt16 10000", 3},
                        {"run sqrt1001 10000", 3},
                        {"run e 9999", 3},
                        {"run tau 10000", 3},
                        {"run e 10000 --json", 3},
                        {"run e 6e9", 3},
                        {"run zeta3 10000 --threshold 1", 3},
                        // The roots take one Newton pass.
                        {"run phi 10000 --mode advanced --threshold 1", 3},
                        {"run e 10000 --mode basic --threshold 1 --verify", 3},
                        {"run catalan 10000 --mode basic --threshold -2", 3},
                        {"run catalan 6e9 --mode basic", 3},
                        {"run catalan 2e9 --mode basic --verify", 3}};
  for (const Case& c : cases) {
    TempFolder folder;
    EXPECT_EQ(RunWith(folder, c.arguments), c.status) << c.arguments << "\n" << folder.Read(".stdout");
  }
}

// The numbers of a pi computation stopped at its threshold share names with
// the disk series' ones: a run there is refused and leaves them alone.
TEST(ClassicalRun, LeavesAStoppedComputationAlone) {
  TempFolder folder;
  folder.Write("ParamTorvex", "stopped");
  // PP-00 is a name the disk modes use for their own numbers. Its recognisable text shows
  // afterwards whether the refused run wrote to it.
  folder.Write("PP-00", "numbers");
  EXPECT_EQ(RunWith(folder, "run e 10000 --mode basic"), 3) << folder.Read(".stdout");
  EXPECT_EQ(folder.Read("PP-00"), "numbers");
  EXPECT_FALSE(folder.Exists("e.txt"));
}

TEST(IntegralPartOfBase, EveryBaseNamesItsIntegralPart) {
  // The values are the constants rounded down: Sqrt999 gives 31, as 31 * 31 = 961 and 32 * 32 =
  // 1024.
  const std::pair<const char*, long> cases[] = {{"Pi", 3},    {"Sqrt2", 1}, {"E", 2},       {"Phi", 1},
                                                {"Sqrt3", 1}, {"Sqrt10", 3}, {"Sqrt999", 31}, {"Ln2", 0},
                                                {"Zeta3", 1}, {"Catalan", 0}};
  for (const auto& [base, integral] : cases) EXPECT_EQ(IntegralPartOfBase(base), integral) << base;
}

TEST(ClassicalRun, DiskModesAtLargerCountsLeaveNoScratchFiles) {
  const std::pair<const char*, const char*> cases[] = {
      {"phi", "run phi 300000 --mode advanced"}, {"sqrt7", "run sqrt7 200001 --mode basic"},
      {"e", "run e 300000 --mode advanced"},     {"e", "run e 100003 --mode basic"},
      {"zeta3", "run zeta3 60001 --mode advanced"}, {"catalan", "run catalan 50000 --mode basic"},
      {"ln2", "run ln2 100001 --mode advanced --verify"}};
  for (const auto& [name, arguments] : cases) {
    SCOPED_TRACE(arguments);
    TempFolder folder;
    ASSERT_EQ(RunWith(folder, arguments), 0) << folder.Read(".stdout");
    if (std::string(name) == "phi" || std::string(name) == "sqrt7") {
      EXPECT_NE(folder.Read(".stdout").find("The computation is OK\n"), std::string::npos);
    }
    const std::string text = folder.Read(std::string(name) + ".txt");
    EXPECT_NE(text.find("Time spent in disk swapping : "), std::string::npos);
    const Digits d = Parse(text);
    // As in the first test, the count follows the second space: in "run sqrt7 200001 --mode basic"
    // that space is at 9, and stoll reads 200001 from position 10.
    const std::string count = std::string(arguments).substr(std::string(arguments).find(' ', 4) + 1);
    const int64_t n = std::stoll(count);
    EXPECT_EQ(d.digits.substr(0, size_t(n)), ReferenceDigits(name, n));
    // The disk modes keep their numbers in files under such names; one left behind would waste
    // space and could be mistaken for the numbers of a stopped computation.
    for (const char* scratch : {"A-00", "B-00", "AA-00", "PP-00", "QQ-00", "SS-00", "P2-00", "P3-00", "A3-00"})
      EXPECT_FALSE(folder.Exists(scratch)) << scratch;
  }
}

namespace {
// Runs `resume` with args until the computation finishes; returns the runs,
// or -1 when one fails or they do not end.
int ResumeUntilDone(const TempFolder& folder, const std::string& args) {
  // At most 99 resumes, so a computation that makes no progress fails the test instead of looping
  // forever. The count returned leaves out the run that started the computation.
  for (int runs = 1; runs < 100; runs++) {
    if (RunWith(folder, "resume " + args) != 0) return -1;
    // The resume file is the sign of unfinished work: it is there after a stop and gone once the
    // result is written.
    if (!folder.Exists("ParamTorvex")) return runs;
  }
  return -1;
}

// Counts the places where the text occurs; the search moves on by one character, so overlapping
// occurrences count too.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}
}  // namespace

// A disk computation stopped after its steps and resumed run after run ends
// with MPFR's digits, the same on every thread count; its result file holds
// one run information block for each run and the totals once.
TEST(ClassicalResume, StopsAtTheThresholdAndResumesToTheSameDigits) {
  struct Case {
    const char* name;
    const char* run;
    int64_t digits;
  };
  const Case cases[] = {{"e", "run e 30011 --mode basic --fft 1", 30011},
                        {"catalan", "run catalan 20003 --mode advanced --fft 1 --compressed", 20003},
                        {"ln2", "run ln2 20003 --mode basic --fft 2", 20003}};
  for (const Case& c : cases) {
    // Holds the digits of the single-thread run for the later thread counts to match, so 1 has to
    // stay first in the list below.
    std::string first;
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::string(c.run) + " threads " + std::to_string(threads));
      TempFolder folder;
      const std::string t = " --threads " + std::to_string(threads);
      ASSERT_EQ(RunWith(folder, std::string(c.run) + " --threshold 1e-9" + t), 0) << folder.Read(".stdout");
      // Without this file the first run would have finished in one go, and the resumes would have
      // nothing to continue.
      ASSERT_TRUE(folder.Exists("ParamTorvex")) << folder.Read(".stdout");
      EXPECT_NE(folder.Read(".stdout").find("Do not forget to continue your computation in a next run !"),
                std::string::npos);
      // The resume command names no constant or digit count; only the threshold and the threads
      // are given again.
      const int runs = ResumeUntilDone(folder, "--threshold 1e-9" + t);
      ASSERT_GT(runs, 0) << folder.Read(".stdout");
      EXPECT_NE(folder.Read(".stdout").find("Time since beginning of the first run"), std::string::npos);
      for (const char* gone : {"ParamTorvex", "ParamTorvex.sums", "PP-00", "QQ-00", "AA-00", "SS-00"})
        EXPECT_FALSE(folder.Exists(gone)) << gone;
      const std::string text = folder.Read(std::string(c.name) + ".txt");
      // The first run adds its own block to those of the resumes: four resumes make five blocks.
      EXPECT_EQ(Count(text, "Computation run information"), runs + 1);
      EXPECT_EQ(Count(text, "Total computation time"), 1);
      std::string digits;
      // The compressed run has its digits in the base files, not in the text file, so they are
      // read back with the decompress command. That call overwrites .stdout, which is why the
      // console checks come before it.
      if (folder.Exists("Catalan-info")) {
        ASSERT_EQ(RunWith(folder, "decompress Catalan --range 1 " + std::to_string(c.digits)), 0);
        // Parse wants a blank line before the heading; the output is cut at "Catalan = " and two
        // newlines are put in front to provide it.
        digits = Parse("\n\n" + folder.Read(".stdout").substr(folder.Read(".stdout").find("Catalan = "))).digits;
      } else {
        digits = Parse(text).digits;
      }
      EXPECT_EQ(digits.substr(0, size_t(c.digits)), ReferenceDigits(c.name, c.digits));
      if (threads == 1) first = digits;
      // Compares the whole strings, so in the text results the extra digit of an odd count, which
      // the comparison with MPFR leaves out, must also agree between thread counts.
      EXPECT_EQ(digits, first);
    }
  }
}

// A resume file whose lines name another constant than its result file, or
// pi, is refused at the line at fault, and its numbers stay; the dialogue
// leaves a constant's computation to the command line.
TEST(ClassicalResume, RefusesAResumeFileOfAnotherConstant) {
  TempFolder folder;
  ASSERT_EQ(RunWith(folder, "run zeta3 20003 --mode basic --fft 1 --threshold -1"), 0) << folder.Read(".stdout");
  const std::string saved = folder.Read("ParamTorvex"), numbers = folder.Read("PP-00");
  auto withLine = [](std::string text, int line, const std::string& value) {
    size_t at = 0;
    for (int i = 1; i < line; i++) at = text.find('\n', at) + 1;
    text.replace(at, text.find('\n', at) - at, value);
    return text;
  };
  struct Case {
    int line;
    const char* value;
    const char* said;
  };
  const Case cases[] = {{1, "4", "line 6 names the result file \"zeta3.txt\", not \"e.txt\""},
                        {1, "0", "line 6 names the result file \"zeta3.txt\", not \"pi.txt\""},
                        {1, "9", "line 1 holds 9, neither a series of pi"},
                        {6, "catalan.txt", "line 6 names the result file \"catalan.txt\", not \"zeta3.txt\""},
                        {7, "E", "line 7 names the compressed result \"E\", not \"Zeta3\""},
                        {9, "0", "line 9 is not the value saved"},
                        {9, "999", "line 9 holds 999, outside -1 to"},
                        {11, "-5", "line 11 gives PP the offset -5, outside 0 to"},
                        {13, "0", "line 13 gives QQ 0 limbs, outside 1 to"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    // Every case edits the saved text afresh, so just one line is wrong at a time and the message
    // can only come from that line.
    folder.Write("ParamTorvex", withLine(saved, c.line, c.value));
    EXPECT_EQ(RunWith(folder, "resume"), 3);
    EXPECT_NE(folder.Read(".stdout").find(c.said), std::string::npos) << folder.Read(".stdout");
    // A refused resume must not touch the numbers, and the later cases and the final resume need
    // them intact.
    EXPECT_EQ(folder.Read("PP-00"), numbers);
  }
  // Catalan's series counts its terms in 32 bits: not this many digits.
  folder.Write("ParamTorvex", withLine(withLine(saved, 1, "6"), 2, "6000000000.000000"));
  EXPECT_EQ(RunWith(folder, "resume"), 3);
  EXPECT_NE(folder.Read(".stdout").find("line 2 holds 6000000000 digits, more than the"), std::string::npos)
      << folder.Read(".stdout");
  // The valid file goes back first, so that the dialogue refuses because of the constant and not
  // because of a damaged line.
  folder.Write("ParamTorvex", saved);
  const RunResult dialogue = RunTorvex(folder, "");
  EXPECT_EQ(dialogue.status, 3);
  EXPECT_NE(dialogue.output.find("belongs to the computation of zeta3.txt"), std::string::npos) << dialogue.output;
  EXPECT_EQ(folder.Read("PP-00"), numbers);
  // The file left as it was still continues the computation.
  ASSERT_EQ(RunWith(folder, "resume"), 0) << folder.Read(".stdout");
  EXPECT_EQ(Parse(folder.Read("zeta3.txt")).digits.substr(0, 20003), ReferenceDigits("zeta3", 20003));
}

// ln2 past its first series carries the sum of the series done in SS: a
// resume file whose SS is missing or changed is refused.
TEST(ClassicalResume, Ln2CarriesTheSumOfTheSeriesDone) {
  TempFolder folder;
  ASSERT_EQ(RunWith(folder, "run ln2 20003 --mode basic --fft 1 --threshold 1e-9"), 0) << folder.Read(".stdout");
  // How many stops the first series takes is not fixed, so it resumes until SS-00 appears. The
  // loop also ends when the computation finishes or after 100 runs, and the assertion below tells
  // these apart from success.
  for (int runs = 0; runs < 100 && folder.Exists("ParamTorvex") && !folder.Exists("SS-00"); runs++)
    ASSERT_EQ(RunWith(folder, "resume --threshold 1e-9"), 0) << folder.Read(".stdout");
  ASSERT_TRUE(folder.Exists("ParamTorvex") && folder.Exists("SS-00"));
  // The newline in front ties the match to the start of a line, so a longer name ending in SS-00
  // does not count.
  EXPECT_NE(folder.Read("ParamTorvex.sums").find("\nSS-00 "), std::string::npos);
  const std::string sum = folder.Read("SS-00");
  std::string changed = sum;
  // Flips a single bit and keeps the file's length, so the change can be noticed only from the
  // contents.
  changed[100] = char(changed[100] ^ 1);
  folder.Write("SS-00", changed);
  EXPECT_EQ(RunWith(folder, "resume"), 3);
  EXPECT_NE(folder.Read(".stdout").find("the file SS-00 no longer holds the number saved"), std::string::npos)
      << folder.Read(".stdout");
  // A missing file must be refused with a different message from a changed one, this time about
  // what the resume file gives for SS.
  std::remove(folder.File("SS-00").c_str());
  EXPECT_EQ(RunWith(folder, "resume"), 3);
  EXPECT_NE(folder.Read(".stdout").find("gives SS"), std::string::npos) << folder.Read(".stdout");
  // With the original bytes back, the resume must succeed, which shows that neither refusal
  // spoiled the resume file or the other numbers.
  folder.Write("SS-00", sum);
  // No threshold is given, so this one run has to carry the computation to its end.
  ASSERT_EQ(RunWith(folder, "resume"), 0) << folder.Read(".stdout");
  EXPECT_EQ(Parse(folder.Read("ln2.txt")).digits.substr(0, 20003), ReferenceDigits("ln2", 20003));
  EXPECT_FALSE(folder.Exists("SS-00"));
}

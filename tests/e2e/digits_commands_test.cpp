// torvex search and torvex stats through the real binary: on results that
// the binary computed itself (text and compressed give the same answers, and
// the answers are those of a plain scan of MPFR's digits), with every thread
// count, and the refusals with exit status 3.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "support/digits.h"
#include "support/e2e.h"
#include "support/stored_digits.h"

namespace {

// Runs build/torvex with arguments (shell words) in folder, with the
// environment settings env (VAR=value) when given.
CommandResult Torvex(const TempFolder& folder, const std::string& arguments, const std::string& env = "") {
  return RunTorvexCommand(folder, arguments, "", 60, env.empty() ? "" : "export " + env);
}

int64_t PlainCount(const std::string& digits, const std::string& s) {
  int64_t n = 0;
  for (size_t i = digits.find(s); i != std::string::npos; i = digits.find(s, i + 1)) n++;
  return n;
}

// 20000 digits of pi computed by the binary, once compressed (folder c) and
// once as text (folder t), shared by the tests of this file.
class DigitsCommands : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    compressed_ = new TempFolder;
    text_ = new TempFolder;
    ASSERT_EQ(RunTorvex(*compressed_, "0\n0\n20000\n2\n1\n").status, 0);
    ASSERT_EQ(RunTorvex(*text_, "0\n0\n20000\n2\n0\n").status, 0);
  }
  static void TearDownTestSuite() {
    delete compressed_;
    delete text_;
  }
  static TempFolder* compressed_;
  static TempFolder* text_;
};
TempFolder* DigitsCommands::compressed_ = nullptr;
TempFolder* DigitsCommands::text_ = nullptr;

TEST_F(DigitsCommands, SearchAnswersAsAPlainScanFromEitherResult) {
  const std::string pi = ReferencePiDigits(20000);
  const std::string last = pi.substr(19994);
  const std::string strings = "14159 999999 " + last + " 0000000 11";
  const std::string within = " in the first 20000 digits\n";
  const std::string first = "14159 at position 1\n999999 at position 762\n" + last + " at position 19995\n" +
                            "0000000 not found" + within + "11 at position " + std::to_string(pi.find("11") + 1) + "\n";
  std::string counts = "14159 occurs " + std::to_string(PlainCount(pi, "14159")) + " times" + within +
                       "999999 occurs 1 time" + within + last + " occurs 1 time" + within +
                       "0000000 occurs 0 times" + within + "11 occurs " + std::to_string(PlainCount(pi, "11")) +
                       " times" + within;
  std::string listed;
  for (size_t i = pi.find("11"), k = 0; k < 4; i = pi.find("11", i + 1), k++)
    listed += "11 at position " + std::to_string(i + 1) + "\n";
  for (const std::string& in : {std::string(""), std::string(" --in Pi"), " --in " + text_->File("pi.txt")}) {
    SCOPED_TRACE(in);
    CommandResult c = Torvex(*compressed_, "search " + strings + in);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, first);
    c = Torvex(*compressed_, "search " + strings + " --count" + in);
    EXPECT_EQ(c.out, counts);
    c = Torvex(*compressed_, "search 11 --all --limit 4" + in);
    EXPECT_EQ(c.out, listed);
  }
  // The text result is the default where there is no compressed one.
  EXPECT_EQ(Torvex(*text_, "search " + strings).out, first);
  // The same for every thread count, however it is given.
  for (const char* threads : {"1", "2", "3", "8"}) {
    EXPECT_EQ(Torvex(*compressed_, "search " + strings + " --count", std::string("TORVEX_THREADS=") + threads).out,
              counts)
        << threads;
    EXPECT_EQ(Torvex(*compressed_, "search " + strings + " --count --threads " + threads).out, counts) << threads;
  }

  CommandResult c = Torvex(*compressed_, "search 999999 0000000 11 --all --limit 2 --json");
  ASSERT_EQ(c.status, 0) << c.err;
  nlohmann::json j = nlohmann::json::parse(c.out);
  EXPECT_EQ(j["source"], "Pi");
  EXPECT_EQ(j["digits"], 20000);
  EXPECT_EQ(j["strings"][0]["positions"], nlohmann::json({762}));
  EXPECT_EQ(j["strings"][1]["positions"], nlohmann::json::array());
  EXPECT_EQ(j["strings"][2]["positions"][0], int64_t(pi.find("11")) + 1);
  j = nlohmann::json::parse(Torvex(*compressed_, "search 999999 0000000 --json").out);
  EXPECT_EQ(j["strings"][0]["position"], 762);
  EXPECT_TRUE(j["strings"][1]["position"].is_null());
}

TEST_F(DigitsCommands, ManyStringsFromAFileInOnePass) {
  const std::string pi = ReferencePiDigits(20000);
  std::string file, expected;
  for (int i = 0; i < 2000; i++) {
    const std::string s = std::to_string(1000 + 7 * i);  // 4 and 5 digits
    file += s + (i % 100 == 0 ? "\r\n\n" : "\n");          // line ends of any kind, blank lines
    expected += s + " occurs " + std::to_string(PlainCount(pi, s)) + (PlainCount(pi, s) == 1 ? " time" : " times") +
                " in the first 20000 digits\n";
  }
  compressed_->Write("strings.txt", file);
  CommandResult c = Torvex(*compressed_, "search --patterns strings.txt --count");
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out, expected);
}

TEST_F(DigitsCommands, StatsAreTheSameFromEitherResultAndAgreeWithAPlainCount) {
  const std::string pi = ReferencePiDigits(20000);
  for (const char* range : {"", " --range 101 19000"}) {
    CommandResult c = Torvex(*compressed_, std::string("stats") + range);
    EXPECT_EQ(c.status, 0) << c.err;
    CommandResult t = Torvex(*compressed_, std::string("stats --in ") + text_->File("pi.txt") + range);
    EXPECT_EQ(c.out, t.out);
    for (const char* threads : {"1", "2", "3", "8"})
      EXPECT_EQ(Torvex(*compressed_, std::string("stats") + range, std::string("TORVEX_THREADS=") + threads).out,
                c.out);
  }
  CommandResult c = Torvex(*compressed_, "stats --range 101 19000 --json");
  ASSERT_EQ(c.status, 0) << c.err;
  nlohmann::json j = nlohmann::json::parse(c.out);
  const std::string part = pi.substr(100, 18900);
  for (int d = 0; d < 10; d++) EXPECT_EQ(j["counts"][d], PlainCount(part, std::string(1, char('0' + d))));
  EXPECT_EQ(j["first"], 101);
  EXPECT_EQ(j["last"], 19000);
  EXPECT_EQ(j["digits"], 18900);
  // The six nines at 762 are the longest run of any digit here.
  EXPECT_EQ(j["longest_runs"][9], nlohmann::json({{"digit", 9}, {"length", 6}, {"position", 762}}));
  const double p = j["p_value"];
  EXPECT_GT(p, 0.01);
  EXPECT_LT(p, 1);
  EXPECT_TRUE(Torvex(*compressed_, "stats").out.starts_with("Pi, digits 1 to 20000 (20000 digits)\n"
                                                             "digit        count  longest run  at position\n"));
}

TEST(DigitsCommandsRefuse, WithAMessageAndStatusThree) {
  TempFolder folder;
  StoreCompressedDigits(folder.File("Pi"), ReferencePiDigits(1000));
  folder.Write("bad-info", "1000\n");
  folder.Write("bad-00", std::string(448, '\xff'));
  const std::pair<const char*, const char*> cases[] = {
      {"search 12a4", "\"12a4\" is not a string of digits"},
      {"search ''", "an empty string cannot be searched for"},
      {"search", "no string to search for"},
      {"search 1 --in nowhere", "no result: neither nowhere-info nor nowhere can be opened"},
      {"search 1 --in bad --count", "the data files of bad are damaged: digits 1 to 9 hold 4294967295"},
      {"search 1 --patterns missing.txt", "file missing.txt of strings cannot be read"},
      {"search 1 --all --count", "excludes"},
      {"search 1 --limit 3", "requires"},
      {"stats --in bad", "the data files of bad are damaged"},
      {"stats --range 0 10", "is not within positions 1 to 1000"},
      {"stats --range 20 10", "is not within positions 1 to 1000"},
      {"stats --range 1 1001", "is not within positions 1 to 1000"},
      {"stats --in nowhere", "neither nowhere-info nor nowhere can be opened"},
      {"stats --threads 0", "--threads"},
  };
  for (auto [arguments, message] : cases) {
    CommandResult c = Torvex(folder, arguments);
    EXPECT_EQ(c.status, 3) << arguments;
    EXPECT_NE(c.err.find(message), std::string::npos) << arguments << ": " << c.err;
    EXPECT_EQ(c.out, "") << arguments;
  }
  TempFolder empty;
  CommandResult c = Torvex(empty, "search 1");
  EXPECT_EQ(c.status, 3);
  EXPECT_NE(c.err.find("no result in this folder: neither Pi (Pi-info) nor pi.txt"), std::string::npos) << c.err;
  c = Torvex(folder, "stats", "TORVEX_THREADS=0");
  EXPECT_EQ(c.status, 3);
  EXPECT_NE(c.err.find("TORVEX_THREADS must be a whole number from 1 to 1024"), std::string::npos) << c.err;
  // An answer that cannot be written is not a success.
  for (const char* arguments : {"search 1", "stats --json"}) {
    const std::string command = "cd '" + folder.path() + "' && '" + TORVEX_BINARY + "' " + arguments +
                                " > /dev/full 2> .err";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 3) << arguments;
    EXPECT_NE(folder.Read(".err").find("the answer cannot be written"), std::string::npos) << arguments;
  }
  // Strings from a file are checked as strictly, with their line.
  folder.Write("strings.txt", "123\n45x\n");
  c = Torvex(folder, "search --patterns strings.txt");
  EXPECT_EQ(c.status, 3);
  EXPECT_NE(c.err.find("line 2 of strings.txt: \"45x\" is not a string of digits"), std::string::npos) << c.err;
}

}  // namespace

namespace {

// Digits of no constant, with long runs of 0 and 9, 300000 of them: the
// checksum blocks of 8000 elements (144000 digits) are three, the last short.
std::string ChecksummedDigits() {
  std::string digits;
  uint64_t state = 12345;
  while (digits.size() < 300000) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const int kind = int(state >> 60);
    digits.append(kind == 0 ? 20 : 1, kind == 0 ? "09"[(state >> 40) & 1] : char('0' + (state >> 33) % 10));
  }
  digits.resize(300000);
  return digits;
}

std::string CountsJson(const std::string& digits) {
  nlohmann::json counts = nlohmann::json::array();
  for (int d = 0; d < 10; d++) counts.push_back(PlainCount(digits, std::string(1, char('0' + d))));
  return counts.dump();
}

// Two 9-digit integers of a data file swapped: still digits, but not those
// the checksums were taken of.
void SwapIntegers(TempFolder& folder, int64_t index) {
  std::string data = folder.Read("Pi-00");
  std::swap_ranges(data.begin() + 4 * index, data.begin() + 4 * index + 4, data.begin() + 4 * index + 4);
  folder.Write("Pi-00", data);
}

}  // namespace

// Every checksum block that search, stats and compare read is checked: a
// changed block is refused with its file and block, and the sound result
// gives the answers of a plain scan on any thread count.
TEST(DigitsCommandsChecksums, DamagedBlocksAreRefusedAndSoundOnesCounted) {
  const std::string digits = ChecksummedDigits();
  TempFolder folder;
  StoreCompressedDigits(folder.File("Pi"), digits, -1, true);
  StoreTextDigits(folder.File("pi.txt"), digits);
  const std::string counts = CountsJson(digits);
  const std::string found = "0000000000 occurs " + std::to_string(PlainCount(digits, "0000000000")) + " times";
  for (const char* threads : {"1", "2", "3", "8"}) {
    CommandResult c = Torvex(folder, std::string("stats --json --threads ") + threads);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(nlohmann::json::parse(c.out)["counts"].dump(), counts) << threads;
    c = Torvex(folder, std::string("search 0000000000 --count --threads ") + threads);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(c.out.starts_with(found)) << c.out;
  }
  EXPECT_EQ(Torvex(folder, "compare Pi pi.txt").status, 0);

  const std::string original = folder.Read("Pi-00");
  struct Case {
    int64_t integer;  // the first of the two swapped
    const char* message;
  };
  const Case cases[] = {
      {100, "the data file Pi-00 is damaged: block 0 (elements 0 to 7999) does not match its checksum in Pi-sums"},
      {16000 + 9001, "the data file Pi-00 is damaged: block 1 (elements 8000 to 15999)"},
      {2 * 16667 - 4, "the data file Pi-00 is damaged: block 2 (elements 16000 to 23999)"},
  };
  for (const Case& k : cases) {
    folder.Write("Pi-00", original);
    SwapIntegers(folder, k.integer);
    for (const char* threads : {"1", "2", "3", "8"}) {
      for (const std::string& command : {std::string("stats --json --threads ") + threads,
                                         std::string("search 0000000000 --count --threads ") + threads,
                                         std::string("compare pi.txt Pi")}) {
        CommandResult c = Torvex(folder, command);
        EXPECT_EQ(c.status, 3) << command;
        EXPECT_NE(c.err.find(k.message), std::string::npos) << command << ": " << c.err;
        EXPECT_EQ(c.out, "") << command;
      }
    }
  }

  // Without the checksums the digits are read all the same, with a note
  // that leaves the answer on standard output as it was.
  folder.Write("Pi-00", original);
  const std::string sums = folder.Read("Pi-sums");
  unlink(folder.File("Pi-sums").c_str());
  CommandResult c = Torvex(folder, "stats --json");
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(nlohmann::json::parse(c.out)["counts"].dump(), counts);
  EXPECT_NE(c.err.find("torvex stats: note: there is no file Pi-sums: the digits are not checked against checksums\n"),
            std::string::npos)
      << c.err;
  c = Torvex(folder, "search 0000000000 --count");
  EXPECT_TRUE(c.out.starts_with(found)) << c.out;
  EXPECT_NE(c.err.find("torvex search: note: there is no file Pi-sums"), std::string::npos) << c.err;

  // A damaged companion, or one of other data, is refused before any digit.
  std::string edited = sums;
  edited[edited.find("\nblock ") + 10] ^= 1;
  const std::pair<std::string, const char*> companions[] = {
      {sums.substr(0, sums.size() / 2), "file Pi-sums has no digest line"},
      {edited, "file Pi-sums does not match its own digest"},
  };
  for (const auto& [text, message] : companions) {
    folder.Write("Pi-sums", text);
    for (const char* command : {"stats", "search 1 --count", "compare Pi pi.txt"}) {
      CommandResult r = Torvex(folder, command);
      EXPECT_EQ(r.status, 3) << command;
      EXPECT_NE(r.err.find(std::string("the compressed result is damaged: ") + message), std::string::npos)
          << command << ": " << r.err;
    }
  }
  StoreCompressedDigits(folder.File("Pi"), digits, 299990, true);
  folder.Write("Pi-info", "300000\n");
  c = Torvex(folder, "stats");
  EXPECT_EQ(c.status, 3);
  EXPECT_NE(c.err.find("file Pi-info gives 300000 digits, file Pi-sums 299990"), std::string::npos) << c.err;
  // The last element holds only the zeros that complete the last group: the
  // digits are all there, but not every element written.
  StoreCompressedDigits(folder.File("Pi"), digits, -1, true);
  folder.Write("Pi-00", original.substr(0, original.size() - 8));
  c = Torvex(folder, "search 1 --count");
  EXPECT_EQ(c.status, 3);
  EXPECT_NE(c.err.find("the data files of Pi hold 16667 elements, fewer than the 16668 written"), std::string::npos)
      << c.err;
}

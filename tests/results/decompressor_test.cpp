/*
 * Checks the dialogue that turns a compressed result back into readable digits. A test first
 * leaves a result in its work folder, then feeds scripted answers to DecompressResult through an
 * in-memory stream and compares the captured console text, the output file and the status.
 * Expected digits come from reference strings laid out by independent code here, so both content
 * and spacing are verified. The last test goes through the whole program instead, computing a
 * result and extracting from it in separate runs that share one folder.
 */
#include "results/decompressor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "control/run_driver.h"
#include "disk/disk_file.h"
#include "results/compressed.h"
#include "support/digits.h"
#include "support/e2e.h"
#include "support/work_folder.h"

namespace {

const std::string Stars = "*******************************************************\n";
const std::string Equals = "===========================\n";
// The dialogue prints this line once the answers are accepted and before the first digit. The
// tests use it as a dividing mark: what follows is the extract, and its absence shows that a
// refusal came before any output.
const std::string Pluses = "++++++++++++++++++++++++++++++++++++++++++++++++++\n\n";

struct Dialogue {
  int status;
  // Holds prompts, messages and, when standard output was chosen, the digits. Typed answers are
  // not echoed, so one prompt is followed directly by the next text without a line break.
  std::string console;
};

// The work folder is the current directory during a test, so plain names such as Pi-info or
// range.txt refer to files inside it, both here and in the code under test.
class Decompressor : public WorkFolderTest {
 protected:

  // A compressed result of `count` digits with two guard limbs, as a
  // computation leaves it.
  static void Store(const char* base, const std::string& reference, double count, int32_t limbs) {
    std::vector<double> v(limbs);
    // Each limb takes 12 decimal digits, and the most significant limb has the highest index. With
    // 3 limbs, digits 1 to 12 go to v[2] and digits 25 to 36 to v[0]. The reference must therefore
    // supply at least 12 * limbs digits. Twelve digits are held exactly by a double.
    for (int32_t i = 0; i < limbs; i++) v[limbs - 1 - i] = std::stod(reference.substr(12 * size_t(i), 12));
    DiskInt source, target;
    InitDiskInt(source, "AA", limbs);
    WriteDiskInt(v.data(), source, limbs, 0);
    source._N = limbs;
    InitDiskInt(target, base, limbs);
    WriteCompressedResult(source, count, target);
    // Only the temporary source is removed. The files of the target stay in the folder, as they
    // are the input of the dialogue that follows.
    DeleteDiskInt(source);
  }
  static std::string StorePi(int32_t count) {
    // Rounds the digits up to whole limbs and adds the two guards: 1000 digits need 84 limbs, so
    // 86 are stored, holding 1032 digits. The returned string has this longer length too, so it
    // reaches beyond the count given to the result.
    int32_t limbs = (count + 11) / 12 + 2;
    std::string pi = ReferencePiDigits(12 * int64_t(limbs));
    Store("Pi", pi, count, limbs);
    return pi;
  }
  static Dialogue Run(const char* base, const std::string& answers) {
    // fmemopen may reject a buffer of size 0, so an empty script becomes a single space. The local
    // copy also supplies the writable memory that fmemopen takes.
    std::string text = answers.empty() ? " " : answers;
    FILE* in = fmemopen(text.data(), text.size(), "r");
    char* buffer = nullptr;
    size_t length = 0;
    FILE* console = open_memstream(&buffer, &length);
    Dialogue d;
    d.status = DecompressResult(base, in, console);
    fclose(in);
    // The buffer and length of open_memstream are valid only after a flush or close, so the stream
    // is closed before they are read. The buffer then belongs to the caller and has to be freed.
    fclose(console);
    d.console.assign(buffer, length);
    free(buffer);
    return d;
  }
  // Digits from..to (positions from 1) in the default layout.
  static std::string DefaultLines(const std::string& digits, int from, int to) {
    std::string out;
    // Breaks follow the absolute position, not the distance from the start of the range, so an
    // extract from 1001 lines up like the same digits in a full listing. The separators add up:
    // digit 50 is followed by two spaces, digit 100 by two spaces and the counter, digit 1000 also
    // by an empty line.
    for (int p = from; p <= to; p++) {
      out += digits[p - 1];
      if (p % 10 == 0) out += " ";
      if (p % 50 == 0) out += " ";
      if (p % 100 == 0) out += " : " + std::to_string(p) + "\n";
      if (p % 1000 == 0) out += "\n";
    }
    return out;
  }

};

TEST_F(Decompressor, DefaultLayoutOfAllDigits) {
  std::string pi = StorePi(1000);
  // The three zeros choose standard output, all digits and the default format.
  Dialogue d = Run("Pi", "0\n0\n0\n");
  EXPECT_EQ(d.status, 0);
  // Comparing the whole console fixes the order of the sections as well as their wording. A
  // heading follows a prompt on the same line because the answer and its line end are not echoed.
  std::string expected = Stars + "\nDecompressing Pi file\n\n" + Equals + "|      OUTPUT FILE        |\n" + Equals + "\n" +
                         "Output [0=standard output, 1=file] : " + Equals + "|       DIGITS RANGE      |\n" + Equals +
                         "\n" + "The file contains 1000 decimal digits.\n" +
                         "All digits [0], range specification [1], x digits every y digits [2] ? : " + Equals +
                         "|      OUTPUT FORMAT      |\n" + Equals + "\n" +
                         "Enter output format [0=Default, 1=Custom] : " + "\n" + Pluses + "Pi with 1000 digits : \n" +
                         "Pi = 3.\n" + DefaultLines(pi, 1, 1000) + "\n";
  EXPECT_EQ(d.console, expected);
  // Spot check of the line shape: ten groups, two spaces after the 50th
  // and the 100th digit, then the counter.
  EXPECT_NE(d.console.find("1415926535 8979323846 2643383279 5028841971 6939937510  5820974944 5923078164 "
                           "0628620899 8628034825 3421170679   : 100\n"),
            std::string::npos);
  EXPECT_NE(d.console.find(" : 1000\n\n\n"), std::string::npos);
}

TEST_F(Decompressor, RangeIntoAFile) {
  std::string pi = StorePi(5000);
  // The start is exclusive and the end inclusive: 1000 and 2000 give digits 1001 to 2000, which is
  // what the header in the file names.
  Dialogue d = Run("Pi", "1\nrange.txt\n1\n1000\n2000\n0\n");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(folder_.Read("range.txt"), "Pi digits between digit 1001 and digit 2000\n" + DefaultLines(pi, 1001, 2000) + "\n");
  EXPECT_NE(d.console.find("Enter file name : "), std::string::npos);
  EXPECT_EQ(d.console.find(pi.substr(1000, 10)), std::string::npos);  // the digits went to the file only
  // With a file as output, the console ends at the dividing line, with neither header nor digits
  // after it.
  EXPECT_EQ(d.console.substr(d.console.size() - Pluses.size()), Pluses);
}

// The prompts of a custom layout depend on the line length; what is not
// asked keeps its default (a space after every 50th digit).
TEST_F(Decompressor, CustomLayouts) {
  std::string pi = StorePi(5000);
  // Both ends are included and count from 1, so digits(38, 50) is 13 characters long.
  auto digits = [&](int from, int to) { return pi.substr(from - 1, to - from + 1); };
  struct Case {
    const char* what;
    std::string answers;
    std::string extract;
    // Texts of prompts that must appear in the console, and of prompts that must not because the
    // line length makes them pointless.
    std::vector<std::string> asked, notAsked;
  };
  // After the range come the format, the line length, then the counter and the empty lines if
  // there are lines at all, then the spaces from every 5 digits upwards. Skipped questions take no
  // answer, so a script must match exactly what is asked: with lines of 30, the final answers 0
  // and 1 belong to the spaces every 5 and every 10 digits.
  const Case cases[] = {
      {"no lines, a start inside an element", "0\n1\n37\n80\n1\n0\n0\n0\n",
       "Pi digits between digit 38 and digit 80\n" + digits(38, 50) + " " + digits(51, 80) + "\n",
       {"Space every 10 digits"},
       {"Decimal counter", "Empty line", "Space every 50", "Space every 100"}},
      {"lines of 120, spaces every 5 and 100, empty line every 2 lines", "0\n1\n100\n340\n1\n120\n0\n2\n1\n0\n0\n1\n",
       "Pi digits between digit 101 and digit 340\n" + [&] {
         // Lines also break at absolute positions. From 101 the first line has just 20 digits, up
         // to 120; 240 ends a second line and gets the empty line; 340 ends in mid-line, and the
         // extract closes it with its own line end.
         std::string s;
         for (int p = 101; p <= 340; p++) {
           s += pi[p - 1];
           if (p % 5 == 0) s += " ";
           if (p % 100 == 0) s += " ";
           if (p % 120 == 0) s += "\n";
           if (p % 240 == 0) s += "\n";
         }
         return s + "\n";
       }(),
       {"Decimal counter", "Empty line", "Space every 50", "Space every 100"},
       {}},
      {"lines of 30 with the counter", "0\n1\n0\n60\n1\n30\n1\n0\n0\n1\n",
       "Pi with 60 digits : \nPi = 3.\n" + digits(1, 10) + " " + digits(11, 20) + " " + digits(21, 30) + "  : 30\n" +
           digits(31, 40) + " " + digits(41, 50) + "  " + digits(51, 60) + "  : 60\n\n",
       {"Empty line"},
       {"Space every 50", "Space every 100"}},
      {"x digits every y digits", "0\n2\n10\n1000\n0\n",
       "Pi digits : 10 digits every 1000 digits\n" + digits(1, 10) + " \n" + digits(1001, 1010) + " \n" +
           digits(2001, 2010) + " \n" + digits(3001, 3010) + " \n" + digits(4001, 4010) + " \n",
       {},
       {"Enter start index"}},
      // Fractions round down, and the header names the digits written.
      {"x and y with fractions", "0\n2\n10.8\n1000.5\n0\n",
       "Pi digits : 10 digits every 1000 digits\n" + digits(1, 10) + " \n" + digits(1001, 1010) + " \n" +
           digits(2001, 2010) + " \n" + digits(3001, 3010) + " \n" + digits(4001, 4010) + " \n",
       {},
       {"Error"}},
      // A choice outside a menu's options is asked again, as in the main menu.
      {"choices outside the menus, a range with fractions", "-4\n0\n7\n1\n10.9\n20.2\n5\n1\n0\n2\n0\n0\n",
       "Pi digits between digit 11 and digit 20\n" + digits(11, 20) + "\n",
       {"Output [0=standard output, 1=file] : Error, the choice should be from 0 to 1\nOutput [0=",
        "? : Error, the choice should be from 0 to 2\nAll digits [0]",
        "[0=Default, 1=Custom] : Error, the choice should be from 0 to 1\nEnter output format",
        "Space every 5 digits [0=No, 1=Yes] : Error, the choice should be from 0 to 1\nSpace every 5"},
       {}},
  };
  for (const Case& c : cases) {
    Dialogue d = Run("Pi", c.answers);
    EXPECT_EQ(d.status, 0) << c.what;
    size_t at = d.console.find(Pluses);
    // Stops here if the mark is missing, since adding its length to npos would wrap round to a
    // small offset and compare unrelated text.
    ASSERT_NE(at, std::string::npos) << c.what << "\n" << d.console;
    EXPECT_EQ(d.console.substr(at + Pluses.size()), c.extract) << c.what;
    for (const std::string& prompt : c.asked) EXPECT_NE(d.console.find(prompt), std::string::npos) << c.what << prompt;
    for (const std::string& prompt : c.notAsked) EXPECT_EQ(d.console.find(prompt), std::string::npos) << c.what << prompt;
  }
}

// An end on a multiple of 18 names an element past the data when the data
// ends there: it must read as nothing, not fail.
TEST_F(Decompressor, EndOnTheLastStoredElement) {
  std::string sqrt2 = ReferenceSqrt2Digits(36);
  Store("Sqrt2", sqrt2, 36, 3);  // two elements, digits 1..36
  // All digits as custom output with no lines and no spaces every 5 or 10. The default space after
  // the 50th digit is not reached by 36 digits.
  Dialogue d = Run("Sqrt2", "0\n0\n1\n0\n0\n0\n");
  EXPECT_EQ(d.status, 0);
  EXPECT_NE(d.console.find("Sqrt2 with 36 digits : \nSqrt2 = 1.\n" + sqrt2.substr(0, 36) + "\n"), std::string::npos)
      << d.console;

  DiskInt x;
  InitDiskInt(x, "Sqrt2", 3);
  char* buffer = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&buffer, &length);
  // Called directly, because the dialogue refuses an end beyond the data. The range 30 to 36 gives
  // digits 31 to 36, and 36 / 18 = 2 names the element after the two that exist, 0 and 1.
  ExtractDigits(x, out, 30, 36, 0, 0, 0, 0, 0, 0, 0);
  ExtractDigits(x, out, 1, 200, 0, 0, 0, 0, 0, 0, 0);  // read what exists, the rest is zeros
  fclose(out);
  // The second call covers 199 digits, 2 to 200: 35 of them are stored and the other 164 come out
  // as zeros.
  EXPECT_EQ(std::string(buffer, length), sqrt2.substr(30, 6) + "\n" + sqrt2.substr(1, 35) + std::string(164, '0') + "\n");
  free(buffer);
}

TEST_F(Decompressor, RefusalsEndWithAMessageAndAFailureStatus) {
  StorePi(5000);
  // One character over the limit for a file name, and exactly at it.
  const std::string longName(100, 'n'), longestName(99, 'm');
  struct Case {
    const char* what;
    std::string answers;
    std::string message;
  };
  // The bounds follow the count of 5000, although the guard limbs store a few digits more. As the
  // start is exclusive, 100 to 100 would be an empty range. Unlike a whole number outside a menu,
  // which is asked again, these answers end the dialogue.
  const Case cases[] = {
      {"end beyond the data", "0\n1\n0\n5001\n", "ERROR, invalid parameters\n"},
      {"end not above start", "0\n1\n100\n100\n", "ERROR, invalid parameters\n"},
      {"negative start", "0\n1\n-1\n100\n", "ERROR, invalid parameters\n"},
      {"x beyond the data", "0\n2\n6000\n10000\n", "ERROR, invalid parameters\n"},
      {"x of 0", "0\n2\n0\n10\n", "ERROR, invalid parameters\n"},
      {"invalid into an existing file", "1\nexisting.txt\n1\n10\n5\n", "ERROR, invalid parameters\n"},
      {"y of 0", "0\n2\n10\n0\n", "ERROR, y must be above 0\n"},
      {"negative y", "0\n2\n10\n-5\n", "ERROR, y must be above 0\n"},
      {"a word for a number", "0\nall\n", "ERROR, a number was expected\n"},
      {"a word for a real", "0\n1\nfirst\n", "ERROR, a number was expected\n"},
      // Text attached to a number makes the answer no number, where it was typed.
      {"a number with a word attached", "0\n1\n2abc\n", "ERROR, a number was expected\n"},
      {"a fraction for a choice", "1.5\n", "ERROR, a number was expected\n"},
      {"a hexadecimal position", "0\n1\n0x10\n", "ERROR, a number was expected\n"},
      {"y below 1", "0\n2\n10\n0.5\n", "ERROR, y must be at least 1\n"},
      {"input ends", "0\n1\n5\n", "ERROR, the input ended before the answer was given\n"},
      {"input ends in the layout", "0\n0\n1\n100\n", "ERROR, the input ended before the answer was given\n"},
      {"name too long", "1\n" + longName + "\n0\n0\n", "ERROR, the file name is longer than 99 characters\n"},
      // The output is made after the last answer.
      {"output not creatable", "1\nno/such/folder.txt\n0\n0\n", "ERROR, file no/such/folder.txt cannot be created\n"
       "File no/such/folder.txt: No such file or directory\n"},
  };
  folder_.Write("existing.txt", "kept\n");
  for (const Case& c : cases) {
    Dialogue d = Run("Pi", c.answers);
    EXPECT_EQ(d.status, RefusedStatus) << c.what;
    EXPECT_NE(d.console.find(c.message), std::string::npos) << c.what << "\n" << d.console;
    EXPECT_EQ(d.console.find(Pluses), std::string::npos) << c.what;
  }
  // An output file opened before the range was checked would have been emptied by the refused case
  // above.
  EXPECT_EQ(folder_.Read("existing.txt"), "kept\n");
  // A name that is too long must not be cut to 99 characters and used.
  EXPECT_FALSE(folder_.Exists(longName.substr(0, 99)));

  Dialogue longest = Run("Pi", "1\n" + longestName + "\n1\n0\n10\n1\n0\n0\n0\n");
  EXPECT_EQ(longest.status, 0);
  EXPECT_EQ(folder_.Read(longestName), "Pi with 10 digits : \nPi = 3.\n1415926535\n");
}

TEST_F(Decompressor, MissingFilesAreRefusedBeforeTheDialogue) {
  struct Case {
    const char* what;
    const char* remove;
    std::string message;
  };
  const Case cases[] = {
      {"no companion file", "Pi-info", "ERROR, no compressed result: file Pi-info cannot be opened\n"},
      {"no data file", "Pi-00", "ERROR, no compressed result: data file Pi-00 cannot be read\n"},
  };
  for (const Case& c : cases) {
    // Stored afresh for each case, since the case before removed one of the files.
    StorePi(1000);
    unlink(c.remove);
    Dialogue d = Run("Pi", "0\n0\n0\n");
    EXPECT_EQ(d.status, RefusedStatus) << c.what;
    // The message is the entire console text, so not even the opening banner was printed.
    EXPECT_EQ(d.console, c.message) << c.what;
  }
  StorePi(1000);
  folder_.Write("Pi-info", "many\n");
  Dialogue bad = Run("Pi", "0\n0\n0\n");
  EXPECT_EQ(bad.status, RefusedStatus);
  EXPECT_EQ(bad.console, "ERROR, file Pi-info does not hold a digit count\n");
  // The stored limbs hold 1032 digits, so a companion claiming 2000 must be refused rather than
  // filled up with zeros.
  folder_.Write("Pi-info", "2000\n");  // more than the data holds
  Dialogue ahead = Run("Pi", "0\n0\n0\n");
  EXPECT_EQ(ahead.status, RefusedStatus);
  EXPECT_NE(ahead.console.find("fewer than 2000"), std::string::npos) << ahead.console;
}

// Every block read is checked against its checksum, blocks not read are
// not; without the checksum file the digits are read unchecked, with a note.
TEST_F(Decompressor, ChecksumsOfTheBlocksRead) {
  const std::string pi = StorePi(300000);  // 16668 elements: three blocks
  // Element 9000, well inside block 1, which spans elements 8000 to 15999. An element takes 8
  // bytes and holds 18 digits, so the changed byte is at 72000.
  const int64_t element = DecompressPieceElements + 1000;
  std::string data = folder_.Read("Pi-00");
  // The altered value still looks like valid digits, so only the checksum can reveal it.
  data[size_t(8 * element)] ^= 1;  // still nine digits, one of them changed
  folder_.Write("Pi-00", data);
  auto range = [](int64_t from, int64_t to) {
    return "0\n1\n" + std::to_string(from) + "\n" + std::to_string(to) + "\n0\n";
  };
  // Digit 162000 is where the changed element begins. The range of 100 digits to either side stays
  // within block 1, while the two ranges read first lie in blocks 0 and 2 and must succeed despite
  // the damage.
  const int64_t digit = 18 * element;
  Dialogue before = Run("Pi", range(1000, 2000));
  EXPECT_EQ(before.status, 0) << before.console;
  Dialogue after = Run("Pi", range(290000, 291000));  // block 2
  EXPECT_EQ(after.status, 0) << after.console;
  Dialogue damaged = Run("Pi", range(digit - 100, digit + 100));
  EXPECT_EQ(damaged.status, RefusedStatus);
  EXPECT_TRUE(damaged.console.ends_with("ERROR, the data file Pi-00 is damaged: block 1 (elements 8000 to 15999) "
                                        "does not match its checksum in Pi-sums\n"))
      << damaged.console;
  EXPECT_EQ(damaged.console.find(pi.substr(size_t(digit - 100), 20)), std::string::npos);  // nothing of the block

  unlink("Pi-sums");
  // The data file is still damaged, but this range lies in block 0, so its digits are correct even
  // though unchecked.
  Dialogue unchecked = Run("Pi", range(1000, 2000));
  EXPECT_EQ(unchecked.status, 0);
  EXPECT_TRUE(unchecked.console.starts_with("Note: there is no file Pi-sums: the digits are not checked against "
                                            "checksums\n"))
      << unchecked.console;
  EXPECT_NE(unchecked.console.find(pi.substr(1000, 10)), std::string::npos);
}

// Through the program: menu choice 3 hands over to the dialogue, and its
// status is the process's.
TEST(DecompressorProgram, MenuChoiceThreeRunsTheDialogue) {
  TempFolder folder;
  // Nothing has been computed in this folder yet, so the dialogue refuses at once and the
  // remaining answer is not needed.
  RunResult missing = RunTorvex(folder, "3\n1\n0\n");
  EXPECT_EQ(missing.status, RefusedStatus);
  EXPECT_NE(missing.output.find("ERROR, no compressed result: file Sqrt2-info cannot be opened\n"), std::string::npos)
      << missing.output;

  RunResult computed = RunTorvex(folder, "2\n0\n10000\n1\n1\n");
  // The runs below read the files this one leaves behind, so there is no point in going on if it
  // failed.
  ASSERT_EQ(computed.status, 0) << computed.output;
  EXPECT_EQ(folder.Read("Sqrt2-info"), "10000\n");

  RunResult range = RunTorvex(folder, "3\n1\n0\n1\n9950\n10000\n0\n");
  ASSERT_EQ(range.status, 0) << range.output;
  std::string sqrt2 = ReferenceSqrt2Digits(10000);
  std::string lastLine;
  // Digit 9951 follows a break at 9950, so the only line has five groups of ten. Each brings its
  // own space; the second space after digit 10000 is part of the text expected below, as are the
  // line end, the empty line due at a multiple of 1000 and the closing line end.
  for (int g = 0; g < 5; g++) lastLine += sqrt2.substr(9950 + 10 * g, 10) + " ";
  EXPECT_TRUE(range.output.ends_with("Sqrt2 digits between digit 9951 and digit 10000\n" + lastLine +
                                     "  : 10000\n\n\n"))
      << range.output;

  // An end of 3 lies below the start of 5, so a refusal made late in the dialogue has to reach the
  // exit status of the process too.
  RunResult refused = RunTorvex(folder, "3\n1\n0\n1\n5\n3\n");
  EXPECT_EQ(refused.status, RefusedStatus);
  EXPECT_TRUE(refused.output.ends_with("ERROR, invalid parameters\n")) << refused.output;
}

}  // namespace

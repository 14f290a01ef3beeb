// `torvex decompress Pi|Sqrt2`: what the decompressor's dialogue offers, as
// options: all digits, a range or x digits every y, to the console or a
// file, in the default or a custom layout.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "constants/classical_constants.h"
#include "control/command_line.h"
#include "control/run_driver.h"
#include "results/decompressor.h"

namespace {
struct DecompressOptions {
  std::string base;
  std::string dir = ".";
  std::vector<double> range, every;
  std::string out;
  // Optional, so that an option left out can be told from an explicit 0, which turns line ends
  // off.
  std::optional<int32_t> line;
  bool counter = true;
  std::optional<int32_t> blankEvery;
  std::string spaces = "10,50";
};

int Refused(const std::string& message) {
  std::fprintf(stderr, "torvex: %s\n", message.c_str());
  return RefusedStatus;
}

// "5,10,50,100" (any of them) or "none".
bool ParseSpaces(const std::string& text, ExtractLayout& layout) {
  // The four switches are cleared first, so the list replaces the layout's default spacing instead
  // of adding to it.
  layout.space5 = layout.space10 = layout.space50 = layout.space100 = 0;
  if (text == "none") return true;
  std::stringstream list(text);
  std::string item;
  // An unknown or empty item refuses the whole list: "10,,50" fails at its second item.
  while (std::getline(list, item, ',')) {
    if (item == "5") layout.space5 = 1;
    else if (item == "10") layout.space10 = 1;
    else if (item == "50") layout.space50 = 1;
    else if (item == "100") layout.space100 = 1;
    else return false;
  }
  // An empty text never enters the loop and is refused here; no spacing at all has to be asked for
  // as "none".
  return !text.empty();
}

int DecompressCommand(const DecompressOptions& o) {
  if (o.base != "Pi" && o.base != "Sqrt2" && !IsClassicalBaseName(o.base))
    return Refused("the compressed result is Pi, Sqrt2, E, Phi, SqrtN, Ln2, Zeta3 or Catalan, not " + o.base);
  if (!o.range.empty() && !o.every.empty()) return Refused("--range and --every exclude each other");
  // This changes the folder of the whole process, so a relative --out path is also resolved inside
  // --dir.
  if (chdir(o.dir.c_str()) != 0) return Refused("the folder " + o.dir + " cannot be entered: " + std::strerror(errno));
  CompressedResult compressed;
  if (!OpenCompressedResult(o.base.c_str(), stderr, compressed)) return RefusedStatus;

  ExtractRequest r;
  r.end = compressed.total;
  char text[200];
  if (!o.range.empty()) {
    // Positions count from 1 after the point; both ends are written.
    double first = o.range[0], last = o.range[1];
    // The comparison with floor refuses fractions and NaN, and the upper bound refuses infinity.
    if (first != std::floor(first) || last != std::floor(last) || first < 1 || last < first || last > compressed.total) {
      std::snprintf(text, sizeof text, "--range takes two positions FIRST <= LAST from 1 to %.0lf", compressed.total);
      return Refused(text);
    }
    // Positions from 1 become a half-open span from 0: --range 1 10 gives start 0 and end 10, ten
    // digits.
    r.start = first - 1;
    r.end = last;
  } else if (!o.every.empty()) {
    r.x = o.every[0];
    r.y = o.every[1];
    // Written as !(x >= 1) so that NaN, for which each comparison is false, is refused too. Y may
    // be fractional, X may not.
    if (!(r.x >= 1) || r.x != std::floor(r.x) || !(r.y >= 1) || r.x > compressed.total)
      return Refused("--every X Y takes X whole and from 1 to the digit count, Y at least 1");
    r.start = 0;
    // The span covers the first group only: --every 10 1000 gives start 0 and end 10, with x and y
    // carrying the repetition.
    r.end = r.x;
  }
  if (!ExtractIsValid(compressed, r)) return Refused("invalid range");

  ExtractLayout& l = r.layout;
  if (o.line) {
    if (*o.line < 0) return Refused("--line takes a number of digits from 0 (no line ends) up");
    l.lineLength = *o.line;
  }
  l.counter = o.counter ? 1 : 0;
  // Taken as 64 bits so that the product below cannot overflow before it is compared with
  // INT32_MAX.
  int64_t lines = o.blankEvery ? *o.blankEvery : 10;
  if (lines < 0) return Refused("--blank-every takes a number of lines from 0 (none) up");
  // The layout counts digits, not lines: 10 lines of 100 digits give 1000. The line length must
  // therefore be settled before this, and a length of 0 gives 0, no empty lines.
  int64_t every = lines * l.lineLength;
  if (every > INT32_MAX) return Refused("--blank-every is too large");
  l.emptyLineEvery = int32_t(every);
  if (!ParseSpaces(o.spaces, l)) return Refused("--spaces takes a list of 5, 10, 50, 100 (such as 10,50) or none");

  FILE* out = stdout;
  if (!o.out.empty()) {
    // Must come before fopen, whose "w" mode would empty a file of the result still being read.
    // The option checks above also come first, so a refused request leaves an existing output file
    // untouched.
    if (IsCompressedFile(o.out.c_str(), compressed))
      return Refused("the file " + o.out + " holds the compressed result being read");
    out = std::fopen(o.out.c_str(), "w");
    if (out == nullptr) return Refused("the file " + o.out + " cannot be created: " + std::strerror(errno));
  }
  int status = WriteExtract(compressed, r, out, stderr);
  if (out != stdout) {
    // Buffered digits may reach the disk only at fclose, so a full disk can first show here. The
    // close runs whatever the status, and a failure reported by WriteExtract keeps its own status.
    if (std::fclose(out) != 0 && status == 0) status = Refused("the file " + o.out + " cannot be written");
  } else if (std::fflush(out) != 0 && status == 0) {
    status = Refused("the extract cannot be written");
  }
  return status;
}
}  // namespace

void AddDecompressCommand(CommandLine& line) {
  // Static because CLI11 keeps references to these fields and the stored action reads them after
  // this function has returned.
  static DecompressOptions o;
  CLI::App* d = line.app.add_subcommand("decompress", "Extract digits of a compressed result");
  d->add_option("BASE", o.base, "Pi, Sqrt2, E, Phi, SqrtN, Ln2, Zeta3 or Catalan: the compressed result (files BASE-info, BASE-00, ...)")->required();
  d->add_option("--dir", o.dir, "Folder of the compressed result (default: the current folder)");
  d->add_option("--range", o.range,
                "Digit positions FIRST and LAST, both included (1 is the first digit after the point)")
      ->expected(2)
      ->type_name("FIRST LAST");
  d->add_option("--every", o.every, "X digits every Y digits, from the first digit on")->expected(2)->type_name("X Y");
  d->add_option("--out", o.out, "Write the extract to FILE (default: the console)");
  d->add_option("--line", o.line, "Digits per line, 0 for none (default 100)");
  d->add_flag("--counter,!--no-counter", o.counter, "Write the position at the end of each line (default: on)");
  d->add_option("--blank-every", o.blankEvery, "An empty line every N lines, 0 for none (default 10)");
  d->add_option("--spaces", o.spaces, "A space after every 5th, 10th, 50th, 100th digit: a list such as 10,50 (the default) or none");
  // Parsing only stores the action here and does not run it. The callback holds line by reference,
  // so line must outlive the parsing.
  d->callback([&line] { line.action = [] { return DecompressCommand(o); }; });
}

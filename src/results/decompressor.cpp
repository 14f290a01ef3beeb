#include "results/decompressor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/answer_reader.h"
#include "disk/disk_file.h"
#include "runtime/design_limits.h"
#include "runtime/exit_status.h"

namespace {

const char* const Stars = "*******************************************************\n";
const char* const Equals = "===========================\n";
const char* const Pluses = "++++++++++++++++++++++++++++++++++++++++++++++++++\n\n";

// The console half of the dialogue. Every answer is checked: a word that is
// not a number, or the end of the input, ends the dialogue with a message
// instead of running on with a value never given.
struct Dialogue {
  FILE* in;
  FILE* console;

  void Say(const char* text) {
    std::fputs(text, console);
    std::fflush(console);
  }
  bool Refuse(const char* message) {
    Say(message);
    return false;
  }
  bool Missing() {
    return Refuse(std::feof(in) ? "\nERROR, the input ended before the answer was given\n"
                                : "\nERROR, a number was expected\n");
  }
  bool Integer(const char* prompt, long& value) {
    Say(prompt);
    std::string word;
    return (ReadAnswerWord(in, word) && ParseWholeNumber(word, value)) || Missing();
  }
  bool Integer32(const char* prompt, int32_t& value) {
    long v;
    if (!Integer(prompt, v)) return false;
    if (v < INT32_MIN || v > INT32_MAX) return Refuse("\nERROR, the number is out of range\n");
    value = int32_t(v);
    return true;
  }
  // A choice from lowest to highest: any other number is refused and asked
  // again, as in the main menu.
  bool Choice(const char* prompt, int32_t lowest, int32_t highest, int32_t& value) {
    for (;;) {
      long v;
      if (!Integer(prompt, v)) return false;
      if (v >= lowest && v <= highest) {
        value = int32_t(v);
        return true;
      }
      std::fprintf(console, "Error, the choice should be from %ld to %ld\n", long(lowest), long(highest));
    }
  }
  bool Real(const char* prompt, double& value) {
    Say(prompt);
    std::string word;
    return (ReadAnswerWord(in, word) && ParseDecimalNumber(word, value)) || Missing();
  }
  // One word of at most 99 characters; a longer one is refused rather than
  // cut, which would create a file of another name.
  bool FileName(const char* prompt, char (&name)[100]) {
    Say(prompt);
    std::string word;
    if (!ReadAnswerWord(in, word)) return Missing();
    if (word.size() > 99) return Refuse("\nERROR, the file name is longer than 99 characters\n");
    std::snprintf(name, sizeof name, "%s", word.c_str());
    return true;
  }
};

bool ReadDigitCount(const char* baseName, FILE* console, double& total) {
  char name[64];
  std::snprintf(name, sizeof name, "%s-info", baseName);
  FILE* info = std::fopen(name, "r");
  if (info == nullptr) {
    std::fprintf(console, "ERROR, no compressed result: file %s cannot be opened\n", name);
    return false;
  }
  // No computation stores more digits than the dialogue accepts; a larger
  // count would also overflow the element count of the data files.
  bool ok = std::fscanf(info, "%lf", &total) == 1 && std::isfinite(total) && total > 0 && total <= MaxDigitCount;
  std::fclose(info);
  if (!ok) std::fprintf(console, "ERROR, file %s does not hold a digit count\n", name);
  return ok;
}

// Whether name is, under any spelling, the companion file or one of the data
// files of x: opening it for writing would empty the files being read, and
// the extract would come out as zeros.
bool IsCompressedFile(const char* name, const DiskInt& x, int64_t stored) {
  struct stat target;
  if (stat(name, &target) != 0) return false;
  auto same = [&](const char* file) {
    struct stat info;
    return stat(file, &info) == 0 && info.st_dev == target.st_dev && info.st_ino == target.st_ino;
  };
  char file[DiskFileNameSize + 8];
  for (const char* companion : {"info", "sums"}) {
    std::snprintf(file, sizeof file, "%s-%s", x._Name, companion);
    if (same(file)) return true;
  }
  for (int64_t k = 0; k <= stored / DiskFileLimbs; k++) {
    MakeDiskFileName(x, int32_t(k), file);
    if (same(file)) return true;
  }
  return false;
}

// The checksums of the data, when the result has them: result.checked is
// set then. A result written without them is read unchecked, with a note;
// checksums that are damaged, or that describe other data, are refused.
bool ReadChecksums(const char* baseName, FILE* console, CompressedResult& result) {
  BlockSums& sums = result.sums;
  std::string why;
  switch (ReadBlockSums(baseName, sums, why)) {
    case BlockSumsState::Absent:
      std::fprintf(console, "Note: there is no file %s-sums: the digits are not checked against checksums\n",
                   baseName);
      return true;
    case BlockSumsState::Damaged:
      std::fprintf(console, "ERROR, the compressed result is damaged: %s\n", why.c_str());
      return false;
    case BlockSumsState::Read: break;
  }
  if (sums.digits != result.total) {
    std::fprintf(console,
                 "ERROR, the compressed result is damaged: file %s-info gives %.0lf digits, file %s-sums %.0lf\n",
                 baseName, result.total, baseName, sums.digits);
    return false;
  }
  if (sums.blockElements != DecompressPieceElements || double(sums.elements) * 18 < result.total) {
    std::fprintf(console, "ERROR, the compressed result is damaged: file %s-sums does not describe its data\n",
                 baseName);
    return false;
  }
  if (result.stored < sums.elements) {
    std::fprintf(console, "ERROR, the data files of %s hold %lld elements, fewer than the %lld written\n", baseName,
                 (long long)result.stored, (long long)sums.elements);
    return false;
  }
  result.checked = true;
  return true;
}

void ReportDamagedBlock(const DiskInt& x, int64_t block, FILE* console) {
  const int64_t from = block * DecompressPieceElements;
  char file[DiskFileNameSize];
  MakeDiskFileName(x, int32_t(from / DiskFileLimbs), file);
  std::fprintf(console,
               "\nERROR, the data file %s is damaged: block %lld (elements %lld to %lld) does not match its "
               "checksum in %s-sums\n",
               file, (long long)block, (long long)from, (long long)(from + DecompressPieceElements - 1), x._Name);
}

}  // namespace

bool OpenCompressedResult(const char* baseName, FILE* console, CompressedResult& result) {
  double& total = result.total;
  if (!ReadDigitCount(baseName, console, total)) return false;
  DiskInt& x = result.x;
  InitDiskInt(x, baseName, int32_t(std::floor(total / 12 + 1)));
  // 18 digits per element: the data must cover the count its companion gives.
  const int64_t stored = result.stored = StoredDiskIntLimbs(x);
  if (double(stored) * 18 < total) {
    char first[DiskFileNameSize];
    MakeDiskFileName(x, 0, first);
    if (stored == 0)
      std::fprintf(console, "ERROR, no compressed result: data file %s cannot be read\n", first);
    else
      std::fprintf(console, "ERROR, the data files of %s hold %.0lf digits, fewer than %.0lf\n", baseName,
                   double(stored) * 18, total);
    return false;
  }
  return ReadChecksums(baseName, console, result);
}

bool IsCompressedFile(const char* name, const CompressedResult& result) {
  return IsCompressedFile(name, result.x, result.stored);
}

bool ExtractIsValid(const CompressedResult& result, const ExtractRequest& r) {
  return std::isfinite(r.start) && std::isfinite(r.end) && r.end <= result.total && r.end > r.start && r.start >= 0;
}

int WriteExtract(const CompressedResult& result, const ExtractRequest& r, FILE* out, FILE* console) {
  const DiskInt& x = result.x;
  const char* baseName = x._Name;
  const double total = result.total;
  const ExtractLayout& l = r.layout;
  bool intact = true;
  int64_t damagedBlock = -1;
  // One reader for every extract: a block that several of them share is
  // read and checked once.
  CompressedBlockReader reader(x, result.checked ? &result.sums : nullptr);
  auto extract = [&](double from, double to) {
    intact = intact && ExtractDigits(reader, out, from, to, l.lineLength, l.counter, l.emptyLineEvery, l.space5,
                                     l.space10, l.space50, l.space100, &damagedBlock);
  };
  if (r.x != 0) {
    std::fprintf(out, "%s digits : %.0lf digits every %.0lf digits\n", baseName, r.x, r.y);
    for (double p = 0; p < total && intact; p += r.y) extract(p, p + r.x < total ? p + r.x : total);
  } else if (r.start != 0) {
    std::fprintf(out, "%s digits between digit %.0lf and digit %.0lf\n", baseName, r.start + 1, r.end);
    extract(r.start, r.end);
  } else {
    std::fprintf(out, "%s with %.0lf digits : \n", baseName, r.end);
    std::fprintf(out, "%s = %ld.\n", baseName, IntegralPartOfBase(baseName));
    extract(0, r.end);
  }
  if (!intact && damagedBlock >= 0) {
    std::fflush(out);
    ReportDamagedBlock(x, damagedBlock, console);
    return RefusedStatus;
  }
  if (!intact) {
    std::fflush(out);
    std::fprintf(console, "\nERROR, the data files of %s are damaged: they hold a value that is not 9 digits\n",
                 baseName);
    return RefusedStatus;
  }
  return std::ferror(out) ? RefusedStatus : 0;
}

namespace {
int Run(const char* baseName, FILE* in, FILE* console) {
  Dialogue ask{in, console};
  CompressedResult compressed;
  if (!OpenCompressedResult(baseName, console, compressed)) return RefusedStatus;
  const double total = compressed.total;

  std::fprintf(console, "%s\nDecompressing %s file\n\n", Stars, baseName);
  std::fprintf(console, "%s|      OUTPUT FILE        |\n%s\n", Equals, Equals);
  // Every answer is checked before the output file is made: a refused one
  // leaves an existing file of that name as it was.
  int32_t choice;
  if (!ask.Choice("Output [0=standard output, 1=file] : ", 0, 1, choice)) return RefusedStatus;
  char name[100] = "";
  if (choice != 0) {
    if (!ask.FileName("Enter file name : ", name)) return RefusedStatus;
    if (IsCompressedFile(name, compressed)) {
      std::fprintf(console, "\nERROR, file %s holds the compressed result being read\n", name);
      return RefusedStatus;
    }
  }

  std::fprintf(console, "%s|       DIGITS RANGE      |\n%s\n", Equals, Equals);
  std::fprintf(console, "The file contains %.0lf decimal digits.\n", total);
  ExtractRequest r;
  double &start = r.start, &end = r.end, &xDigits = r.x, &yDigits = r.y;
  end = total;
  if (!ask.Choice("All digits [0], range specification [1], x digits every y digits [2] ? : ", 0, 2, choice))
    return RefusedStatus;
  if (choice == 1) {
    if (!ask.Real("Enter start index of digit : ", start)) return RefusedStatus;
    if (!ask.Real("Enter end index of digit : ", end)) return RefusedStatus;
  } else if (choice == 2) {
    if (!ask.Real("Enter x : ", xDigits)) return RefusedStatus;
    if (!ask.Real("Enter y : ", yDigits)) return RefusedStatus;
    // The extracts start at 0, y, 2y, ...: y must move them on.
    if (!(yDigits > 0) || !std::isfinite(yDigits)) {
      ask.Say("ERROR, y must be above 0\n");
      return RefusedStatus;
    }
    // Below one digit the extracts would hardly move on (not at all once
    // p + y rounds to p): the run would never end.
    if (yDigits < 1) {
      ask.Say("ERROR, y must be at least 1\n");
      return RefusedStatus;
    }
    start = 0;
    end = xDigits;
  }
  // Positions and counts are whole digits: a fraction is rounded down, as
  // the digit count of a computation is, so that the header names exactly
  // the digits written.
  start = std::floor(start);
  end = std::floor(end);
  xDigits = std::floor(xDigits);
  yDigits = std::floor(yDigits);
  if (!ExtractIsValid(compressed, r)) {
    ask.Say("ERROR, invalid parameters\n");
    return RefusedStatus;
  }

  ExtractLayout& layout = r.layout;
  int32_t &lineLength = layout.lineLength, &counter = layout.counter, &emptyLineEvery = layout.emptyLineEvery;
  int32_t &space5 = layout.space5, &space10 = layout.space10, &space50 = layout.space50, &space100 = layout.space100;
  std::fprintf(console, "%s|      OUTPUT FORMAT      |\n%s\n", Equals, Equals);
  if (!ask.Choice("Enter output format [0=Default, 1=Custom] : ", 0, 1, choice)) return RefusedStatus;
  if (choice == 1) {
    if (!ask.Integer32("New line every x digits (x=0 if not): x=", lineLength)) return RefusedStatus;
    if (lineLength != 0) {
      int32_t lines;
      if (!ask.Choice("Decimal counter every line [0=No, 1=Yes] : ", 0, 1, counter)) return RefusedStatus;
      if (!ask.Integer32("Empty line every x lines (x=0 if not): x=", lines)) return RefusedStatus;
      int64_t every = int64_t(lines) * lineLength;
      if (every < INT32_MIN || every > INT32_MAX) {
        ask.Say("\nERROR, the number is out of range\n");
        return RefusedStatus;
      }
      emptyLineEvery = int32_t(every);
    }
    if (!ask.Choice("Space every 5 digits [0=No, 1=Yes] : ", 0, 1, space5)) return RefusedStatus;
    if (!ask.Choice("Space every 10 digits [0=No, 1=Yes] : ", 0, 1, space10)) return RefusedStatus;
    if (lineLength > 50 && !ask.Choice("Space every 50 digits [0=No, 1=Yes] : ", 0, 1, space50)) return RefusedStatus;
    if (lineLength > 100 && !ask.Choice("Space every 100 digits [0=No, 1=Yes] : ", 0, 1, space100))
      return RefusedStatus;
  }

  FILE* out = console;
  if (name[0] != 0) {
    out = std::fopen(name, "w");
    if (out == nullptr) {
      std::fprintf(console, "\nERROR, file %s cannot be created\nFile %s: %s\n", name, name, std::strerror(errno));
      return RefusedStatus;
    }
  }
  // From here on every return closes the output file.
  auto finish = [&](int status) {
    if (out != console) {
      if (std::fclose(out) != 0 && status == 0) {
        std::fprintf(console, "ERROR, the output file cannot be written\nFile %s: %s\n", name, std::strerror(errno));
        status = RefusedStatus;
      }
    } else {
      std::fflush(out);
    }
    return status;
  };
  ask.Say("\n");
  ask.Say(Pluses);

  return finish(WriteExtract(compressed, r, out, console));
}
}  // namespace

int DecompressResult(const char* baseName) { return DecompressResult(baseName, stdin, stdout); }

long IntegralPartOfBase(const char* baseName) {
  struct Known {
    const char* base;
    long integral;
  };
  static constexpr Known known[] = {{"Pi", 3}, {"E", 2}, {"Ln2", 0}, {"Catalan", 0}};
  for (const Known& k : known)
    if (std::strcmp(baseName, k.base) == 0) return k.integral;
  // SqrtN: the root's integral part, the largest r with r^2 <= N.
  if (std::strncmp(baseName, "Sqrt", 4) == 0 && std::isdigit(static_cast<unsigned char>(baseName[4]))) {
    const long n = std::atol(baseName + 4);
    long r = long(std::sqrt(double(n)));
    while (r * r > n) r--;
    while ((r + 1) * (r + 1) <= n) r++;
    return r;
  }
  return 1;  // Sqrt2, Phi, Zeta3
}

int DecompressResult(const char* baseName, FILE* input, FILE* console) { return Run(baseName, input, console); }

CompressedBlockReader::CompressedBlockReader(const DiskInt& x, const BlockSums* sums)
    : x_(x), sums_(sums), stored_(StoredDiskIntLimbs(x)), data_(size_t(DecompressPieceElements)) {}

const double* CompressedBlockReader::Block(int64_t block) {
  if (block == held_) return heldIntact_ ? data_.data() : nullptr;
  const int64_t from = block * DecompressPieceElements;
  const int64_t present = std::clamp<int64_t>(stored_ - from, 0, DecompressPieceElements);
  ReadDiskInt(x_, data_.data(), int32_t(present), int32_t(from));
  std::fill(data_.begin() + present, data_.end(), 0.0);
  held_ = block;
  heldIntact_ = sums_ == nullptr || block * sums_->blockElements >= sums_->elements ||
                VerifyCompressedBlock(*sums_, block, data_.data(), std::min(present, BlockSumLength(*sums_, block)));
  return heldIntact_ ? data_.data() : nullptr;
}

bool ExtractDigits(const DiskInt& x, FILE* out, double start, double end, int32_t lineLength, int32_t counter,
                   int32_t emptyLineEvery, int32_t space5, int32_t space10, int32_t space50,
                   int32_t space100, const BlockSums* sums, int64_t* damagedBlock) {
  CompressedBlockReader reader(x, sums);
  return ExtractDigits(reader, out, start, end, lineLength, counter, emptyLineEvery, space5, space10, space50, space100,
                       damagedBlock);
}

bool ExtractDigits(CompressedBlockReader& reader, FILE* out, double start, double end, int32_t lineLength,
                   int32_t counter, int32_t emptyLineEvery, int32_t space5, int32_t space10, int32_t space50,
                   int32_t space100, int64_t* damagedBlock) {
  // Positions count from 1 after the point; digits lo .. hi are written.
  const int64_t lo = int64_t(std::floor(start)) + 1, hi = int64_t(std::floor(end));
  const int64_t first = int64_t(std::floor(start / 18)), last = int64_t(std::floor(end / 18));
  // An end on a multiple of 18 names an element that holds only later
  // digits, and may lie past the stored data: what is not there reads as 0.
  static const uint32_t Powers[9] = {100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
  int64_t position = 18 * first;
  // Whole blocks of the checksums are read, so that each can be checked.
  for (int64_t block = first / DecompressPieceElements; block * DecompressPieceElements <= last && position < hi;
       block++) {
    const int64_t from = block * DecompressPieceElements;
    const double* piece = reader.Block(block);
    if (piece == nullptr) {
      if (damagedBlock != nullptr) *damagedBlock = block;
      std::putc('\n', out);
      return false;
    }
    const int64_t count = std::min<int64_t>(last - from + 1, DecompressPieceElements);
    for (int64_t e = std::max<int64_t>(first - from, 0); e < count && position < hi; e++) {
      uint32_t packed[2];  // the low half of an element comes first
      std::memcpy(packed, &piece[e], sizeof packed);
      for (uint32_t value : packed) {
        // A packing of nine digits is below 10^9: anything else would print
        // as characters that are not digits.
        if (value >= 1000000000u) {
          std::putc('\n', out);
          return false;
        }
        for (uint32_t power : Powers) {
          uint32_t digit = value / power;
          value -= digit * power;
          ++position;
          if (position < lo || position > hi) continue;
          std::putc('0' + int(digit), out);
          if (position % 5 == 0) {
            if (space5) std::putc(' ', out);
            if (position % 10 == 0) {
              if (space10) std::putc(' ', out);
              if (position % 50 == 0) {
                if (space50) std::putc(' ', out);
                if (position % 100 == 0 && space100) std::putc(' ', out);
              }
            }
          }
          if (lineLength > 0 && position % lineLength == 0) {
            if (counter) std::fprintf(out, " : %.0lf", double(position));
            std::putc('\n', out);
            if (emptyLineEvery != 0 && position % emptyLineEvery == 0) std::putc('\n', out);
          }
        }
      }
    }
  }
  std::putc('\n', out);
  return true;
}

#include "results/decompressor.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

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
    return std::fscanf(in, "%ld", &value) == 1 || Missing();
  }
  bool Integer32(const char* prompt, int32_t& value) {
    long v;
    if (!Integer(prompt, v)) return false;
    if (v < INT32_MIN || v > INT32_MAX) return Refuse("\nERROR, the number is out of range\n");
    value = int32_t(v);
    return true;
  }
  bool Real(const char* prompt, double& value) {
    Say(prompt);
    return std::fscanf(in, "%lf", &value) == 1 || Missing();
  }
  // One word of at most 99 characters; a longer one is refused rather than
  // cut, which would create a file of another name.
  bool FileName(const char* prompt, char (&name)[100]) {
    Say(prompt);
    if (std::fscanf(in, "%99s", name) != 1) return Missing();
    int next = std::fgetc(in);
    if (next != EOF && !std::isspace(next)) return Refuse("\nERROR, the file name is longer than 99 characters\n");
    if (next != EOF) std::ungetc(next, in);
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
  std::snprintf(file, sizeof file, "%s-info", x._Name);
  if (same(file)) return true;
  for (int64_t k = 0; k <= stored / DiskFileLimbs; k++) {
    MakeDiskFileName(x, int32_t(k), file);
    if (same(file)) return true;
  }
  return false;
}

int Run(const char* baseName, FILE* in, FILE* console) {
  Dialogue ask{in, console};
  double total = 0;
  if (!ReadDigitCount(baseName, console, total)) return RefusedStatus;
  DiskInt x;
  InitDiskInt(x, baseName, int32_t(std::floor(total / 12 + 1)));
  // 18 digits per element: the data must cover the count its companion gives.
  int64_t stored = StoredDiskIntLimbs(x);
  if (double(stored) * 18 < total) {
    char first[DiskFileNameSize];
    MakeDiskFileName(x, 0, first);
    if (stored == 0)
      std::fprintf(console, "ERROR, no compressed result: data file %s cannot be read\n", first);
    else
      std::fprintf(console, "ERROR, the data files of %s hold %.0lf digits, fewer than %.0lf\n", baseName,
                   double(stored) * 18, total);
    return RefusedStatus;
  }

  std::fprintf(console, "%s\nDecompressing %s file\n\n", Stars, baseName);
  std::fprintf(console, "%s|      OUTPUT FILE        |\n%s\n", Equals, Equals);
  long choice;
  if (!ask.Integer("Output [0=standard output, 1=file] : ", choice)) return RefusedStatus;
  FILE* out = console;
  if (choice != 0) {
    char name[100];
    if (!ask.FileName("Enter file name : ", name)) return RefusedStatus;
    if (IsCompressedFile(name, x, stored)) {
      std::fprintf(console, "\nERROR, file %s holds the compressed result being read\n", name);
      return RefusedStatus;
    }
    out = std::fopen(name, "w");
    if (out == nullptr) {
      std::fprintf(console, "\nERROR, file %s cannot be created\n", name);
      return RefusedStatus;
    }
  }
  // From here on every return closes the output file.
  auto finish = [&](int status) {
    if (out != console) {
      if (std::fclose(out) != 0 && status == 0) {
        std::fprintf(console, "ERROR, the output file cannot be written\n");
        status = RefusedStatus;
      }
    } else {
      std::fflush(out);
    }
    return status;
  };

  std::fprintf(console, "%s|       DIGITS RANGE      |\n%s\n", Equals, Equals);
  std::fprintf(console, "The file contains %.0lf decimal digits.\n", total);
  double start = 0, end = total, xDigits = 0, yDigits = 0;
  if (!ask.Integer("All digits [0], range specification [1], x digits every y digits [2] ? : ", choice))
    return finish(RefusedStatus);
  if (choice == 1) {
    if (!ask.Real("Enter start index of digit : ", start)) return finish(RefusedStatus);
    if (!ask.Real("Enter end index of digit : ", end)) return finish(RefusedStatus);
  } else if (choice != 0) {
    if (!ask.Real("Enter x : ", xDigits)) return finish(RefusedStatus);
    if (!ask.Real("Enter y : ", yDigits)) return finish(RefusedStatus);
    // The extracts start at 0, y, 2y, ...: y must move them on.
    if (!(yDigits > 0) || !std::isfinite(yDigits)) {
      ask.Say("ERROR, y must be above 0\n");
      return finish(RefusedStatus);
    }
    // Below one digit the extracts would hardly move on (not at all once
    // p + y rounds to p): the run would never end.
    if (yDigits < 1) {
      ask.Say("ERROR, y must be at least 1\n");
      return finish(RefusedStatus);
    }
    start = 0;
    end = xDigits;
  }
  if (!std::isfinite(start) || !std::isfinite(end) || end > total || end <= start || start < 0) {
    ask.Say("ERROR, invalid parameters\n");
    return finish(RefusedStatus);
  }

  int32_t lineLength = 100, counter = 1, emptyLineEvery = 1000;
  int32_t space5 = 0, space10 = 1, space50 = 1, space100 = 0;
  std::fprintf(console, "%s|      OUTPUT FORMAT      |\n%s\n", Equals, Equals);
  if (!ask.Integer("Enter output format [0=Default, 1=Custom] : ", choice)) return finish(RefusedStatus);
  if (choice == 1) {
    if (!ask.Integer32("New line every x digits (x=0 if not): x=", lineLength)) return finish(RefusedStatus);
    if (lineLength != 0) {
      int32_t lines;
      if (!ask.Integer32("Decimal counter every line [0=No, 1=Yes] : ", counter)) return finish(RefusedStatus);
      if (!ask.Integer32("Empty line every x lines (x=0 if not): x=", lines)) return finish(RefusedStatus);
      int64_t every = int64_t(lines) * lineLength;
      if (every < INT32_MIN || every > INT32_MAX) {
        ask.Say("\nERROR, the number is out of range\n");
        return finish(RefusedStatus);
      }
      emptyLineEvery = int32_t(every);
    }
    if (!ask.Integer32("Space every 5 digits [0=No, 1=Yes] : ", space5)) return finish(RefusedStatus);
    if (!ask.Integer32("Space every 10 digits [0=No, 1=Yes] : ", space10)) return finish(RefusedStatus);
    if (lineLength > 50 && !ask.Integer32("Space every 50 digits [0=No, 1=Yes] : ", space50))
      return finish(RefusedStatus);
    if (lineLength > 100 && !ask.Integer32("Space every 100 digits [0=No, 1=Yes] : ", space100))
      return finish(RefusedStatus);
  }
  ask.Say("\n");
  ask.Say(Pluses);

  bool intact = true;
  auto extract = [&](double from, double to) {
    intact = intact && ExtractDigits(x, out, from, to, lineLength, counter, emptyLineEvery, space5, space10, space50,
                                     space100);
  };
  if (xDigits != 0) {
    std::fprintf(out, "%s digits : %.0lf digits every %.0lf digits\n", baseName, xDigits, yDigits);
    for (double p = 0; p < total && intact; p += yDigits) extract(p, p + xDigits < total ? p + xDigits : total);
  } else if (start != 0) {
    std::fprintf(out, "%s digits between digit %.0lf and digit %.0lf\n", baseName, start + 1, end);
    extract(start, end);
  } else {
    std::fprintf(out, "%s with %.0lf digits : \n", baseName, end);
    std::fprintf(out, "%s = %s", baseName, std::strcmp(baseName, "Pi") == 0 ? "3.\n" : "1.\n");
    extract(0, end);
  }
  if (!intact) {
    std::fflush(out);
    std::fprintf(console, "\nERROR, the data files of %s are damaged: they hold a value that is not 9 digits\n",
                 baseName);
    return finish(RefusedStatus);
  }
  return finish(std::ferror(out) ? RefusedStatus : 0);
}

}  // namespace

int DecompressResult(const char* baseName) { return DecompressResult(baseName, stdin, stdout); }

int DecompressResult(const char* baseName, FILE* input, FILE* console) { return Run(baseName, input, console); }

bool ExtractDigits(const DiskInt& x, FILE* out, double start, double end, int32_t lineLength, int32_t counter,
                   int32_t emptyLineEvery, int32_t space5, int32_t space10, int32_t space50,
                   int32_t space100) {
  // Positions count from 1 after the point; digits lo .. hi are written.
  const int64_t lo = int64_t(std::floor(start)) + 1, hi = int64_t(std::floor(end));
  const int64_t first = int64_t(std::floor(start / 18)), last = int64_t(std::floor(end / 18));
  // An end on a multiple of 18 names an element that holds only later
  // digits, and may lie past the stored data: what is not there reads as 0.
  const int64_t stored = StoredDiskIntLimbs(x);
  static const uint32_t Powers[9] = {100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
  double piece[DecompressPieceElements];
  int64_t position = 18 * first;
  for (int64_t at = first; at <= last && position < hi; at += DecompressPieceElements) {
    int64_t count = last - at + 1 < DecompressPieceElements ? last - at + 1 : DecompressPieceElements;
    int64_t present = stored - at < 0 ? 0 : (stored - at < count ? stored - at : count);
    ReadDiskInt(x, piece, int32_t(present), int32_t(at));
    for (int64_t j = present; j < count; j++) piece[j] = 0.0;
    for (int64_t e = 0; e < count && position < hi; e++) {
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

#include "control/resume_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"
#include "constants/pi_advanced_disk.h"
#include "constants/pi_basic_disk.h"
#include "control/run_driver.h"
#include "control/run_parameters.h"
#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "disk/disk_residue.h"
#include "results/block_sums.h"

const char* const ResumeFileName = "ParamTorvex";
const char* const StaleResumeFileName = "ParamTorvex.stale";
const char* const ResumeSumsFileName = "ParamTorvex.sums";

namespace {

constexpr int ResumeLines = 15;
// Wide enough for every value this system writes (the longest is a time in
// seconds with six decimals); anything longer was not written by it.
constexpr int LineWidth = 40;

struct ResumeContent {
  int32_t constantChoice = 0;
  double digitCount = 0;
  int32_t memoryMode = 0;
  int32_t fftSize = 0;
  int32_t compressedOutput = 0;
  char resultFileName[32] = "";
  char baseName[32] = "";
  double previousSeconds = 0;
  int32_t stage = 0;
  int32_t first[3] = {0, 0, 0};   // _N, _Offset, _FileStart of "PP"
  int32_t second[3] = {0, 0, 0};  // the same of "QQ"
  // The text of each line as read, from 1. Plain characters: a refusal ends
  // the process from inside the reader, past this record's destructor.
  char lines[ResumeLines + 1][LineWidth + 2] = {};
  bool constant = false;  // line 1 names a series constant, not a series of pi
  ConstantChoice choice;  // which one
};

ResumeContent Checked;

[[noreturn]] void RefuseBecause(const char* reason) {
  std::printf("The resume file \"%s\" cannot be used: %s.\n", ResumeFileName, reason);
  std::printf("Nothing was computed. Delete \"%s\" to start a new computation.\n", ResumeFileName);
  std::fflush(stdout);
  std::exit(RefusedStatus);
}

[[noreturn]] __attribute__((format(printf, 2, 3))) void Refuse(int line, const char* format, ...) {
  char reason[160], text[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  std::snprintf(text, sizeof text, "line %d %s", line, reason);
  RefuseBecause(text);
}

// Reads one line of at most LineWidth characters into text (without its end).
// Character by character: a zero byte would end a line read as a string
// early, and the rest would pass for the next line.
void ReadLine(FILE* f, int line, char* text) {
  char buffer[LineWidth + 2];
  size_t length = 0;
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n') {
    if (length == LineWidth + 1) Refuse(line, "is longer than %d characters", LineWidth);
    buffer[length++] = char(c);
  }
  if (c == EOF && length == 0) Refuse(line, "is missing");
  if (length > 0 && buffer[length - 1] == '\r') length--;
  if (length > LineWidth) Refuse(line, "is longer than %d characters", LineWidth);
  if (std::memchr(buffer, 0, length) != nullptr) Refuse(line, "holds a zero byte");
  buffer[length] = 0;
  std::memcpy(text, buffer, length + 1);
}

int64_t ParseInteger(const char* text, int line) {
  if (text[0] == 0) Refuse(line, "is empty");
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (*end != 0 || errno != 0 || text[0] == ' ' || text[0] == '+' || text[0] == '\t')
    Refuse(line, "is not an integer (\"%s\")", text);
  return v;
}

double ParseReal(const char* text, int line) {
  if (text[0] == 0) Refuse(line, "is empty");
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (*end != 0 || errno != 0 || !std::isfinite(v) || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
    Refuse(line, "is not a decimal number (\"%s\")", text);
  return v;
}

int32_t IntegerIn(const char* text, int line, int64_t low, int64_t high) {
  int64_t v = ParseInteger(text, line);
  if (v < low || v > high) Refuse(line, "holds %lld, outside %lld to %lld", (long long)v, (long long)low, (long long)high);
  return int32_t(v);
}

// Largest FFT size the dialogue offers for a digit count, in elements.
int64_t LargestFftSize(double digitCount) {
  int64_t k = 1;
  if (digitCount > 12288)
    while (double(k) * 12 * 1024 < digitCount) k *= 2;
  return k * 1024;
}

// The highest stage code a computation of these parameters can save: the
// number of its series steps less one.
int32_t HighestStage(const ResumeContent& c) {
  // The layouts the drivers compute: the advanced mode's steps are 2^j basic steps long.
  if (c.memoryMode == 1) return ComputeBasicDiskLayout(c.fftSize, c.digitCount, c.constantChoice).steps - 1;
  return ComputeAdvancedDiskLayout(c.fftSize, c.digitCount, c.constantChoice).steps - 1;
}

SeriesDiskLayout ConstantLayout(const ResumeContent& c) {
  return LayoutOfStageOnDisk(c.choice, c.fftSize, c.digitCount, c.stage);
}

// Every file that holds a limb of the number must reach its last limb there.
void CheckRecordFiles(const char* name, int32_t n, int32_t start, int firstLine) {
  if (n == 0) return;
  DiskInt x;
  InitDiskInt(x, name, 0);
  const int64_t first = start, last = int64_t(start) + n - 1;
  for (int64_t k = first / DiskFileLimbs; k <= last / DiskFileLimbs; k++) {
    char file[40];
    MakeDiskFileName(x, int32_t(k), file);
    const int64_t endInFile = std::min<int64_t>(last + 1 - k * DiskFileLimbs, DiskFileLimbs);
    struct stat info {};
    if (stat(file, &info) != 0 || !S_ISREG(info.st_mode))
      Refuse(firstLine, "gives %s %ld limbs, but its file %s is missing", name, long(n), file);
    if (int64_t(info.st_size) < 8 * endInFile)
      Refuse(firstLine, "gives %s %ld limbs, but its file %s holds only %lld bytes", name, long(n), file,
             (long long)info.st_size);
  }
}

// A carried record of a series constant: the series' T and Q cut to the
// precision of the result, whole numbers times a power of the base that
// grows with the limbs dropped.
void CheckConstantRecord(const char* name, const int32_t* fields, int firstLine, const ResumeContent& c) {
  const SeriesDiskLayout layout = ConstantLayout(c);
  const int32_t n = fields[0], offset = fields[1], start = fields[2];
  const int64_t most = int64_t(layout.limbs) + 3;
  if (n < 1 || n > most)
    Refuse(firstLine, "gives %s %ld limbs, outside 1 to %lld for %.0lf digits", name, long(n), (long long)most,
           c.digitCount);
  if (offset < 0 || offset > layout.exactLimbs)
    Refuse(firstLine + 1, "gives %s the offset %ld, outside 0 to %lld", name, long(offset),
           (long long)layout.exactLimbs);
  if (start < 0 || start > most)
    Refuse(firstLine + 2, "gives %s the file start %ld, outside 0 to %lld", name, long(start), (long long)most);
  CheckRecordFiles(name, n, start, firstLine);
}

// Checks one carried record against the digit count and the files on disk.
void CheckRecord(const char* name, const int32_t* fields, int firstLine, const ResumeContent& c, int32_t bigSizeAlloc,
                 int64_t seriesLimbs) {
  const int32_t n = fields[0], offset = fields[1], start = fields[2];
  const bool consumed = c.stage == StageDivisionDone && std::strcmp(name, "PP") == 0;
  if (n < (consumed ? 0 : 1) || n > bigSizeAlloc + 3)
    Refuse(firstLine, "gives %s %ld limbs, outside %d to %ld for %.0lf digits", name, long(n), consumed ? 0 : 1,
           long(bigSizeAlloc + 3), c.digitCount);
  const bool integral = c.stage >= StageSeriesDone;
  const int64_t limit = 4 * int64_t(bigSizeAlloc) + seriesLimbs + 100;
  if ((integral && (offset < 0 || int64_t(offset) + n > seriesLimbs)) || (!integral && (offset > 0 || -int64_t(offset) > limit)))
    Refuse(firstLine + 1, "gives %s the offset %ld, which does not fit stage %ld", name, long(offset), long(c.stage));
  if (start < 0 || start > bigSizeAlloc + 3)
    Refuse(firstLine + 2, "gives %s the file start %ld, outside 0 to %ld", name, long(start), long(bigSizeAlloc + 3));
  CheckRecordFiles(name, n, start, firstLine);
}

// Reads lines from..to (1-based) into c, checking each value.
void ParseLines(FILE* f, int from, int to, ResumeContent& c) {
  char text[LineWidth + 2];
  for (int line = from; line <= to; line++) {
    ReadLine(f, line, text);
    std::snprintf(c.lines[line], sizeof c.lines[line], "%s", text);
    switch (line) {
      case 1: {
        c.constantChoice = int32_t(std::clamp<int64_t>(ParseInteger(text, line), INT32_MIN, INT32_MAX));
        c.constant = ConstantOfResumeCode(c.constantChoice, c.choice);
        if (c.constantChoice != 0 && c.constantChoice != 1 && !c.constant)
          Refuse(line, "holds %s, neither a series of pi (0 or 1) nor a constant that resumes (4 e, 5 zeta3, 6 catalan, 7 ln2)",
                 text);
        break;
      }
      case 2:
        c.digitCount = ParseReal(text, line);
        if (c.digitCount != std::floor(c.digitCount) || c.digitCount < 10000 || c.digitCount > MaxDigitCount)
          Refuse(line, "holds the digit count %s, not a whole number from 10000 to %.0lf", text, MaxDigitCount);
        break;
      case 3:
        // The digit count of a constant within what its series can sum (line 1 named it).
        if (c.constant && c.digitCount > LargestDigitCountOf(c.choice, false))
          Refuse(2, "holds %.0lf digits, more than the %.0lf that the series of %s can sum", c.digitCount,
                 std::floor(LargestDigitCountOf(c.choice, false)), NamesOf(c.choice).name.c_str());
        c.memoryMode = IntegerIn(text, line, 1, 2);
        break;
      case 4: {
        const int64_t largest = LargestFftSize(c.digitCount);
        c.fftSize = IntegerIn(text, line, 1024, largest);
        if ((c.fftSize & (c.fftSize - 1)) != 0) Refuse(line, "holds the FFT size %s, not a power of two", text);
        break;
      }
      case 5: c.compressedOutput = IntegerIn(text, line, 0, 1); break;
      case 6: {
        // The result of the computation that line 1 names, in this folder.
        const std::string expected = c.constant ? NamesOf(c.choice).resultFile : "pi.txt";
        if (text != expected)
          Refuse(line, "names the result file \"%s\", not \"%s\"", text, expected.c_str());
        std::strcpy(c.resultFileName, text);
        break;
      }
      case 7: {
        const std::string expected = c.constant ? NamesOf(c.choice).baseName : "Pi";
        if (text != expected)
          Refuse(line, "names the compressed result \"%s\", not \"%s\"", text, expected.c_str());
        std::strcpy(c.baseName, text);
        break;
      }
      case 8:
        c.previousSeconds = ParseReal(text, line);
        if (c.previousSeconds < 0) Refuse(line, "holds a negative duration (%s)", text);
        break;
      case 9:
        c.stage = c.constant ? IntegerIn(text, line, StageSeriesDone, HighestStageOnDisk(c.choice, c.fftSize, c.digitCount))
                             : IntegerIn(text, line, StageInvSqrtDone, HighestStage(c));
        break;
      case 10: case 11: case 12: c.first[line - 10] = IntegerIn(text, line, INT32_MIN, INT32_MAX); break;
      case 13: case 14: case 15: c.second[line - 13] = IntegerIn(text, line, INT32_MIN, INT32_MAX); break;
    }
  }
}

void CheckState(const ResumeContent& c) {
  if (c.constant) {
    CheckConstantRecord("PP", c.first, 10, c);
    CheckConstantRecord("QQ", c.second, 13, c);
    DiskInt sum;
    if (CarriedSumOnDisk(c.choice, c.fftSize, c.digitCount, c.stage, sum)) CheckRecordFiles("SS", sum._N, 0, 9);
    return;
  }
  const BasicDiskLayout layout = ComputeBasicDiskLayout(c.fftSize, c.digitCount, c.constantChoice);
  // Limbs of the whole series' Q, with room for the step margins.
  const int64_t seriesLimbs = int64_t(double(layout.terms) * layout.termSize / std::log(1e12) * 1.1) + 100;
  CheckRecord("PP", c.first, 10, c, layout.bigSizeAlloc, seriesLimbs);
  CheckRecord("QQ", c.second, 13, c, layout.bigSizeAlloc, seriesLimbs);
}

// The companion file ParamTorvex.sums: the digest of each of the 15 lines
// and the residue of each file's part of the two carried numbers, sealed by
// a digest line (results/block_sums.h):
//   Torvex resume sums 1
//   line H            15 lines: XXH64 of the text of line 1 .. 15
//   PP-00 R           per file of PP, then of QQ: the residue modulo 2^61 - 1
//   ...               of the limbs of the number in that file, on their own
//   sum H
const char* const SumsHeading = "Torvex resume sums 1\n";
const char* const NewResumeSumsFileName = "ParamTorvex.sums.new";  // renamed without ".new"

// "name-kk residue" for every file that holds limbs of x.
std::vector<std::string> FileResidueLines(const DiskInt& x) {
  std::vector<std::string> lines;
  if (x._N <= 0) return lines;
  const int64_t start = x._FileStart, end = int64_t(x._FileStart) + x._N;
  for (int64_t k = start / DiskFileLimbs; k * DiskFileLimbs < end; k++) {
    const int64_t lo = std::max<int64_t>(k * DiskFileLimbs, start) - start;
    const int64_t hi = std::min<int64_t>((k + 1) * DiskFileLimbs, end) - start;
    char file[DiskFileNameSize];
    MakeDiskFileName(x, int32_t(k), file);
    lines.push_back(std::string(file) + " " + HexDigest(ResidueOfDiskIntLimbs(x, int32_t(lo), int32_t(hi - lo))));
  }
  return lines;
}

DiskInt CarriedRecord(const char* name, const int32_t* fields) {
  DiskInt x;
  InitDiskInt(x, name, 0);
  x._N = fields[0];
  x._Offset = fields[1];
  x._FileStart = fields[2];
  return x;
}

// The numbers a saved state carries: PP and QQ, and for ln2 past its first
// series the sum of those done in SS.
std::vector<DiskInt> CarriedNumbers(int32_t code, int32_t fftSize, double digitCount, int32_t stage,
                                    const int32_t* first, const int32_t* second) {
  std::vector<DiskInt> numbers = {CarriedRecord("PP", first), CarriedRecord("QQ", second)};
  ConstantChoice constant;
  DiskInt sum;
  if (ConstantOfResumeCode(code, constant) && CarriedSumOnDisk(constant, fftSize, digitCount, stage, sum))
    numbers.push_back(sum);
  return numbers;
}

std::string LineDigest(const std::string& text) { return "line " + HexDigest(XXH64(text.data(), text.size(), 0)); }

// The companion must be whole, hold the digests of the lines as they are
// and the residues of the numbers' files as they are now.
void CheckCompanion(const ResumeContent& c) {
  std::string text, body, why;
  if (!ReadWholeFile(ResumeSumsFileName, 1 << 20, text))
    RefuseBecause("its checksum file \"ParamTorvex.sums\" is missing");
  if (!SplitDigestLine(text, body, why))
    RefuseBecause(("its checksum file \"ParamTorvex.sums\" " + why).c_str());
  std::vector<std::string> lines;
  SplitLines(body, lines);
  if (lines.empty() || lines[0] != SumsHeading)
    RefuseBecause("its checksum file \"ParamTorvex.sums\" does not start with its heading");
  for (int line = 1; line <= ResumeLines; line++)
    if (size_t(line) >= lines.size() || lines[size_t(line)] != LineDigest(c.lines[line]) + "\n")
      Refuse(line, "is not the value saved with the computation (its checksum in \"ParamTorvex.sums\" differs)");
  size_t at = ResumeLines + 1;
  for (const DiskInt& x : CarriedNumbers(c.constantChoice, c.fftSize, c.digitCount, c.stage, c.first, c.second)) {
    for (const std::string& part : FileResidueLines(x)) {
      const std::string file = part.substr(0, part.find(' '));
      if (at >= lines.size() || lines[at].compare(0, file.size() + 1, file + " ") != 0)
        RefuseBecause(("its checksum file \"ParamTorvex.sums\" has no checksum of the file " + file).c_str());
      if (lines[at] != part + "\n")
        RefuseBecause(("the file " + file +
                       " no longer holds the number saved with the computation (its checksum in \"ParamTorvex.sums\" "
                       "differs)")
                          .c_str());
      at++;
    }
  }
  if (at != lines.size()) RefuseBecause("its checksum file \"ParamTorvex.sums\" holds lines of other files");
}

void SkipLines(FILE* f, int count) {
  char text[LineWidth + 2];
  for (int line = 1; line <= count; line++) ReadLine(f, line, text);
}

// The name the new resume file is written under before it takes the place
// of the old one.
const char* const NewResumeFileName = "ParamTorvex.new";

// A rename is on the disk once the folder is (against a crash of the machine).
void SyncFolder() {
  int folder = open(".", O_RDONLY);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}

// The disk layer calls this before every change of a file while a resumed
// run has not yet changed its carried numbers.
void SetAsideBeforeCarriedChange(const char* name) {
  if (std::strncmp(name, "PP-", 3) != 0 && std::strncmp(name, "QQ-", 3) != 0 && std::strncmp(name, "SS-", 3) != 0)
    return;
  BeforeFileChange = nullptr;
  if (std::rename(ResumeFileName, StaleResumeFileName) != 0 && errno != ENOENT)
    FatalError("ERROR, the resume file %s cannot be set aside before its numbers change\nFile %s: %s", ResumeFileName,
               ResumeFileName, std::strerror(errno));
  SyncFolder();
}

// On the disk before its name is: a crash of the machine cannot leave an
// empty file in place of the old one either.
void WriteWholeFile(const char* name, const std::string& text) {
  FILE* f = std::fopen(name, "w");
  if (f == nullptr)
    FatalError("ERROR, the resume file %s cannot be created\nFile %s: %s", ResumeFileName, name, std::strerror(errno));
  bool written =
      std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  int error = written ? 0 : errno;
  if (std::fclose(f) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    std::remove(name);  // room for the error report on a full disk
    FatalError("ERROR, the resume file %s cannot be written\nFile %s: %s", ResumeFileName, name, std::strerror(error));
  }
}

}  // namespace

void WriteResumeFile(double totalSeconds, const DiskPiState& state) {
  const int32_t ppFields[3] = {state.PP.N, state.PP.Offset, state.PP.FileStart};
  const int32_t qqFields[3] = {state.QQ.N, state.QQ.Offset, state.QQ.FileStart};
  const DiskInt first = CarriedRecord("PP", ppFields), second = CarriedRecord("QQ", qqFields);
  // The file written now describes the numbers as they are: nothing to set aside any more.
  if (BeforeFileChange == SetAsideBeforeCarriedChange) BeforeFileChange = nullptr;
  char line[ResumeLines][64];
  std::snprintf(line[0], 64, "%ld", long(RunParameters.constantChoice));
  std::snprintf(line[1], 64, "%lf", RunParameters.digitCount);
  std::snprintf(line[2], 64, "%ld", long(RunParameters.memoryMode));
  std::snprintf(line[3], 64, "%ld", long(RunParameters.fftSize));
  std::snprintf(line[4], 64, "%ld", long(RunParameters.compressedOutput));
  std::snprintf(line[5], 64, "%s", RunParameters.resultFileName);
  std::snprintf(line[6], 64, "%s", RunParameters.baseName);
  std::snprintf(line[7], 64, "%lf", totalSeconds);
  std::snprintf(line[8], 64, "%ld", long(state.Stage));
  std::snprintf(line[9], 64, "%ld", long(first._N));
  std::snprintf(line[10], 64, "%ld", long(first._Offset));
  std::snprintf(line[11], 64, "%ld", long(first._FileStart));
  std::snprintf(line[12], 64, "%ld", long(second._N));
  std::snprintf(line[13], 64, "%ld", long(second._Offset));
  std::snprintf(line[14], 64, "%ld", long(second._FileStart));
  std::string text, sums = SumsHeading;
  for (const char* l : line) {
    text += std::string(l) + "\n";
    sums += LineDigest(l) + "\n";
  }
  for (const DiskInt& x : CarriedNumbers(RunParameters.constantChoice, RunParameters.fftSize, RunParameters.digitCount,
                                         state.Stage, ppFields, qqFields))
    for (const std::string& part : FileResidueLines(x)) sums += part + "\n";
  AppendDigestLine(sums);

  WriteWholeFile(NewResumeSumsFileName, sums);
  WriteWholeFile(NewResumeFileName, text);
  // The checksums first: a run killed between the two renames leaves new
  // checksums beside the old file, which is refused, never taken as good.
  for (const char* name : {ResumeSumsFileName, ResumeFileName}) {
    const std::string from = std::string(name) + ".new";
    if (std::rename(from.c_str(), name) != 0)
      FatalError("ERROR, the resume file %s cannot be written\nFile %s: %s", ResumeFileName, name, std::strerror(errno));
  }
  SyncFolder();
  // A set-aside file of this computation is superseded.
  std::remove(StaleResumeFileName);
}

void RemoveResumeFile() {
  std::remove(ResumeFileName);
  std::remove(ResumeSumsFileName);
  std::remove(StaleResumeFileName);
}

FILE* OpenResumeFile(double& previousSeconds) {
  FILE* f = std::fopen(ResumeFileName, "r");
  if (f == nullptr) {
    struct stat info {};
    if (stat(StaleResumeFileName, &info) != 0) return nullptr;
    std::printf("The computation saved in \"%s\" cannot be continued: the run that went on with it\n"
                "ended before it could save it again, and its numbers on disk have changed since.\n",
                ResumeFileName);
    std::printf("Nothing was computed. Delete \"%s\" to start a new computation.\n", StaleResumeFileName);
    std::fflush(stdout);
    std::exit(RefusedStatus);
  }
  ResumeContent c;
  ParseLines(f, 1, ResumeLines, c);
  char extra[8];
  if (std::fgets(extra, sizeof extra, f) != nullptr) Refuse(ResumeLines + 1, "should not exist: the file has 15 lines");
  CheckState(c);
  CheckCompanion(c);
  Checked = c;

  RunParameters.constantChoice = c.constantChoice;
  RunParameters.digitCount = c.digitCount;
  RunParameters.memoryMode = c.memoryMode;
  RunParameters.fftSize = c.fftSize;
  RunParameters.compressedOutput = c.compressedOutput;
  std::strcpy(RunParameters.resultFileName, c.resultFileName);
  std::strcpy(RunParameters.baseName, c.baseName);
  if (!c.constant) SeriesFormula = c.constantChoice;
  previousSeconds = c.previousSeconds;
  // The disk driver reads on from line 9.
  std::rewind(f);
  SkipLines(f, 8);
  return f;
}

DiskPiState ReadResumeState(FILE* stream) {
  ResumeContent c = Checked;
  ParseLines(stream, 9, ResumeLines, c);
  std::fclose(stream);
  if (c.stage != Checked.stage || std::memcmp(c.first, Checked.first, sizeof c.first) != 0 ||
      std::memcmp(c.second, Checked.second, sizeof c.second) != 0)
    Refuse(9, "changed while the run was starting");
  BeforeFileChange = SetAsideBeforeCarriedChange;
  return DiskPiState{c.stage, DiskRecordState{c.first[0], c.first[1], c.first[2]},
                     DiskRecordState{c.second[0], c.second[1], c.second[2]}};
}

void PrintResumeSummary(double previousSeconds) {
  std::printf("A Parameter file exists that permits to go on with previous\n");
  std::printf("runs on the following parameters :\n");
  std::printf("  Number of digits : %.0lf\n", RunParameters.digitCount);
  std::printf("  Formula used : ");
  SeriesFormula = RunParameters.constantChoice;
  std::printf(SeriesFormula != 0 ? "Ramanujan.\n" : "Chudnovsky.\n");
  std::printf("  Duration of previous runs : %.0lf seconds\n", previousSeconds);
  std::printf("If you do not want to continue this computation, kill\n");
  std::printf("the execution and destroy the file named \"ParamTorvex\".\n");
  std::printf("\n");
}

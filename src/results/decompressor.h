// The decompressor: the dialogue that picks a part of a compressed result
// (Pi or Sqrt2) and a layout, and the extraction of digits from the packed
// elements, streamed in pieces of at most DecompressPieceElements.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "disk/diskint.h"
#include "results/block_sums.h"

constexpr int32_t DecompressPieceElements = 8000;

// A compressed result opened for reading: its digit count and the record of its data.
struct CompressedResult {
  DiskInt x;
  double total = 0;     // digits, from the companion file
  int64_t stored = 0;   // elements present in the data files
  BlockSums sums;       // the block checksums of the "-sums" file,
  bool checked = false; // when the result has them
};
// Reads the companion file and checks that the data covers its count;
// prints why not on console and returns false.
bool OpenCompressedResult(const char* baseName, FILE* console, CompressedResult& result);
// Whether name is (under any spelling) one of the files of result: writing
// the extract there would destroy what is read.
bool IsCompressedFile(const char* name, const CompressedResult& result);

// The layout of an extract; the defaults are the dialogue's default layout.
struct ExtractLayout {
  int32_t lineLength = 100;       // digits per line, 0 for no line ends
  int32_t counter = 1;            // " : position" before each line end
  int32_t emptyLineEvery = 1000;  // digits; 0 for none
  int32_t space5 = 0, space10 = 1, space50 = 1, space100 = 0;
};
// Which digits: positions start + 1 .. end, or (x not 0) x digits from each
// of the positions 0, y, 2y, ... below the digit count.
struct ExtractRequest {
  double start = 0, end = 0, x = 0, y = 0;
  ExtractLayout layout;
};
// The dialogue's check of a range: within the digits and not empty.
bool ExtractIsValid(const CompressedResult& result, const ExtractRequest& request);
// Writes the heading of the extract and its digits to out; returns 0, or
// RefusedStatus after a message on console when the data is damaged or out
// cannot be written.
int WriteExtract(const CompressedResult& result, const ExtractRequest& request, FILE* out, FILE* console);

// The dialogue on the console; returns the exit status of the run: 0 when
// the extract was written, RefusedStatus (run_driver.h) when an answer or a
// file was refused or the output could not be written.
int DecompressResult(const char* baseName);
// The same with the answers read from input and the dialogue printed on
// console (which also receives an extract sent to standard output).
int DecompressResult(const char* baseName, FILE* input, FILE* console);

// The integral part of the constant whose compressed result is baseName:
// 3 for Pi, 2 for E, 0 for Ln2 and Catalan, the root's for SqrtN, 1 for the
// others (Sqrt2, Phi, Zeta3).
long IntegralPartOfBase(const char* baseName);

// Writes the digits at positions start + 1 .. end of the compressed record x
// (positions count from the first digit after the point) with the
// separators of the layout, then one line end. Elements past the stored
// data read as zero digits. The data is read in whole blocks of
// DecompressPieceElements; with sums given, each block is checked against
// its digest before any of its digits is written. Returns false, after a
// line end, at an element that holds no packed digits or at a block that
// fails its check (then *damagedBlock, when given, receives its index): a
// damaged data file.
bool ExtractDigits(const DiskInt& x, FILE* out, double start, double end, int32_t lineLength,
                   int32_t counter, int32_t emptyLineEvery, int32_t space5, int32_t space10,
                   int32_t space50, int32_t space100, const BlockSums* sums = nullptr,
                   int64_t* damagedBlock = nullptr);

// Reads the data of a compressed result in whole blocks of
// DecompressPieceElements elements, each checked against its checksum when
// sums are given, and keeps the last block read: readers of many short
// ranges read and check a block once. Elements past the stored data read
// as zero.
class CompressedBlockReader {
 public:
  CompressedBlockReader(const DiskInt& x, const BlockSums* sums);
  // The elements of the block, or null when it fails its check.
  const double* Block(int64_t block);

 private:
  const DiskInt& x_;
  const BlockSums* sums_;
  int64_t stored_;
  int64_t held_ = -1;
  bool heldIntact_ = false;
  std::vector<double> data_;
};
// ExtractDigits through a reader that the caller keeps across extracts.
bool ExtractDigits(CompressedBlockReader& reader, FILE* out, double start, double end, int32_t lineLength,
                   int32_t counter, int32_t emptyLineEvery, int32_t space5, int32_t space10, int32_t space50,
                   int32_t space100, int64_t* damagedBlock = nullptr);

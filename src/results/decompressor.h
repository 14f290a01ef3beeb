// The decompressor: the dialogue that picks a part of a compressed result
// (Pi or Sqrt2) and a layout, and the extraction of digits from the packed
// elements, streamed in pieces of at most DecompressPieceElements.
#pragma once
#include <cstdint>
#include <cstdio>

#include "disk/diskint.h"
#include "results/block_sums.h"

constexpr int32_t DecompressPieceElements = 8000;

// The dialogue on the console; returns the exit status of the run: 0 when
// the extract was written, RefusedStatus (run_driver.h) when an answer or a
// file was refused or the output could not be written.
int DecompressResult(const char* baseName);
// The same with the answers read from input and the dialogue printed on
// console (which also receives an extract sent to standard output).
int DecompressResult(const char* baseName, FILE* input, FILE* console);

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

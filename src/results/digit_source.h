// The digits of a stored result, read as the digits after the point from a
// compressed result (the files Pi-00, Pi-01, ... and Pi-info) or from a
// result text file (pi.txt: a header, "Pi = 3." and lines of ten groups of
// ten digits with a line counter); the chunked scan that feeds them, block by
// block and on several threads, to a search or a count; and the comparison
// of two results digit by digit.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What one reading thread keeps between reads: the bytes of the file and the
// digits made of them. Grows to a block and its overlap, and stays there.
struct DigitBuffer {
  std::vector<char> raw;
  std::vector<uint8_t> digits;
};

class DigitSource {
 public:
  virtual ~DigitSource() = default;
  // Opens a compressed result when path + "-info" exists, otherwise the
  // result text file path. Null, with the reason in error, when there is no
  // result there, its files do not hold the digits they claim, or its
  // "-sums" companion is damaged or describes other data. With the
  // companion, every read checks the checksum blocks it touches, whole.
  static std::unique_ptr<DigitSource> Open(const std::string& path, std::string& error);

  // The digits after the point that the result holds (the count its
  // companion file or header gives) and the constant's name ("Pi", "Sqrt(2)").
  int64_t Digits() const { return digits_; }
  const std::string& Name() const { return name_; }
  // Empty, or a note for the user on how far the digits are checked: a
  // compressed result without its "-sums" companion is read unchecked.
  const std::string& Note() const { return note_; }

  // The digit values 0 .. 9 at positions first + 1 .. first + n (positions
  // count from the first digit after the point; first + n <= Digits()).
  // Null, with the reason in error, when the files cannot be read, hold
  // something that is not digits where digits belong, or a checksum block
  // read does not match. May be called from
  // several threads at once, each with a buffer of its own.
  virtual const uint8_t* Read(int64_t first, int64_t n, DigitBuffer& buffer, std::string& error) const = 0;

 protected:
  int64_t digits_ = 0;
  std::string name_, note_;
};

// The threads a scan runs on: TORVEX_THREADS when it is set, otherwise the
// processors this process may run on. False, with the reason, when
// TORVEX_THREADS is not a whole number from 1 to MaxScanThreads.
constexpr int MaxScanThreads = 1024;
bool ScanThreadCount(int& threads, std::string& error);

// Digits a scan hands over at a time: a multiple of 9 (a packed integer) and
// of 100 (a text line), so that blocks start where the stored units do.
constexpr int64_t ScanBlockDigits = 262800;

struct ScanPlan {
  int64_t first = 0;                   // scan the digits at positions first + 1 ..
  int64_t last = 0;                    // .. last
  int64_t overlap = 0;                 // digits before each block handed over with it
  int threads = 1;
  int64_t blockDigits = ScanBlockDigits;  // a multiple of 900 (tests lower it)
};

// Cuts the range into blocks of plan.blockDigits and calls scan(thread,
// block, digits, start, count) for each on plan.threads threads: digits
// points at the digit of position start + 1, and the overlap digits before
// it (fewer at the start of the range) are readable too. Blocks are handed
// to merge(block) strictly in order and one at a time (under a lock, on the
// thread that finished the last one needed); at most ScanWindowBlocks blocks
// are scanned and not yet merged, so that the memory stays bounded. merge
// returns false to stop the scan. A block that cannot be read stops the scan
// there, after the blocks before it were merged: false, with the reason.
// scan must only touch what belongs to its thread and to its block's slot
// (block % ScanWindowBlocks).
using ScanBlock = std::function<void(int thread, int64_t block, const uint8_t* digits, int64_t start, int64_t count)>;
using MergeBlock = std::function<bool(int64_t block)>;
bool ScanDigits(const DigitSource& source, const ScanPlan& plan, const ScanBlock& scan, const MergeBlock& merge,
                std::string& error);
int64_t ScanWindowBlocks(const ScanPlan& plan);

struct DigitComparison {
  int64_t compared = 0;         // digits present in both
  int64_t firstDifference = 0;  // position of the first that differs (1 = first after the point), 0 if none
  char a = 0, b = 0;            // the digits there
};
// Reads both to the end of the shorter. False, with why set, when either
// cannot be read.
bool CompareDigitSources(const std::string& a, const std::string& b, DigitComparison& result, std::string& why);

#include "results/decimal_writer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/runtime.h"
#include "disk/disk_file.h"

namespace {
// The layout state of one output: ten digits to a group, ten groups to a
// line, lines counted from 1. Text is gathered in a buffer and written in
// large blocks, since a result of millions of digits is millions of pairs.
class DigitLayout {
 public:
  DigitLayout(const char* fileName, int append, double digitCount) : fileName_(fileName), remaining_(digitCount) {
    file_ = std::fopen(fileName, append ? "ab" : "wb");
    if (file_ == nullptr) FatalError("Error, cannot open the result file %s\nFile %s: %s\n", fileName, fileName,
                                     std::strerror(errno));
  }
  // The last block reaches the disk only at the close: a full disk there
  // must not pass for digits written.
  ~DigitLayout() {
    Flush();
    if (std::fclose(file_) != 0) WriteFailed();
  }

  // Writes the twelve digits of one limb, highest pair first; false once the
  // requested count is reached (the rest of the number is not wanted).
  bool WriteLimb(double limb) {
    double divisor = 10000000000.0;
    double value = limb;
    for (int k = 0; k < 6; k++) {
      // The divisors 10^10 .. 1 stay exact under the repeated * 0.01, so each
      // pair is exactly two decimal digits of the limb.
      double pair = std::floor(value / divisor);
      WritePair(long(pair));
      value = value - pair * divisor;
      divisor = divisor * 0.01;
      remaining_ -= 2;
      if (remaining_ <= 0) return false;
    }
    return true;
  }

 private:
  void WritePair(long pair) {
    if (used_ + 64 > sizeof buffer_) Flush();
    if (pair >= 0 && pair <= 99) {
      buffer_[used_++] = char('0' + pair / 10);
      buffer_[used_++] = char('0' + pair % 10);
    } else {  // a limb out of range: still print what "%.2ld" would show
      used_ += size_t(std::snprintf(buffer_ + used_, 32, "%.2ld", pair));
    }
    digitsInGroup_ += 2;
    if (digitsInGroup_ == 10) {
      buffer_[used_++] = ' ';
      digitsInGroup_ = 0;
      if (++groupsInLine_ == 10) {
        line_++;
        used_ += size_t(std::snprintf(buffer_ + used_, 32, " : %ld\n", line_));
        groupsInLine_ = 0;
      }
    }
  }

  [[noreturn]] void WriteFailed() const {
    FatalError("Error, cannot write the digits into the result file\nFile %s: %s\n", fileName_, std::strerror(errno));
  }

  void Flush() {
    if (used_ > 0 && std::fwrite(buffer_, 1, used_, file_) != used_) WriteFailed();
    used_ = 0;
  }

  const char* fileName_;
  FILE* file_ = nullptr;
  char buffer_[1 << 16];
  size_t used_ = 0;
  int digitsInGroup_ = 0;
  int groupsInLine_ = 0;
  long line_ = 0;
  double remaining_;
};
}  // namespace

void WriteBigIntDigits(const BigInt& x, double digitCount, const char* fileName, int append) {
  DigitLayout out(fileName, append, digitCount);
  for (int32_t i = x._N - 1; i >= 0; i--)
    if (!out.WriteLimb(x._Digits[i])) break;
}

void WriteDiskIntDigits(const DiskInt& x, double digitCount, const char* fileName, int append) {
  DigitLayout out(fileName, append, digitCount);
  // One block of the number in memory at a time, whatever its size.
  double block[DiskBlockLimbs];
  int32_t remaining = x._N;
  while (remaining > 0) {
    int32_t count = remaining < DiskBlockLimbs ? remaining : DiskBlockLimbs;
    ReadDiskInt(x, block, count, remaining - count);
    for (int32_t i = count - 1; i >= 0; i--)
      if (!out.WriteLimb(block[i])) return;
    remaining -= count;
  }
}

#include "results/decimal_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <climits>
#include <string>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "runtime/parallel.h"

namespace {
// Limbs per block of text: 24000 digits, 240 whole lines, so that every
// block starts a line and blocks are formatted apart, possibly at once; and
// the blocks formatted before their text is written in order (a batch of
// some ten blocks a thread, so that the threads end a batch close together).
constexpr int32_t kBlockLimbs = 2000;
constexpr int32_t kBatchBlocks = 128;
// The limbs of a number on disk read at a time.
constexpr int32_t kDiskBatchLimbs = 32000;

// The text of the digits from digit `first` (a multiple of the block's
// digits) on: ten digits to a group, ten groups to a line, lines counted
// from 1. The characters go straight into the string's room, grown ahead
// of each limb (not a check for every character); the string ends where
// the text does once the block is done.
class DigitText {
 public:
  DigitText(std::string& out, double first, double remaining)
      : out_(out), line_(long(first / 100)), remaining_(remaining) {
    out_.resize(std::max(out_.capacity(), size_t(kBlockText)));
  }
  ~DigitText() { out_.resize(end_); }
  DigitText(const DigitText&) = delete;
  DigitText& operator=(const DigitText&) = delete;

  // Writes the twelve digits of one limb, highest pair first; false once the
  // requested count is reached (the rest of the number is not wanted).
  bool WriteLimb(double limb) {
    if (out_.size() - end_ < kLimbText) out_.resize(2 * out_.size() + kLimbText);
    // A limb of the base is a whole number below 10^12: its pairs are those
    // of integer division, the same as the divisions below give, without a
    // chain of six divisions of doubles for every limb.
    if (limb >= 0.0 && limb < 1e12 && limb == std::floor(limb)) {
      const uint64_t value = uint64_t(limb);
      const uint32_t high = uint32_t(value / 1000000), low = uint32_t(value % 1000000);
      const uint32_t pairs[6] = {high / 10000, high / 100 % 100, high % 100, low / 10000, low / 100 % 100, low % 100};
      for (const uint32_t pair : pairs) {
        WritePair(long(pair));
        remaining_ -= 2;
        if (remaining_ <= 0) return false;
      }
      return true;
    }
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
  // The most characters of one limb: six pairs of at most 20 (a limb out of
  // range), their group spaces and a line counter; and of a block of limbs
  // of the base (12 digits, a space a group, a counter a line).
  static constexpr size_t kLimbText = 6 * 20 + 2 + 32;
  static constexpr size_t kBlockText = size_t(kBlockLimbs) * 17 + kLimbText;

  void Put(const char* text, size_t count) {
    std::memcpy(out_.data() + end_, text, count);
    end_ += count;
  }

  void WritePair(long pair) {
    char* const at = out_.data() + end_;
    if (pair >= 0 && pair <= 99) {
      at[0] = char('0' + pair / 10);
      at[1] = char('0' + pair % 10);
      end_ += 2;
    } else {  // a limb out of range: still print what "%.2ld" would show
      char text[32];
      const int count = std::snprintf(text, sizeof text, "%.2ld", pair);
      Put(text, size_t(count));
    }
    digitsInGroup_ += 2;
    if (digitsInGroup_ == 10) {
      out_[end_++] = ' ';
      digitsInGroup_ = 0;
      if (++groupsInLine_ == 10) {
        line_++;
        // " : %ld\n", a line in a hundred digits.
        char text[32] = " : ";
        char* end = std::to_chars(text + 3, text + sizeof text - 1, line_).ptr;
        *end++ = '\n';
        Put(text, size_t(end - text));
        groupsInLine_ = 0;
      }
    }
  }

  std::string& out_;
  size_t end_ = 0;
  int digitsInGroup_ = 0;
  int groupsInLine_ = 0;
  long line_;
  double remaining_;
};

// The result file, open for the digits. The last block reaches the disk
// only at the close: a full disk there must not pass for digits written.
class DigitFile {
 public:
  DigitFile(const char* fileName, int append) : fileName_(fileName) {
    file_ = std::fopen(fileName, append ? "ab" : "wb");
    if (file_ == nullptr) FatalError("Error, cannot open the result file %s\nFile %s: %s\n", fileName, fileName,
                                     std::strerror(errno));
  }
  ~DigitFile() {
    if (std::fclose(file_) != 0) WriteFailed();
  }
  DigitFile(const DigitFile&) = delete;
  DigitFile& operator=(const DigitFile&) = delete;

  // The texts [0, count) in order, each call of the system taking as many
  // as it may: the kernel writes a batch in one call about twice as fast as
  // in a call for each block. A failure is kept, not reported: the batch is
  // written while other threads format the next one, and ending the process
  // under them crashes it; StopIfFailed reports it once they are done.
  void Write(const std::vector<std::string>& texts, size_t count) {
    if (error_ != 0) return;
    std::vector<iovec> parts;
    for (size_t k = 0; k < count; k++)
      if (!texts[k].empty()) parts.push_back(iovec{const_cast<char*>(texts[k].data()), texts[k].size()});
    for (size_t first = 0; first < parts.size();) {
      const int n = int(std::min<size_t>(parts.size() - first, IOV_MAX));
      const ssize_t written = writev(fileno(file_), parts.data() + first, n);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error_ = written == 0 ? EIO : errno;
        return;
      }
      // Past the parts written whole; into the one written in part.
      for (size_t left = size_t(written); left > 0;) {
        const size_t taken = std::min(left, parts[first].iov_len);
        parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + taken;
        parts[first].iov_len -= taken;
        left -= taken;
        if (parts[first].iov_len == 0) first++;
      }
    }
  }

  void StopIfFailed() const {
    if (error_ == 0) return;
    errno = error_;
    WriteFailed();
  }

 private:
  [[noreturn]] void WriteFailed() const {
    FatalError("Error, cannot write the digits into the result file\nFile %s: %s\n", fileName_, std::strerror(errno));
  }

  const char* fileName_;
  FILE* file_ = nullptr;
  int error_ = 0;  // errno of a write that failed, 0 while none has
};

// The texts of a batch of blocks, and which block reaches the digit count.
struct BatchText {
  std::vector<std::string> texts;
  std::vector<char> ended;
};

// Formats the digits of the limbs [0, count) of top (limb count - 1 first),
// which start at digit `first` of the output, `digitCount` digits in all,
// into the texts of its blocks, each block on its own.
void FormatLimbs(const double* top, int64_t count, double first, double digitCount, BatchText& batch) {
  const int64_t blocks = (count + kBlockLimbs - 1) / kBlockLimbs;
  batch.ended.assign(size_t(blocks), 0);
  batch.texts.resize(size_t(std::max<int64_t>(blocks, 1)));
  ParallelFor(blocks, [&](int64_t k) {
    const double start = first + 12.0 * double(k) * kBlockLimbs;
    DigitText text(batch.texts[size_t(k)], start, digitCount - start);
    if (start >= digitCount) {
      batch.ended[size_t(k)] = 1;
      return;
    }
    const int64_t high = count - 1 - k * kBlockLimbs, low = std::max<int64_t>(high - kBlockLimbs + 1, 0);
    for (int64_t i = high; i >= low; i--)
      if (!text.WriteLimb(top[i])) {
        batch.ended[size_t(k)] = 1;
        return;
      }
  });
}

// Writes a formatted batch in order; false once the count is reached.
bool WriteBatch(DigitFile& file, const BatchText& batch) {
  for (size_t k = 0; k < batch.ended.size(); k++) {
    if (batch.ended[k]) {
      file.Write(batch.texts, k + 1);
      return false;
    }
  }
  file.Write(batch.texts, batch.ended.size());
  return true;
}

bool WriteLimbs(DigitFile& file, const double* top, int64_t count, double first, double digitCount, BatchText& batch) {
  FormatLimbs(top, count, first, digitCount, batch);
  const bool more = WriteBatch(file, batch);
  file.StopIfFailed();
  return more;
}
}  // namespace

void WriteBigIntDigits(const BigInt& x, double digitCount, const char* fileName, int append) {
  DigitFile file(fileName, append);
  // Batches of blocks from the top down, so that the text in memory stays
  // small; each batch is formatted while the one before it is written.
  const int64_t batch = int64_t(kBatchBlocks) * kBlockLimbs;
  BatchText texts[2];
  auto format = [&](int64_t done, BatchText& into) {
    const int64_t count = std::min<int64_t>(batch, x._N - done);
    FormatLimbs(x._Digits + (x._N - done - count), count, 12.0 * double(done), digitCount, into);
  };
  if (x._N <= 0) return;
  format(0, texts[0]);
  for (int64_t done = 0, k = 0; done < x._N; done += batch, k ^= 1) {
    bool more = true;
    const int64_t next = done + batch;
    ParallelInvoke([&] { more = WriteBatch(file, texts[k]); },
                   [&] {
                     if (next < x._N) format(next, texts[k ^ 1]);
                   });
    file.StopIfFailed();
    if (!more) break;
  }
}

void WriteDiskIntDigits(const DiskInt& x, double digitCount, const char* fileName, int append) {
  DigitFile file(fileName, append);
  BatchText texts;
  // A few blocks of the number in memory at a time, whatever its size.
  const int32_t batch = kDiskBatchLimbs;
  std::vector<double> limbs(static_cast<size_t>(batch));
  int32_t remaining = x._N;
  while (remaining > 0) {
    // Only the limbs the count reaches are read.
    const double wanted = std::ceil(digitCount / 12) - double(x._N - remaining);
    if (wanted <= 0) return;
    const int32_t count = int32_t(std::min<double>({double(remaining), double(batch), wanted}));
    for (int32_t read = 0; read < count;) {
      const int32_t part = std::min(DiskBlockLimbs, count - read);
      ReadDiskInt(x, limbs.data() + (count - read - part), part, remaining - read - part);
      read += part;
    }
    if (!WriteLimbs(file, limbs.data(), count, 12.0 * double(x._N - remaining), digitCount, texts)) return;
    remaining -= count;
  }
}

#include "results/digit_source.h"

#include <fcntl.h>
#include <omp.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "runtime/design_limits.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif
#include "disk/disk_file.h"
#include "results/block_sums.h"

namespace {

std::string Format(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Reads n bytes at offset; false when the file ends before them or fails.
bool ReadAt(int fd, char* out, int64_t n, int64_t offset) {
  while (n > 0) {
    ssize_t got = pread(fd, out, size_t(n), off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= got;
    offset += got;
  }
  return true;
}

template <typename T>
T* Room(std::vector<T>& v, int64_t n) {
  if (int64_t(v.size()) < n) v.resize(size_t(n));
  return v.data();
}

// The four digit values of each number below 10^4, first digit in the lowest
// byte: a packed integer becomes its nine digits in three steps.
constexpr std::array<uint32_t, 10000> MakeQuads() {
  std::array<uint32_t, 10000> t{};
  for (uint32_t v = 0; v < 10000; v++)
    t[v] = (v / 1000) | (v / 100 % 10) << 8 | (v / 10 % 10) << 16 | (v % 10) << 24;
  return t;
}
constexpr std::array<uint32_t, 10000> Quads = MakeQuads();

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The packed integers of 9 digits, two to an 8-byte element, in the files
// path-00, path-01, ... of 2 * DiskFileLimbs integers each.
class CompressedSource : public DigitSource {
 public:
  ~CompressedSource() override {
    for (int fd : files_) close(fd);
  }

  bool Open(const std::string& path, std::string& error) {
    name_ = BaseName(path);
    std::string info = path + "-info";
    FILE* f = std::fopen(info.c_str(), "r");
    if (f == nullptr) {
      error = "no compressed result: file " + info + " cannot be opened";
      return false;
    }
    double total = 0;
    char after = 0;
    // One whole number on a line, as the computation writes it.
    bool ok = std::fscanf(f, "%lf%c", &total, &after) == 2 && after == '\n' && std::isfinite(total) && total >= 1 &&
              total <= MaxDigitCount && total == std::floor(total);
    std::fclose(f);
    if (!ok) {
      error = "file " + info + " does not hold a digit count";
      return false;
    }
    digits_ = int64_t(total);
    perFile_ = 2 * int64_t(DiskFileLimbs);
    std::string why;
    switch (ReadBlockSums(path.c_str(), sums_, why)) {
      case BlockSumsState::Absent:
        note_ = "there is no file " + path + "-sums: the digits are not checked against checksums";
        break;
      case BlockSumsState::Damaged: error = "the compressed result is damaged: " + why; return false;
      case BlockSumsState::Read:
        checked_ = true;
        intact_ = std::make_unique<std::atomic<bool>[]>(sums_.sums.size());  // all false
        break;
    }
    // The integers the digits need and, with checksums, every one written.
    const int64_t needed = (digits_ + 8) / 9;
    const int64_t present = checked_ ? std::max(needed, 2 * sums_.elements) : needed;
    int64_t stored = 0;  // integers
    for (int64_t k = 0; k * perFile_ < present && stored == k * perFile_; k++) {
      std::string name = path + Format("-%02d", int(k));
      int fd = open(name.c_str(), O_RDONLY);
      struct stat st;
      if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        if (k * perFile_ >= needed) break;  // only checksummed elements past the digits
        error = k == 0 ? "no compressed result: data file " + name + " cannot be read"
                       : "data file " + name + " of " + name_ + " cannot be read";
        return false;
      }
      files_.push_back(fd);
      stored += std::min(perFile_, int64_t(st.st_size) / 4);
      const int64_t want = std::max<int64_t>(0, std::min(perFile_, needed - k * perFile_)) * 4;
      if (int64_t(st.st_size) < want) {
        const int64_t held = std::min((k * perFile_ + int64_t(st.st_size) / 4) * 9, digits_);
        error = Format("the data files of %s hold %lld digits, fewer than %lld", name_.c_str(), (long long)held,
                       (long long)digits_);
        return false;
      }
    }
    return !checked_ || BlockSumsFitData(sums_, name_.c_str(), total, stored / 2, error);
  }

  const uint8_t* Read(int64_t first, int64_t n, DigitBuffer& buffer, std::string& error) const override {
    const int64_t k0 = first / 9, k1 = (first + n - 1) / 9, count = k1 - k0 + 1;
    // With checksums every block the digits touch is checked, read whole
    // unless a read before checked it: the blocks at the ends of a range are
    // shared with the neighbouring ranges, and are read whole once.
    const int64_t unit = 2 * sums_.blockElements, b0 = k0 / unit, b1 = k1 / unit;
    const auto unchecked = [&](int64_t b) { return checked_ && !intact_[size_t(b)].load(std::memory_order_acquire); };
    const int64_t r0 = unchecked(b0) ? b0 * unit : k0 - k0 % 2;  // whole elements
    const int64_t r1 = unchecked(b1) ? std::min((b1 + 1) * unit, 2 * sums_.elements) - 1 : k1;
    char* const whole = Room(buffer.raw, (r1 - r0 + 1) * 4);
    for (int64_t k = r0; k <= r1;) {
      const int64_t file = k / perFile_, end = std::min(r1 + 1, (file + 1) * perFile_);
      if (!ReadAt(files_[size_t(file)], whole + (k - r0) * 4, (end - k) * 4, (k - file * perFile_) * 4)) {
        error = Format("data file %s-%02d of %s cannot be read", name_.c_str(), int(file), name_.c_str());
        return nullptr;
      }
      k = end;
    }
    for (int64_t b = b0; b <= b1; b++) {
      if (!unchecked(b)) continue;
      // The buffer is aligned for any type, and starts at an element, as
      // each block does.
      const double* elements = reinterpret_cast<const double*>(whole + (b * unit - r0) * 4);
      if (!VerifyCompressedBlock(sums_, b, elements, BlockSumLength(sums_, b))) {
        const std::string file = name_ + Format("-%02d", int(b * unit / perFile_));
        error = DamagedBlockMessage(file.c_str(), name_.c_str(), b);
        return nullptr;
      }
      intact_[size_t(b)].store(true, std::memory_order_release);
    }
    const char* const raw = whole + (k0 - r0) * 4;
    uint8_t* out = Room(buffer.digits, count * 9);
    bool bad = false;
    for (int64_t i = 0; i < count; i++) {
      uint32_t v;
      std::memcpy(&v, raw + 4 * i, 4);  // little-endian, as the files are
      bad |= v > 999999999;
      const uint32_t top = v / 100000000, rest = v - top * 100000000, high = rest / 10000;
      out[9 * i] = uint8_t(top);
      std::memcpy(out + 9 * i + 1, &Quads[high], 4);
      std::memcpy(out + 9 * i + 5, &Quads[rest - high * 10000], 4);
    }
    if (bad) {
      for (int64_t i = 0;; i++) {
        uint32_t v;
        std::memcpy(&v, raw + 4 * i, 4);
        if (v > 999999999) {
          error = Format("the data files of %s are damaged: digits %lld to %lld hold %u, not 9 digits", name_.c_str(),
                         (long long)(9 * (k0 + i) + 1), (long long)(9 * (k0 + i) + 9), v);
          return nullptr;
        }
      }
    }
    return out + (first - 9 * k0);
  }

 private:
  std::vector<int> files_;
  int64_t perFile_ = 0;
  BlockSums sums_;
  bool checked_ = false;
  // Which blocks a read has found to match their checksums: shared by the
  // reading threads, a few bytes a block.
  std::unique_ptr<std::atomic<bool>[]> intact_;
};

// The text after the line "Pi = 3." of a result file: line k (from 0) holds
// the digits 100k + 1 .. 100k + 100 as ten groups of ten, each followed by a
// space, then " : " and k + 1 and a line end; an incomplete last line has no
// counter and no line end. Every line's place follows from its number, so any
// block can be read on its own, and each line read is checked to the byte.
class TextSource : public DigitSource {
 public:
  ~TextSource() override {
    if (fd_ >= 0) close(fd_);
  }

  bool Open(const std::string& path, std::string& error) {
    path_ = path;
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
      error = "no result: neither " + path + "-info nor " + path + " can be opened";
      return false;
    }
    int64_t headerCount = -1;
    bool body = false;
    // The header is short; a line longer than the buffer is read in parts,
    // none of which can be the line sought unless it starts a line.
    char line[4096];
    bool lineStart = true;
    while (!body && std::fgets(line, sizeof line, f) != nullptr) {
      size_t length = std::strlen(line);
      bool whole = length > 0 && line[length - 1] == '\n';
      if (lineStart && whole) {
        line[length - 1] = 0;
        long long count;
        int used = 0;
        if (headerCount < 0 && std::sscanf(line, "Computation of %lld digits%n", &count, &used) == 1 && used > 0)
          headerCount = count;
        body = IsValueLine(line);
      }
      lineStart = whole;
    }
    body_ = std::ftell(f);
    std::fclose(f);
    if (!body) {
      error = "file " + path + " holds no digits: it has no line such as \"Pi = 3.\"" +
              " (a compressed result is read through its base name, such as Pi)";
      return false;
    }
    fd_ = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
      error = "file " + path + " cannot be read";
      return false;
    }
    size_ = st.st_size;
    // The complete lines: the last line whose start lies within the file.
    int64_t lo = 0, hi = (size_ - body_) / 114 + 1;
    while (lo < hi) {
      int64_t mid = (lo + hi + 1) / 2;
      if (LineOffset(mid) <= size_) lo = mid; else hi = mid - 1;
    }
    lines_ = lo;
    // What follows them: groups of ten, each followed by a space, and at
    // most one line end.
    const int64_t tail = size_ - LineOffset(lines_);
    std::vector<char> bytes(static_cast<size_t>(tail));
    if (!ReadAt(fd_, bytes.data(), tail, LineOffset(lines_))) {
      error = "file " + path + " cannot be read";
      return false;
    }
    int64_t used = tail;
    if (used > 0 && bytes[size_t(used - 1)] == '\n') used--;
    for (int64_t i = 0; i < used; i++) {
      const char c = bytes[size_t(i)];
      if (i % 11 == 10 ? c != ' ' : (c < '0' || c > '9')) {
        error = Format("file %s is damaged: line %lld of the digits is not ten groups of ten digits", path.c_str(),
                       (long long)(lines_ + 1));
        return false;
      }
    }
    tailDigits_ = used - used / 11;
    const int64_t held = 100 * lines_ + tailDigits_;
    if (held == 0) {
      error = "file " + path + " holds no digits after its line \"" + name_ + " = ...\"";
      return false;
    }
    // The writer rounds an odd count up; fewer digits than the header
    // names means the file was cut.
    if (headerCount >= 0 && held < headerCount) {
      error = Format("file %s is cut short: it holds %lld digits, fewer than the %lld its header names",
                     path.c_str(), (long long)held, (long long)headerCount);
      return false;
    }
    digits_ = headerCount > 0 ? headerCount : held;
    return true;
  }

  const uint8_t* Read(int64_t first, int64_t n, DigitBuffer& buffer, std::string& error) const override {
    const int64_t l0 = first / 100, l1 = (first + n - 1) / 100;
    const int64_t from = LineOffset(l0), to = l1 < lines_ ? LineOffset(l1 + 1) : size_;
    char* raw = Room(buffer.raw, to - from);
    if (!ReadAt(fd_, raw, to - from, from)) {
      error = "file " + path_ + " cannot be read";
      return nullptr;
    }
    uint8_t* out = Room(buffer.digits, (l1 - l0 + 1) * 100);
    const char* p = raw;
    for (int64_t k = l0; k <= l1; k++) {
      uint8_t* d = out + (k - l0) * 100;
      if (k == lines_) {
        // The incomplete last line was checked when the file was opened.
        for (int64_t i = 0; i < tailDigits_; i++) d[i] = uint8_t(p[i + i / 10] - '0');
        break;
      }
      bool bad = false;
      for (int g = 0; g < 10; g++) {
        for (int j = 0; j < 10; j++) {
          const uint8_t v = uint8_t(p[11 * g + j] - '0');
          bad |= v > 9;
          d[10 * g + j] = v;
        }
        bad |= p[11 * g + 10] != ' ';
      }
      char counter[32];
      const int length = Counter(k + 1, counter);
      bad |= std::memcmp(p + 110, counter, size_t(length)) != 0;
      p += 110 + length;
      if (bad) {
        error = Format("file %s is damaged: line %lld of the digits is not ten groups of ten digits and its counter",
                       path_.c_str(), (long long)(k + 1));
        return nullptr;
      }
    }
    return out + (first - 100 * l0);
  }

 private:
  // " : k\n", the end of line k - 1; returns its length.
  static int Counter(int64_t k, char* out) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = char('0' + k % 10);
      k /= 10;
    } while (k > 0);
    std::memcpy(out, " : ", 3);
    for (int i = 0; i < n; i++) out[3 + i] = digits[n - 1 - i];
    out[3 + n] = '\n';
    return n + 4;
  }

  // "<Name> = <integer>." names the constant whose digits follow.
  bool IsValueLine(const char* line) {
    const char* eq = std::strstr(line, " = ");
    if (eq == nullptr || eq == line) return false;
    const char* p = eq + 3;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') p++;
    if (std::strcmp(p, ".") != 0) return false;
    name_.assign(line, size_t(eq - line));
    return name_.find('=') == std::string::npos;
  }

  // Byte offset of line k: 114 bytes and the digits of its counter each.
  int64_t LineOffset(int64_t k) const {
    int64_t offset = body_ + 114 * k;
    // Counters of width w are the numbers from 10^(w-1) to 10^w - 1.
    for (int64_t width = 1, low = 1; low <= k; width++, low *= 10) offset += width * (std::min(k, 10 * low - 1) - low + 1);
    return offset;
  }

  std::string path_;
  int fd_ = -1;
  int64_t body_ = 0, size_ = 0, lines_ = 0, tailDigits_ = 0;
};

// The OpenMP runtime is not built for the thread sanitizer, which therefore
// cannot see how a parallel region hands over what was written before it
// and gives back what was written in it; it is told so here. A thread
// entering the region finds even the addresses of the shared variables in
// what was handed over: the first token has an address of its own, and the
// region's own accesses, all of them under its lock or to a block's own
// slot, are left out of the sanitizer's view (the callers' are not).
const char RegionStart = 0;
void HandOver(const void* token, bool release) {
#if defined(__SANITIZE_THREAD__)
  if (release) __tsan_release(const_cast<void*>(token));
  else __tsan_acquire(const_cast<void*>(token));
#else
  (void)token, (void)release;
#endif
}

}  // namespace

std::unique_ptr<DigitSource> DigitSource::Open(const std::string& path, std::string& error) {
  struct stat st;
  if (stat((path + "-info").c_str(), &st) == 0) {
    auto source = std::make_unique<CompressedSource>();
    if (source->Open(path, error)) return source;
  } else {
    auto source = std::make_unique<TextSource>();
    if (source->Open(path, error)) return source;
  }
  return nullptr;
}

bool ScanThreadCount(int& threads, std::string& error) {
  if (const char* text = std::getenv("TORVEX_THREADS")) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || errno != 0 || value < 1 || value > MaxScanThreads) {
      error = Format("TORVEX_THREADS must be a whole number from 1 to %d, not \"%s\"", MaxScanThreads, text);
      return false;
    }
    threads = int(value);
    return true;
  }
  cpu_set_t set;
  threads = sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
  threads = std::min(threads, MaxScanThreads);
  return true;
}

int64_t ScanWindowBlocks(const ScanPlan& plan) { return 4 * int64_t(plan.threads); }

__attribute__((no_sanitize("thread"))) bool ScanDigits(const DigitSource& source, const ScanPlan& plan,
                                                      const ScanBlock& scan, const MergeBlock& merge,
                                                      std::string& error) {
  const int64_t blocks = (plan.last - plan.first + plan.blockDigits - 1) / plan.blockDigits;
  const int64_t window = ScanWindowBlocks(plan);
  // Each thread takes the next block, as long as it lies within the window
  // of blocks not yet merged; whoever finishes the next block to merge merges
  // it and any finished ones after it. Waiting threads sleep: on a busy
  // machine a spinning thread would take the place of a working one.
  std::mutex lock;
  std::condition_variable moved;
  int64_t next = 0, merged = 0;
  bool stop = false, failed = false;
  std::vector<char> ready(static_cast<size_t>(window), 0);
  std::vector<std::string> errors(static_cast<size_t>(window));
  HandOver(&RegionStart, true);
#pragma omp parallel num_threads(plan.threads)
  {
    HandOver(&RegionStart, false);
    const int thread = omp_get_thread_num();
    DigitBuffer buffer;
    for (;;) {
      int64_t b;
      {
        std::unique_lock<std::mutex> hold(lock);
        moved.wait(hold, [&] { return stop || next >= blocks || next < merged + window; });
        if (stop || next >= blocks) break;
        b = next++;
      }
      const size_t slot = size_t(b % window);
      const int64_t start = plan.first + b * plan.blockDigits;
      const int64_t count = std::min(plan.blockDigits, plan.last - start);
      const int64_t lead = std::min(plan.overlap, start - plan.first);
      std::string& failure = errors[slot];
      failure.clear();
      try {
        const uint8_t* digits = source.Read(start - lead, lead + count, buffer, failure);
        if (digits != nullptr) scan(thread, b, digits + lead, start, count);
      } catch (const std::exception& e) {  // nothing may leave a parallel region
        failure = std::string("the digits cannot be scanned: ") + e.what();
      }
      std::lock_guard<std::mutex> hold(lock);
      ready[slot] = 1;
      while (!stop && merged < blocks && ready[size_t(merged % window)]) {
        const size_t s = size_t(merged % window);
        ready[s] = 0;
        if (errors[s].empty()) {
          try {
            if (!merge(merged)) stop = true;
          } catch (const std::exception& e) {
            errors[s] = std::string("the digits cannot be scanned: ") + e.what();
          }
        }
        if (!errors[s].empty()) {
          error = errors[s];
          stop = failed = true;
        }
        merged++;
      }
      moved.notify_all();
    }
    HandOver(&merged, true);
  }
  HandOver(&merged, false);
  return !failed;
}

bool CompareDigitSources(const std::string& a, const std::string& b, DigitComparison& result, std::string& why) {
  std::unique_ptr<DigitSource> first = DigitSource::Open(a, why);
  if (first == nullptr) return false;
  std::unique_ptr<DigitSource> second = DigitSource::Open(b, why);
  if (second == nullptr) return false;
  result = DigitComparison{};
  // Every digit of the shorter is read, so that damage further on shows too.
  const int64_t n = std::min(first->Digits(), second->Digits());
  DigitBuffer x, y;
  for (int64_t at = 0; at < n; at += ScanBlockDigits) {
    const int64_t count = std::min(ScanBlockDigits, n - at);
    const uint8_t* p = first->Read(at, count, x, why);
    const uint8_t* q = p == nullptr ? nullptr : second->Read(at, count, y, why);
    if (q == nullptr) return false;
    for (int64_t i = 0; i < count && result.firstDifference == 0; i++)
      if (p[i] != q[i]) {
        result.firstDifference = at + i + 1;
        result.a = char('0' + p[i]);
        result.b = char('0' + q[i]);
      }
  }
  result.compared = n;
  return true;
}

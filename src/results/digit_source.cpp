#include "results/digit_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "disk/disk_file.h"

namespace {
// A result text file: the digits follow the line "X = D." and stand in
// groups of ten, each line ending with " : " and its number, which is not
// part of the digits.
class TextDigits : public DigitSource {
 public:
  explicit TextDigits(FILE* file) : file_(file) {}
  ~TextDigits() override { std::fclose(file_); }
  bool Start(std::string& why) {
    char line[4096];
    while (std::fgets(line, sizeof line, file_) != nullptr) {
      size_t n = std::strlen(line);
      if (n >= 5 && std::strcmp(line + n - 4, " = \n") != 0 && std::strstr(line, " = ") != nullptr &&
          line[n - 1] == '\n' && line[n - 2] == '.' && line[n - 3] >= '0' && line[n - 3] <= '9')
        return true;
    }
    why = "no line \"Pi = 3.\" or \"Sqrt(2) = 1.\" followed by digits";
    return false;
  }
  int64_t Read(char* out, int64_t n) override {
    int64_t got = 0;
    while (got < n) {
      int c = std::getc(file_);
      if (c == EOF) break;
      if (c >= '0' && c <= '9') {
        out[got++] = char(c);
      } else if (c == ':') {
        // The line counter runs to the line end.
        while (c != EOF && c != '\n') c = std::getc(file_);
      } else if (c != ' ' && c != '\n') {
        error_ = "a character that is not a digit stands among the digits";
        return 0;
      }
    }
    return got;
  }

 private:
  FILE* file_;
};

// A compressed result: 32-bit little-endian integers of nine digits each,
// two to an 8-byte element, DiskFileLimbs elements to a data file.
class CompressedDigits : public DigitSource {
 public:
  CompressedDigits(std::string base, double total) : base_(std::move(base)), left_(int64_t(total)) {}
  ~CompressedDigits() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  int64_t Read(char* out, int64_t n) override {
    int64_t got = 0;
    while (got < n && left_ > 0) {
      if (ready_ == used_ && !Refill()) return got;
      int64_t take = std::min<int64_t>({n - got, ready_ - used_, left_});
      std::memcpy(out + got, digits_.data() + used_, size_t(take));
      used_ += take;
      got += take;
      left_ -= take;
    }
    return got;
  }

 private:
  bool Refill() {
    if (file_ == nullptr || elementInFile_ == int64_t(DiskFileLimbs)) {
      if (file_ != nullptr) std::fclose(file_);
      char name[4200];
      std::snprintf(name, sizeof name, "%s-%02d", base_.c_str(), fileNumber_++);
      file_ = std::fopen(name, "rb");
      elementInFile_ = 0;
      if (file_ == nullptr) {
        error_ = std::string("the data file ") + name + " cannot be read";
        return false;
      }
    }
    uint32_t packed[2 * 4096];
    int64_t want = std::min<int64_t>(4096, int64_t(DiskFileLimbs) - elementInFile_);
    size_t elements = std::fread(packed, 8, size_t(want), file_);
    if (elements == 0) {
      error_ = "the data files end before the digit count of the companion file";
      return false;
    }
    elementInFile_ += int64_t(elements);
    digits_.resize(elements * 18);
    char* d = digits_.data();
    for (size_t k = 0; k < 2 * elements; k++) {
      uint32_t v = packed[k];
      if (v >= 1000000000u) {
        error_ = "the data files hold a value that is not 9 digits";
        return false;
      }
      for (int j = 8; j >= 0; j--) {
        d[9 * k + size_t(j)] = char('0' + v % 10);
        v /= 10;
      }
    }
    ready_ = int64_t(digits_.size());
    used_ = 0;
    return true;
  }

  std::string base_;
  int64_t left_;
  FILE* file_ = nullptr;
  int32_t fileNumber_ = 0;
  int64_t elementInFile_ = 0;
  std::vector<char> digits_;
  int64_t ready_ = 0, used_ = 0;
};
}  // namespace

std::unique_ptr<DigitSource> OpenDigitSource(const std::string& path, std::string& why) {
  FILE* info = std::fopen((path + "-info").c_str(), "r");
  if (info != nullptr) {
    double total = 0;
    bool ok = std::fscanf(info, "%lf", &total) == 1 && std::isfinite(total) && total > 0;
    std::fclose(info);
    if (!ok) {
      why = path + "-info does not hold a digit count";
      return nullptr;
    }
    return std::make_unique<CompressedDigits>(path, total);
  }
  FILE* text = std::fopen(path.c_str(), "r");
  if (text == nullptr) {
    why = path + " is neither a result file nor a compressed result (no " + path + "-info)";
    return nullptr;
  }
  auto source = std::make_unique<TextDigits>(text);
  if (!source->Start(why)) {
    why = path + ": " + why;
    return nullptr;
  }
  return source;
}

bool CompareDigitSources(const std::string& a, const std::string& b, DigitComparison& result, std::string& why) {
  std::unique_ptr<DigitSource> first = OpenDigitSource(a, why);
  if (first == nullptr) return false;
  std::unique_ptr<DigitSource> second = OpenDigitSource(b, why);
  if (second == nullptr) return false;
  result = DigitComparison{};
  std::vector<char> x(1 << 16), y(1 << 16);
  for (;;) {
    int64_t n = first->Read(x.data(), int64_t(x.size()));
    int64_t m = second->Read(y.data(), n);
    for (int64_t i = 0; i < m && result.firstDifference == 0; i++) {
      if (x[size_t(i)] != y[size_t(i)]) {
        result.firstDifference = result.compared + i + 1;
        result.a = x[size_t(i)];
        result.b = y[size_t(i)];
      }
    }
    result.compared += m;
    if (m < n || n == 0) break;
  }
  for (const auto* s : {first.get(), second.get()}) {
    if (!s->error().empty()) {
      why = (s == first.get() ? a : b) + ": " + s->error();
      return false;
    }
  }
  return true;
}

// Writes DIGITS pseudo-random digits in the layout of a stored pi result, for
// the speed of torvex search and torvex stats: computing 10^9 real digits
// takes far longer than the scan being measured, and the scan does the same
// work whatever the digits are.
// Usage: digits_fixture DIGITS compressed   (Pi-00, Pi-sums, Pi-info in this
//                                          folder; without Pi-sums the scan
//                                          reads unchecked)
//        digits_fixture DIGITS text         (pi.txt)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "results/block_sums.h"

namespace {
uint64_t state = 0x9e3779b97f4a7c15u;
uint32_t NextGroup() {  // splitmix64, reduced to nine digits
  uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return uint32_t((z ^ (z >> 31)) % 1000000000u);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: digits_fixture DIGITS compressed|text\n");
    return 3;
  }
  const int64_t digits = std::atoll(argv[1]);
  if (std::strcmp(argv[2], "compressed") == 0) {
    // Whole groups of 36 digits, as a computation stores them.
    const int64_t groups = (digits + 35) / 36 * 4;
    FILE* data = std::fopen("Pi-00", "wb");
    std::vector<uint32_t> block(1 << 20);
    std::vector<double> elements(block.size() / 2);
    BlockSumWriter sums;
    for (int64_t done = 0; done < groups;) {
      const int64_t n = std::min<int64_t>(int64_t(block.size()), groups - done);
      for (int64_t i = 0; i < n; i++) block[size_t(i)] = NextGroup();  // little-endian machine
      std::fwrite(block.data(), 4, size_t(n), data);
      std::memcpy(elements.data(), block.data(), 4 * size_t(n));  // n is even
      sums.Add(elements.data(), n / 2);
      done += n;
    }
    std::fclose(data);
    sums.Write("Pi", double(digits));
    FILE* info = std::fopen("Pi-info", "w");
    std::fprintf(info, "%lld\n", (long long)digits);
    std::fclose(info);
    return 0;
  }
  FILE* text = std::fopen("pi.txt", "w");
  std::fprintf(text, "Computation of %lld digits of pi\n\nPi = 3.\n", (long long)digits);
  std::string line;
  uint32_t group = 0;
  int left = 0;
  for (int64_t i = 0; i < digits; i++) {
    if (left == 0) {
      group = NextGroup();
      left = 9;
    }
    uint32_t power = 1;
    for (int k = 1; k < left; k++) power *= 10;
    line.push_back(char('0' + group / power % 10));
    left--;
    if ((i + 1) % 10 == 0) line.push_back(' ');
    if ((i + 1) % 100 == 0) {
      line += " : " + std::to_string((i + 1) / 100) + "\n";
      std::fputs(line.c_str(), text);
      line.clear();
    }
  }
  std::fputs(line.c_str(), text);
  std::fclose(text);
  return 0;
}

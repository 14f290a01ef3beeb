#include "support/stored_digits.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "disk/disk_file.h"
#include "support/e2e.h"

void StoreCompressedDigits(const std::string& base, const std::string& digits, int64_t count) {
  std::string padded = digits;
  padded.resize((digits.size() + 35) / 36 * 36, '0');
  std::vector<uint32_t> integers;
  for (size_t i = 0; i < padded.size(); i += 9) integers.push_back(uint32_t(std::stoul(padded.substr(i, 9))));
  const size_t perFile = 2 * size_t(DiskFileLimbs);
  for (size_t k = 0; k * perFile < integers.size(); k++) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%02d", int(k));
    std::ofstream out(base + suffix, std::ios::binary);
    for (size_t i = k * perFile; i < integers.size() && i < (k + 1) * perFile; i++) {
      const uint32_t v = integers[i];
      const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
      out.write(bytes, 4);
    }
  }
  std::ofstream(base + "-info") << (count < 0 ? int64_t(digits.size()) : count) << "\n";
}

void StoreTextDigits(const std::string& file, const std::string& digits, int64_t count) {
  std::ofstream(file, std::ios::binary) << "Computation of " << (count < 0 ? int64_t(digits.size()) : count)
                                        << " digits of pi\nMethod : Chudnovsky\n\nPi = 3.\n"
                                        << DigitLines(digits);
}

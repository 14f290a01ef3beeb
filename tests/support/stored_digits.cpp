/*
 * Writes digit strings to disk in the compressed and the text form of a result, as fixtures for
 * tests.
 */
#include "support/stored_digits.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "disk/disk_file.h"
#include "results/block_sums.h"
#include "support/e2e.h"

void StoreCompressedDigits(const std::string& base, const std::string& digits, int64_t count, bool sums) {
  std::string padded = digits;
  // Rounds up to a multiple of 36: 40 digits become 72, hence 8 integers or 4 whole elements.
  padded.resize((digits.size() + 35) / 36 * 36, '0');
  std::vector<uint32_t> integers;
  for (size_t i = 0; i < padded.size(); i += 9) integers.push_back(uint32_t(std::stoul(padded.substr(i, 9))));
  // Read at each call, so a changed DiskFileLimbs takes effect: 100 gives 200 integers, or 1800
  // digits, a file.
  const size_t perFile = 2 * size_t(DiskFileLimbs);
  for (size_t k = 0; k * perFile < integers.size(); k++) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%02d", int(k));
    std::ofstream out(base + suffix, std::ios::binary);
    for (size_t i = k * perFile; i < integers.size() && i < (k + 1) * perFile; i++) {
      const uint32_t v = integers[i];
      // Shifting out the lowest byte first fixes the byte order in the file whatever the host's.
      const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
      out.write(bytes, 4);
    }
  }
  // The default is the length before padding, so the added zeros are not counted.
  const int64_t total = count < 0 ? int64_t(digits.size()) : count;
  if (sums) {
    std::vector<double> elements(integers.size() / 2);
    std::memcpy(elements.data(), integers.data(), 8 * elements.size());  // little-endian, as the files are
    BlockSumWriter writer;
    writer.Add(elements.data(), int64_t(elements.size()));
    writer.Write(base.c_str(), double(total));
  }
  std::ofstream(base + "-info") << total << "\n";
}

void StoreTextDigits(const std::string& file, const std::string& digits, int64_t count) {
  std::ofstream(file, std::ios::binary) << "Computation of " << (count < 0 ? int64_t(digits.size()) : count)
                                        << " digits of pi\nMethod : Chudnovsky\n\nPi = 3.\n"
                                        << DigitLines(digits);
}

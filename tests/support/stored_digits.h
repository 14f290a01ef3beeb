// A string of digits stored as a result is, written by the tests themselves:
// the compressed files (nine digits to a little-endian 32-bit integer, two to
// an element, 2 * DiskFileLimbs integers a file, the count in the "-info"
// companion) and the result text file (a header, "Pi = 3." and the lines).
#pragma once
#include <cstdint>
#include <string>

#include "disk/disk_file.h"
#include "support/work_folder.h"

// base-00, base-01, ... and base-info; the digits are completed with zeros
// to a multiple of 36, as a computation stores them. count is what the
// companion file says (by default the length of digits); with sums, the
// "-sums" companion holds the checksums of the blocks, as a computation
// writes it.
void StoreCompressedDigits(const std::string& base, const std::string& digits, int64_t count = -1,
                           bool sums = false);
// A result text file holding digits after the header of a computation of
// count digits (by default the length of digits).
void StoreTextDigits(const std::string& file, const std::string& digits, int64_t count = -1);

// Each test in a fresh folder, with data files of 1800 digits (100
// elements), so that a small fixture spans several of them.
class StoredDigitsTest : public WorkFolderTest {
 protected:
  void SetUp() override {
    WorkFolderTest::SetUp();
    saved_ = DiskFileLimbs;
    DiskFileLimbs = 100;
  }
  void TearDown() override {
    DiskFileLimbs = saved_;
    WorkFolderTest::TearDown();
  }

 private:
  int32_t saved_ = 0;
};

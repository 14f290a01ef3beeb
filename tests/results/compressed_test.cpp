/*
 * Checks how limbs are packed into 32-bit integers of nine digits and which files
 * WriteCompressedResult leaves behind. The tests build a source number on disk with Result and
 * write it into a target; where the stored digits matter, StoredDigits decodes the raw bytes
 * itself. The global DiskFileLimbs sets where a number is split into files.
 */
#include "results/compressed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "support/digits.h"
#include "support/e2e.h"
#include "support/work_folder.h"

namespace {

class Compressed : public WorkFolderTest {
 protected:
  void TearDown() override {
    // The limit is global to the process, so it is put back here, even after a failed assertion,
    // for the tests that follow.
    DiskFileLimbs = 250000000;
    WorkFolderTest::TearDown();
  }

  // A result of L limbs holding the given digits, the first 12 in the top limb.
  static DiskInt Result(const std::string& digits, int32_t limbs) {
    std::vector<double> v(limbs);
    // Limbs are stored lowest first, so the leading 12 digits go to the last place.
    for (int32_t i = 0; i < limbs; i++) v[limbs - 1 - i] = std::stod(digits.substr(12 * size_t(i), 12));
    DiskInt x;
    InitDiskInt(x, "AA", limbs);
    WriteDiskInt(v.data(), x, limbs, 0);
    x._N = limbs;
    // The negative offset equal to the length makes the number a pure fraction, its top limb just
    // after the decimal point.
    x._Offset = -limbs;
    return x;
  }
  // The stored digits, decoded from the raw files: little-endian 32-bit
  // integers of nine digits each, file after file.
  std::string StoredDigits(const std::string& base, int* files) const {
    std::string digits;
    *files = 0;
    for (int k = 0;; k++) {
      char name[32];
      snprintf(name, sizeof name, "%s-%02d", base.c_str(), k);
      if (!folder_.Exists(name)) break;
      ++*files;
      std::string bytes = folder_.Read(name);
      // An element of the file is 8 bytes, two integers of nine digits, so a file may not end
      // halfway through one.
      EXPECT_EQ(bytes.size() % 8, 0u) << name;
      for (size_t j = 0; j + 4 <= bytes.size(); j += 4) {
        uint32_t v = 0;
        for (int b = 3; b >= 0; b--) v = v * 256 + uint8_t(bytes[j + b]);
        // A larger value would print as ten digits and shift all that follow.
        EXPECT_LT(v, 1000000000u);
        char nine[16];
        snprintf(nine, sizeof nine, "%09u", v);
        digits += nine;
      }
    }
    return digits;
  }

};

TEST_F(Compressed, PackThreeLimbsSplitsThirtySixDigits) {
  struct Case {
    double w2, w1, w0;
    uint32_t g[4];
  };
  // Three limbs of 12 digits are cut again into four groups of 9. A middle limb of 1 puts its
  // digit at place 24 of 36, the sixth of the third group, which reads 000001000, or 1000.
  const Case cases[] = {
      {314159265358, 979323846264, 338327950288, {314159265, 358979323, 846264338, 327950288}},
      {1, 0, 0, {0, 1000000, 0, 0}},
      {0, 1, 0, {0, 0, 1000, 0}},
      {0, 0, 999999999, {0, 0, 0, 999999999}},
      {0, 0, 1000000000, {0, 0, 1, 0}},
      {999999999999, 999999999999, 999999999999, {999999999, 999999999, 999999999, 999999999}},
  };
  for (const Case& c : cases) {
    uint32_t g[4];
    // The lowest limb is passed first, although the cases list the top one first.
    PackThreeLimbs(c.w0, c.w1, c.w2, g);
    EXPECT_EQ(std::vector<uint32_t>(g, g + 4), std::vector<uint32_t>(c.g, c.g + 4)) << c.w2 << " " << c.w1;
  }
}

// Every limb is stored, top first, completed with zero digits to a whole
// group of three limbs; small files make the data span several of them.
TEST_F(Compressed, StoresEveryLimbAsPublishedDigits) {
  DiskFileLimbs = 1000;
  struct Case {
    int32_t limbs;
    int files;
  };
  // 7998 limbs make 2666 groups of two elements, 5332 in all, which at 1000 elements a file take 6
  // files.
  const Case cases[] = {{1, 1}, {2, 1}, {3, 1}, {10, 1}, {7998, 6}, {7999, 6}, {8001, 6}, {12000, 8}};
  const std::string pi = ReferencePiDigits(12 * 12000);
  for (const Case& c : cases) {
    // StoredDigits reads on until a file number is missing, so files left by a longer case would
    // be counted too.
    for (int k = 0; k < 10; k++) {
      char name[16];
      snprintf(name, sizeof name, "Pi-%02d", k);
      unlink(name);
    }
    DiskInt source = Result(pi, c.limbs), target;
    InitDiskInt(target, "Pi", c.limbs);
    WriteCompressedResult(source, 12.0 * c.limbs - 5, target);
    int files = 0;
    std::string stored = StoredDigits("Pi", &files);
    int32_t groups = (c.limbs + 2) / 3;
    ASSERT_EQ(stored.size(), size_t(36) * groups) << c.limbs;  // 2 elements per group
    EXPECT_EQ(files, c.files) << c.limbs;
    std::string expected = pi.substr(0, 12 * size_t(c.limbs)) + std::string(36 * size_t(groups) - 12 * c.limbs, '0');
    EXPECT_TRUE(stored == expected) << c.limbs << " limbs: first difference at digit "
                                    << std::mismatch(stored.begin(), stored.end(), expected.begin()).first - stored.begin();
    EXPECT_EQ(folder_.Read("Pi-info"), std::to_string(12 * c.limbs - 5) + "\n");
  }
}

TEST_F(Compressed, CompanionHoldsTheDigitCountAndALineEnd) {
  DiskInt source = Result(ReferencePiDigits(36), 3), target;
  InitDiskInt(target, "Sqrt2", 3);
  // The count goes into the companion as given, even though just 36 digits are stored.
  WriteCompressedResult(source, 1000000, target);
  EXPECT_EQ(folder_.Read("Sqrt2-info"), "1000000\n");
  EXPECT_TRUE(folder_.Exists("Sqrt2-00"));
}

TEST_F(Compressed, CompanionThatCannotBeCreatedIsFatal) {
  // A folder that already has the companion's name makes creating the file fail.
  mkdir("Pi-info", 0700);
  DiskInt source = Result(ReferencePiDigits(36), 3), target;
  InitDiskInt(target, "Pi", 3);
  // A death test matches only the error stream, so the child first sends its standard output
  // there.
  EXPECT_EXIT((dup2(2, 1), WriteCompressedResult(source, 36, target)), testing::ExitedWithCode(FatalExitStatus),
              "ERROR, file Pi-info cannot be created");
}

}  // namespace

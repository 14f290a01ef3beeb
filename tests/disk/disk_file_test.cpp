#include "disk/disk_file.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "support/e2e.h"
#include "support/work_folder.h"

// Interposed read and write: when Chop is set, every third call fails with
// EINTR and the others move at most ChopBytes, as a signal or a slow device
// would. Off by default, so everything else in the process is unaffected.
namespace {
bool Chop = false;
constexpr size_t ChopBytes = 1000;
int ChopCalls = 0;

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  if (Chop) {
    if (ChopCalls++ % 3 == 0) {
      errno = EINTR;
      return -1;
    }
    if (count > ChopBytes) count = ChopBytes;
  }
  return real(fd, buf, count);
}

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (Chop) {
    if (ChopCalls++ % 3 == 0) {
      errno = EINTR;
      return -1;
    }
    if (count > ChopBytes) count = ChopBytes;
  }
  return real(fd, buf, count);
}

namespace {

// The fatal report goes to the console: the death test reads standard error.
void ToStderr() { dup2(2, 1); }

// Each test works in a fresh folder, as the program works in the current one.
class DiskFile : public WorkFolderTest {
 protected:
  void TearDown() override {
    DiskFileLimbs = 250000000;
    Chop = false;
    WorkFolderTest::TearDown();
  }

  static DiskInt Number(const char* name, int32_t fileStart = 0) {
    DiskInt x;
    InitDiskInt(x, name, 1000);
    x._FileStart = fileStart;
    return x;
  }
  // The limbs of a file, read independently of the layer.
  std::vector<double> FileLimbs(const std::string& name) const {
    std::string bytes = folder_.Read(name);
    std::vector<double> limbs(bytes.size() / 8);
    std::memcpy(limbs.data(), bytes.data(), limbs.size() * 8);
    return limbs;
  }
  static std::vector<double> Counting(int n, double from) {
    std::vector<double> v(n);
    for (int j = 0; j < n; j++) v[j] = from + j;
    return v;
  }

};

TEST_F(DiskFile, FileNamesCarryTwoDigits) {
  DiskInt x = Number("PP");
  char name[DiskFileNameSize];
  for (auto [k, expected] : {std::pair{0, "PP-00"}, {1, "PP-01"}, {8, "PP-08"}, {42, "PP-42"}}) {
    MakeDiskFileName(x, k, name);
    EXPECT_STREQ(name, expected);
  }
  DiskInt longest = Number("abcdefghijklmnopqrs");  // 19 characters
  MakeDiskFileName(longest, 3, name);
  EXPECT_STREQ(name, "abcdefghijklmnopqrs-03");
}

// Ranges against files of 100 limbs: each file must hold exactly the limbs
// of its positions, and a range must touch no file it does not reach.
TEST_F(DiskFile, RangesAreCutAtFileBoundaries) {
  DiskFileLimbs = 100;
  struct Case {
    int32_t fileStart, first, count;
    std::vector<int> files;  // files that must exist afterwards
  };
  const Case cases[] = {
      {0, 10, 20, {0}},          // inside one file
      {0, 95, 10, {0, 1}},       // straddles a boundary
      {0, 90, 10, {0}},          // ends on the last limb of file 0
      {0, 100, 5, {1}},          // starts a file
      {0, 50, 250, {0, 1, 2}},    // passes a whole file
      {5, 0, 10, {0}},           // a view: limb 0 at position 5
      {195, 3, 4, {1, 2}},        // a view near a boundary, positions 198..201
      {0, 0, 0, {}},             // a count of 0 touches nothing
  };
  int round = 0;
  for (const Case& c : cases) {
    std::string name = "N" + std::to_string(round++);
    DiskInt x = Number(name.c_str(), c.fileStart);
    std::vector<double> data = Counting(c.count, 1000);
    WriteDiskInt(data.data(), x, c.count, c.first);
    for (int k = 0; k < 5; k++) {
      std::string file = name + "-0" + std::to_string(k);
      bool wanted = std::find(c.files.begin(), c.files.end(), k) != c.files.end();
      ASSERT_EQ(folder_.Exists(file), wanted) << name << " file " << k;
      if (!wanted) continue;
      std::vector<double> limbs = FileLimbs(file);
      for (size_t s = 0; s < limbs.size(); s++) {
        int64_t p = int64_t(k) * 100 + int64_t(s) - c.fileStart - c.first;  // index into data
        double expected = p >= 0 && p < c.count ? data[p] : 0.0;  // 0: a hole never written
        ASSERT_EQ(limbs[s], expected) << name << " file " << k << " limb " << s;
      }
      // Each file ends with the range's last limb in it, not later.
      int64_t lastInFile = std::min<int64_t>(c.fileStart + c.first + c.count, (k + 1) * 100) - k * 100;
      EXPECT_EQ(int64_t(limbs.size()), lastInFile) << name << " file " << k;
    }
    std::vector<double> back(c.count + 2, -7.0);
    ReadDiskInt(x, back.data() + 1, c.count, c.first);
    EXPECT_EQ(back.front(), -7.0);
    EXPECT_EQ(back.back(), -7.0);
    for (int j = 0; j < c.count; j++) ASSERT_EQ(back[1 + j], data[j]) << name << " limb " << j;
  }
}

TEST_F(DiskFile, ViewReadsItsLimbZeroFromTheRaisedPosition) {
  DiskInt x = Number("V");
  std::vector<double> data = Counting(20, 0);
  WriteDiskInt(data.data(), x, 20, 0);
  DiskInt view = Number("V", 5);
  double limb;
  ReadDiskInt(view, &limb, 1, 0);
  EXPECT_EQ(limb, 5.0);  // byte 40 of V-00
}

TEST_F(DiskFile, WriteReplacesOnlyTheBytesItCovers) {
  DiskInt x = Number("W");
  std::vector<double> data = Counting(30, 0);
  WriteDiskInt(data.data(), x, 30, 0);
  std::vector<double> middle(10, -3.0);
  WriteDiskInt(middle.data(), x, 10, 10);
  std::vector<double> limbs = FileLimbs("W-00");
  ASSERT_EQ(limbs.size(), 30u);
  for (int j = 0; j < 30; j++) EXPECT_EQ(limbs[j], j >= 10 && j < 20 ? -3.0 : double(j)) << j;
}

TEST_F(DiskFile, NegativeStartsSkipThePartBeforeTheFileOrArray) {
  std::vector<double> data = Counting(10, 100);
  WriteFileLimbs("R", data.data(), 0, 10);
  std::vector<double> buf(8, -1.0);
  ReadFileLimbs("R", buf.data(), -3, 8);  // positions 0..4 into buf[3..7]
  EXPECT_EQ(buf, (std::vector<double>{-1, -1, -1, 100, 101, 102, 103, 104}));
  ReadFileLimbs("R", buf.data(), -8, 8);  // nothing left: the buffer stays
  EXPECT_EQ(buf[7], 104.0);

  DiskInt x = Number("C");
  WriteDiskIntClipped(data.data(), x, 10, -4);  // limbs -4..5: the first 4 dropped
  EXPECT_EQ(FileLimbs("C-00"), (std::vector<double>{104, 105, 106, 107, 108, 109}));
}

// A file offset of 8 times the position passes 2^31 bytes: sparse files keep
// the test small.
TEST_F(DiskFile, OffsetsBeyondTwoGigabytes) {
  const double data[3] = {1.5, 2.5, 3.5};
  WriteFileLimbs("Far", data, 300000000, 3);
  struct stat info;
  ASSERT_EQ(stat("Far", &info), 0);
  EXPECT_EQ(int64_t(info.st_size), int64_t(8) * 300000003);
  double back[3] = {};
  ReadFileLimbs("Far", back, 300000000, 3);
  EXPECT_EQ(std::vector<double>(back, back + 3), std::vector<double>(data, data + 3));

  DiskInt x = Number("High", 2100000000);  // file 8, limb 100,000,000 of it
  WriteDiskInt(data, x, 3, 1);
  ASSERT_EQ(stat("High-08", &info), 0);
  EXPECT_EQ(int64_t(info.st_size), int64_t(8) * 100000004);
  double limb = 0;
  ReadDiskInt(x, &limb, 1, 3);
  EXPECT_EQ(limb, 3.5);
}

TEST_F(DiskFile, TransfersCutShortOrInterruptedAreCompleted) {
  std::vector<double> data(300000);
  for (size_t j = 0; j < data.size(); j++) data[j] = double(j * 7919 % 1000003);
  Chop = true;
  WriteFileLimbs("Big", data.data(), 5, int64_t(data.size()));
  std::vector<double> back(data.size(), 0.0);
  ReadFileLimbs("Big", back.data(), 5, int64_t(back.size()));
  Chop = false;
  EXPECT_GT(ChopCalls, 2 * 8 * 300000 / 1000);
  EXPECT_TRUE(back == data);
  EXPECT_EQ(FileLimbs("Big").size(), data.size() + 5);
}

TEST_F(DiskFile, LargeTransfersRoundTrip) {
  std::vector<double> data(4000000);  // 32 MB in one call each way
  for (size_t j = 0; j < data.size(); j++) data[j] = double(j % 999983) * 1000003.0;
  WriteFileLimbs("Large", data.data(), 0, int64_t(data.size()));
  std::vector<double> back(data.size());
  ReadFileLimbs("Large", back.data(), 0, int64_t(back.size()));
  EXPECT_TRUE(back == data);
}

TEST_F(DiskFile, TimersCoverTheirOwnKindOfTransfer) {
  TimerStart[ReadingTimer] = TimerStart[WritingTimer] = -1000;
  TimerTotal[ReadingTimer] = TimerTotal[WritingTimer] = 0;
  const double limb = 1;
  WriteFileLimbs("T", &limb, 0, 1);
  EXPECT_GE(TimerStart[WritingTimer], 0.0);
  EXPECT_EQ(TimerStart[ReadingTimer], -1000.0);
  EXPECT_LT(TimerTotal[WritingTimer], 100.0);  // started and stopped, not left running
  double back;
  ReadFileLimbs("T", &back, 0, 1);
  EXPECT_GE(TimerStart[ReadingTimer], 0.0);
  EXPECT_GE(TimerTotal[ReadingTimer], 0.0);
  EXPECT_LT(TimerTotal[ReadingTimer], 100.0);
}

TEST_F(DiskFile, ZeroFillWithLocalAndLentBlocks) {
  DiskFileLimbs = 50;
  std::vector<double> lent(7, 9.0);
  for (bool borrowed : {false, true}) {
    const DiskWorkArea area{borrowed ? lent.data() : nullptr, borrowed ? 7 : 0};
    const char* name = borrowed ? "ZB" : "ZL";
    DiskInt x = Number(name);
    std::vector<double> ones(8100, 1.0);
    WriteDiskInt(ones.data(), x, 8100, 0);
    ZeroDiskInt(x, 8050, area);  // more than a local block, across many files
    std::vector<double> back(8100);
    ReadDiskInt(x, back.data(), 8100, 0);
    for (int j = 0; j < 8100; j++) ASSERT_EQ(back[j], j < 8050 ? 0.0 : 1.0) << name << " " << j;
  }
}

TEST_F(DiskFile, DeleteRemovesTheFilesOfTheCapacity) {
  DiskFileLimbs = 100;
  DiskInt x = Number("D");
  std::vector<double> data(300, 1.0);
  WriteDiskInt(data.data(), x, 300, 0);  // D-00, D-01, D-02
  x._Alloc = 100;                        // files 0 and 1, whatever _FileStart says
  x._FileStart = 150;
  DeleteDiskInt(x);
  EXPECT_FALSE(folder_.Exists("D-00"));
  EXPECT_FALSE(folder_.Exists("D-01"));
  EXPECT_TRUE(folder_.Exists("D-02"));
  DeleteDiskInt(x);  // the files are gone: passed over silently
  x._Alloc = 99;
  DeleteDiskInt(x);
  EXPECT_TRUE(folder_.Exists("D-02"));
}

TEST_F(DiskFile, StoredLimbsStopAtTheFirstGap) {
  DiskFileLimbs = 100;
  DiskInt x = Number("S");
  EXPECT_EQ(StoredDiskIntLimbs(x), 0);
  std::vector<double> data(250, 1.0);
  WriteDiskInt(data.data(), x, 250, 0);
  EXPECT_EQ(StoredDiskIntLimbs(x), 250);
  EXPECT_EQ(StoredDiskIntLimbs(Number("S", 120)), 130);
  EXPECT_EQ(StoredDiskIntLimbs(Number("S", 260)), 0);
  unlink("S-01");
  EXPECT_EQ(StoredDiskIntLimbs(x), 100);
}

// Every failure of the platform ends the run with its own message.
TEST_F(DiskFile, FailuresAreFatalWithTheirMessages) {
  std::vector<double> data = Counting(4, 0);
  WriteFileLimbs("Short", data.data(), 0, 4);
  mkdir("Folder", 0700);
  double buf[8];
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message;
  };
  const Case cases[] = {
      {"missing file", [&] { ReadFileLimbs("Missing", buf, 0, 1); }, "ERROR, file cannot be opened for reading"},
      {"read from the end", [&] { ReadFileLimbs("Short", buf, 4, 1); }, "ERROR, read in file did not succeed"},
      {"read across the end", [&] { ReadFileLimbs("Short", buf, 2, 4); }, "ERROR, read in file did not succeed"},
      {"write to a folder", [&] { WriteFileLimbs("Folder", data.data(), 0, 1); },
       "ERROR, file cannot be opened for writing"},
      {"seek before the start", [&] { WriteFileLimbs("Short", data.data(), -1, 1); },
       "ERROR, lseek in file cannot be done"},
      {"full device", [&] { WriteFileLimbs("/dev/full", data.data(), 0, 4); }, "ERROR, write in file did not succeed"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT((ToStderr(), c.run()), testing::ExitedWithCode(FatalExitStatus), c.message) << c.what;
}

// A real file system that fills up part-way through one write: the first
// call stores what fits, the continuation finds no room.
TEST_F(DiskFile, FullDiskIsFatalWithTheWriteMessage) {
  std::string mountPoint = folder_.File("tiny");
  mkdir(mountPoint.c_str(), 0700);
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "mounting a small tmpfs is not permitted here";
  std::vector<double> data(32768, 1.0);  // 256 KB
  std::string file = mountPoint + "/X-00";
  EXPECT_EXIT((ToStderr(), WriteFileLimbs(file.c_str(), data.data(), 0, int64_t(data.size()))),
              testing::ExitedWithCode(FatalExitStatus), "ERROR, write in file did not succeed");
  umount(mountPoint.c_str());
}

}  // namespace

#include "disk/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "control/runtime.h"

int32_t DiskFileLimbs = 250000000;
void (*BeforeFileChange)(const char* name) = nullptr;

namespace {

// One system call moves at most this much: Linux caps a single transfer
// just below 2^31 bytes, and a file holds 2,000,000,000.
constexpr int64_t MaxTransferBytes = int64_t(1) << 30;

// Positions are limbs; the byte offset 8 p passes 2^31 within one file.
off_t ByteOffset(int64_t p) { return off_t(8) * off_t(p); }

// Cuts the range [p, p + n) of x's file space at the file boundaries and
// hands each piece, with its place in the buffer, to transfer.
template <typename Buffer, typename Transfer>
void ForEachFilePiece(const DiskInt& x, Buffer buf, int32_t n, int32_t i, Transfer transfer) {
  if (n <= 0) return;
  const int64_t limbs = DiskFileLimbs;
  const int64_t p = int64_t(x._FileStart) + i;
  const int64_t q = p + n - 1;
  char name[DiskFileNameSize];
  for (int64_t k = p / limbs; k <= q / limbs; k++) {
    int64_t s = k == p / limbs ? p - limbs * k : 0;
    int64_t e = k == q / limbs ? q + 1 - limbs * k : limbs;
    MakeDiskFileName(x, int32_t(k), name);
    transfer(name, buf, s, e - s);
    buf += e - s;
  }
}

}  // namespace

void MakeDiskFileName(const DiskInt& x, int32_t k, char* out) {
  std::snprintf(out, DiskFileNameSize, "%s-%02d", x._Name, int(k));
}

void ReadFileLimbs(const char* name, double* buf, int64_t s, int64_t n) {
  StartTimer(ReadingTimer);
  int fd = open(name, O_RDONLY);
  if (fd < 0) FatalError("ERROR, file cannot be opened for reading");
  if (s < 0) {
    n += s;
    buf += -s;
    s = 0;
    if (n <= 0) {
      close(fd);
      StopTimer(ReadingTimer);
      return;
    }
  }
  if (lseek(fd, ByteOffset(s), SEEK_SET) < 0) FatalError("ERROR, lseek in file cannot be done");
  char* at = reinterpret_cast<char*>(buf);
  int64_t left = 8 * n;
  while (left > 0) {
    ssize_t got = read(fd, at, size_t(left < MaxTransferBytes ? left : MaxTransferBytes));
    if (got < 0 && errno == EINTR) continue;
    // 0 bytes: the end of the file came before the range did.
    if (got <= 0) FatalError("ERROR, read in file did not succeed");
    at += got;
    left -= got;
  }
  close(fd);
  StopTimer(ReadingTimer);
}

void WriteFileLimbs(const char* name, const double* buf, int64_t s, int64_t n) {
  if (BeforeFileChange != nullptr) BeforeFileChange(name);
  StartTimer(WritingTimer);
  // No O_TRUNC: a write replaces only the bytes it covers.
  int fd = open(name, O_WRONLY | O_CREAT, S_IRUSR | S_IWUSR);
  if (fd < 0) FatalError("ERROR, file cannot be opened for writing");
  struct stat before;
  const off_t earlierEnd = fstat(fd, &before) == 0 ? before.st_size : -1;
  // A failed write leaves the number broken anyway; what it added past the
  // earlier end is given back, which on a full disk makes room for the log.
  auto fail = [&]() {
    if (earlierEnd >= 0) {
      struct stat now;
      if (fstat(fd, &now) == 0 && now.st_size > earlierEnd && ftruncate(fd, earlierEnd) != 0) {
        // Nothing more can be given back; the report still goes out.
      }
    }
    close(fd);
    FatalError("ERROR, write in file did not succeed");
  };
  if (lseek(fd, ByteOffset(s), SEEK_SET) < 0) FatalError("ERROR, lseek in file cannot be done");
  const char* at = reinterpret_cast<const char*>(buf);
  int64_t left = 8 * n;
  while (left > 0) {
    ssize_t put = write(fd, at, size_t(left < MaxTransferBytes ? left : MaxTransferBytes));
    if (put < 0 && errno == EINTR) continue;
    // A full disk shows as a short write followed by a failing one.
    if (put <= 0) fail();
    at += put;
    left -= put;
  }
  StopTimer(WritingTimer);
  // Close reports a deferred write failure on some file systems.
  if (close(fd) != 0) FatalError("ERROR, write in file did not succeed");
}

void ReadDiskInt(const DiskInt& x, double* buf, int32_t n, int32_t i) {
  ForEachFilePiece(x, buf, n, i, ReadFileLimbs);
}

void WriteDiskInt(const double* buf, const DiskInt& x, int32_t n, int32_t i) {
  ForEachFilePiece(x, buf, n, i, WriteFileLimbs);
}

void WriteDiskIntClipped(const double* buf, const DiskInt& x, int32_t n, int32_t i) {
  if (i < 0) {
    buf += -i;
    n += i;
    i = 0;
  }
  WriteDiskInt(buf, x, n, i);
}

void ZeroDiskInt(const DiskInt& x, int32_t n) {
  double local[DiskBlockLimbs];
  const bool lent = BorrowedBuffer != nullptr && BorrowedBufferSize > 0;
  double* block = lent ? BorrowedBuffer : local;
  int32_t b = lent ? BorrowedBufferSize : DiskBlockLimbs;
  for (int32_t j = 0; j < b; j++) block[j] = 0.0;
  for (int32_t at = 0; at < n; at += b) WriteDiskInt(block, x, n - at < b ? n - at : b, at);
}

void DeleteDiskInt(const DiskInt& x) {
  char name[DiskFileNameSize];
  for (int32_t k = 0; k <= x._Alloc / DiskFileLimbs; k++) {
    MakeDiskFileName(x, k, name);
    if (BeforeFileChange != nullptr) BeforeFileChange(name);
    unlink(name);  // a file never written is simply not there
  }
}

int64_t StoredDiskIntLimbs(const DiskInt& x) {
  const int64_t limbs = DiskFileLimbs;
  const int64_t start = x._FileStart;
  char name[DiskFileNameSize];
  int64_t end = 0;  // first position not present
  for (int64_t k = start / limbs;; k++) {
    MakeDiskFileName(x, int32_t(k), name);
    struct stat info;
    if (stat(name, &info) != 0) break;
    int64_t inFile = int64_t(info.st_size) / 8;
    if (inFile > limbs) inFile = limbs;
    end = limbs * k + inFile;
    if (inFile < limbs) break;
  }
  return end > start ? end - start : 0;
}

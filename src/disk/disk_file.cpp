#include "disk/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "runtime/runtime.h"

int32_t DiskFileLimbs = 250000000;
bool GuardFileLengths = false;
void (*BeforeFileChange)(const char* name) = nullptr;

namespace {

// One system call moves at most this much: Linux caps a single transfer
// just below 2^31 bytes, and a file holds 2,000,000,000.
constexpr int64_t MaxTransferBytes = int64_t(1) << 30;

// Positions are limbs; the byte offset 8 p passes 2^31 within one file.
off_t ByteOffset(int64_t p) { return off_t(8) * off_t(p); }

// The layer's error text, then on its own line the file and why: the
// system's reason, or what the layer found.
[[noreturn]] void FileError(const char* message, const char* name, const char* reason) {
  FatalError("%s\nFile %s: %s", message, name, reason);
}
[[noreturn]] void FileError(const char* message, const char* name, int error) {
  FileError(message, name, std::strerror(error));
}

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

// What this process knows of each file it has used: which file it is and
// how many bytes it holds at least. Nothing here shortens a file (but a
// failed write, which ends the run), so one found shorter was cut from
// outside while the run went on: its numbers are
// lost, and the run must end rather than read zeros from the holes a later
// write leaves. A file removed and made anew under the name is known afresh
// when its inode differs; its lost part reads past its end. (File systems
// reuse inodes at once, which is why tests that remove files behind the
// layer's back run without the guard.)
struct KnownFile {
  dev_t device;
  ino_t inode;
  off_t bytes;
};

std::unordered_map<std::string, KnownFile>& KnownFiles() {
  static std::unordered_map<std::string, KnownFile> files;
  return files;
}

// Checks the open file against what is known of it (names are relative to
// the run's folder, which a run never leaves). Returns the file's length, or
// -1 when it cannot be had.
off_t CheckKnownFile(int fd, const char* name, const char* failure) {
  struct stat now {};
  if (fstat(fd, &now) != 0) return -1;
  if (!GuardFileLengths) return now.st_size;
  auto [it, fresh] = KnownFiles().try_emplace(name, KnownFile{now.st_dev, now.st_ino, now.st_size});
  if (!fresh) {
    if (it->second.device != now.st_dev || it->second.inode != now.st_ino) {
      it->second = KnownFile{now.st_dev, now.st_ino, now.st_size};
    } else if (now.st_size < it->second.bytes) {
      close(fd);
      FileError(failure, name, "it is shorter than what this run wrote into it (cut from outside)");
    }
  }
  return now.st_size;
}

void ForgetFile(const char* name) {
  if (GuardFileLengths) KnownFiles().erase(name);
}

}  // namespace

void RemoveDiskFile(const char* name) {
  if (BeforeFileChange != nullptr) BeforeFileChange(name);
  ForgetFile(name);
  unlink(name);
}

void MakeDiskFileName(const DiskInt& x, int32_t k, char* out) {
  std::snprintf(out, DiskFileNameSize, "%s-%02d", x._Name, int(k));
}

void ReadFileLimbs(const char* name, double* buf, int64_t s, int64_t n) {
  StartTimer(ReadingTimer);
  int fd = open(name, O_RDONLY);
  if (fd < 0) FileError("ERROR, file cannot be opened for reading", name, errno);
  CheckKnownFile(fd, name, "ERROR, read in file did not succeed");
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
  if (lseek(fd, ByteOffset(s), SEEK_SET) < 0) FileError("ERROR, lseek in file cannot be done", name, errno);
  char* at = reinterpret_cast<char*>(buf);
  int64_t left = 8 * n;
  while (left > 0) {
    ssize_t got = read(fd, at, size_t(left < MaxTransferBytes ? left : MaxTransferBytes));
    if (got < 0 && errno == EINTR) continue;
    // 0 bytes: the end of the file came before the range did.
    if (got < 0) FileError("ERROR, read in file did not succeed", name, errno);
    if (got == 0) FileError("ERROR, read in file did not succeed", name, "it ends before the part to be read");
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
  if (fd < 0) FileError("ERROR, file cannot be opened for writing", name, errno);
  const off_t earlierEnd = CheckKnownFile(fd, name, "ERROR, write in file did not succeed");
  // A failed write leaves the number broken anyway; what it added past the
  // earlier end is given back, which on a full disk makes room for the log.
  auto fail = [&](int error) {
    if (earlierEnd >= 0) {
      struct stat now;
      if (fstat(fd, &now) == 0 && now.st_size > earlierEnd && ftruncate(fd, earlierEnd) != 0) {
        // Nothing more can be given back; the report still goes out.
      }
    }
    close(fd);
    FileError("ERROR, write in file did not succeed", name, error);
  };
  if (lseek(fd, ByteOffset(s), SEEK_SET) < 0) FileError("ERROR, lseek in file cannot be done", name, errno);
  const char* at = reinterpret_cast<const char*>(buf);
  int64_t left = 8 * n;
  while (left > 0) {
    ssize_t put = write(fd, at, size_t(left < MaxTransferBytes ? left : MaxTransferBytes));
    if (put < 0 && errno == EINTR) continue;
    // A full disk shows as a short write followed by a failing one.
    // A write of 0 bytes without an error is taken as the full disk it is.
    if (put <= 0) fail(put < 0 ? errno : ENOSPC);
    at += put;
    left -= put;
  }
  StopTimer(WritingTimer);
  if (GuardFileLengths) {
    KnownFile& known = KnownFiles()[name];
    if (ByteOffset(s + n) > known.bytes) known.bytes = ByteOffset(s + n);
  }
  // Close reports a deferred write failure on some file systems.
  if (close(fd) != 0) FileError("ERROR, write in file did not succeed", name, errno);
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

void ZeroDiskInt(const DiskInt& x, int32_t n, DiskWorkArea area) {
  double local[DiskBlockLimbs];
  const bool lent = area.Data != nullptr && area.Size > 0;
  double* block = lent ? area.Data : local;
  int32_t b = lent ? area.Size : DiskBlockLimbs;
  for (int32_t j = 0; j < b; j++) block[j] = 0.0;
  for (int32_t at = 0; at < n; at += b) WriteDiskInt(block, x, n - at < b ? n - at : b, at);
}

void DeleteDiskInt(const DiskInt& x) {
  char name[DiskFileNameSize];
  for (int32_t k = 0; k <= x._Alloc / DiskFileLimbs; k++) {
    MakeDiskFileName(x, k, name);
    RemoveDiskFile(name);  // a file never written is simply not there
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

#include "control/work_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// The lock this process holds: its file, removed at the end of the process
// while the lock is still held, so that no other run locks a file that is
// about to lose its name.
int HeldLock = -1;
std::string HeldLockPath;

void ReleaseAtExit() {
  if (HeldLock < 0) return;
  unlink(HeldLockPath.c_str());
  close(HeldLock);
  HeldLock = -1;
}
}  // namespace

FolderLock LockWorkFolder(const std::string& folder, std::string& reason) {
  if (HeldLock >= 0) return FolderLock::Taken;
  const std::string path = folder + "/" + WorkFolderLockName;
  for (;;) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      reason = std::strerror(errno);
      return FolderLock::Unwritable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(fd);
      if (error == EWOULDBLOCK) return FolderLock::Held;
      reason = std::strerror(error);
      return FolderLock::Unwritable;
    }
    // The run that held it may have removed the file between our open and
    // our lock: a lock on a file without that name guards nothing. Try again
    // with the file the name now gives.
    struct stat opened {}, named {};
    if (fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      HeldLock = fd;
      HeldLockPath = path;
      std::atexit(ReleaseAtExit);
      return FolderLock::Taken;
    }
    close(fd);
  }
}

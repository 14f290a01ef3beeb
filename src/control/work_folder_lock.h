// One run per work folder: an exclusive advisory lock (flock) on the lock
// file in the folder, taken before a run writes anything there. The kernel
// releases it when the process ends in any way, so a killed run never blocks
// the next one; a run that ends removes the file.
#pragma once
#include <string>

constexpr const char* WorkFolderLockName = "Torvex.lock";

enum class FolderLock {
  Taken,      // this process holds the lock until it ends
  Held,       // another process holds it: the run must not start
  Unwritable  // the folder takes no new file: no run can write there either
};

// Takes the lock on folder/Torvex.lock without waiting. On Unwritable,
// reason receives the system's reason. Taking it twice in one process
// returns Taken.
FolderLock LockWorkFolder(const std::string& folder, std::string& reason);

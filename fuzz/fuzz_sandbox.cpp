#include "fuzz_sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

extern "C" {
[[noreturn]] void __real_exit(int status);
FILE* __real_fopen(const char* name, const char* mode);
int __real_fclose(FILE* f);
}

namespace {
std::string Folder;
bool Guarded = false;
jmp_buf Back;
int ExitStatus = -1;
std::set<FILE*>* Open = nullptr;  // streams opened by the guarded call
}  // namespace

extern "C" {
// The code under test ends the process on a refusal: while guarded, exit
// returns to RunGuarded instead (only plain C frames lie in between).
[[noreturn]] void __wrap_exit(int status) {
  if (Guarded) {
    ExitStatus = status;
    longjmp(Back, 1);
  }
  __real_exit(status);
}

FILE* __wrap_fopen(const char* name, const char* mode) {
  // A name with a folder in it may lead anywhere: the fuzzer must not make
  // the code under test write there. Refused like a file that cannot be made.
  if (Guarded && std::strpbrk(mode, "wa+") != nullptr && std::strchr(name, '/') != nullptr) {
    errno = EACCES;
    return nullptr;
  }
  FILE* f = __real_fopen(name, mode);
  if (Guarded && f != nullptr) Open->insert(f);
  return f;
}

int __wrap_fclose(FILE* f) {
  if (Open != nullptr) Open->erase(f);
  return __real_fclose(f);
}
}

void EnterScratchFolder() {
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/torvex-fuzz-XXXXXX" : "/tmp/torvex-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("scratch folder");
    std::abort();
  }
  Folder = pattern;
  Open = new std::set<FILE*>;
  // The folder goes when the fuzzer ends.
  std::atexit([] {
    EmptyScratchFolder();
    rmdir(Folder.c_str());
  });
}

void EmptyScratchFolder() {
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (unlink(e->d_name) != 0) rmdir(e->d_name);
  }
  closedir(dir);
}

void WriteScratchFile(const char* name, const void* data, size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, data, size) != ssize_t(size)) std::abort();
  close(fd);
}

int RunGuarded(void (*body)(void*), void* context) {
  ExitStatus = -1;
  Guarded = true;
  if (setjmp(Back) == 0) body(context);
  Guarded = false;
  // A refusal leaves its stream open, which the real process closes as it
  // ends; a call that returns must have closed what it opened.
  if (ExitStatus == -1 && !Open->empty()) {
    std::fprintf(stderr, "the code under test returned with %zu streams left open\n", Open->size());
    std::abort();
  }
  for (FILE* f : *Open) __real_fclose(f);
  Open->clear();
  return ExitStatus;
}

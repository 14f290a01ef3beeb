// Fuzz target: the decompressor's companion-file reader, data-file checks
// and dialogue, on a compressed result whose files and answers come from the
// input. Layout of an input:
//   byte 0      flags: 1 companion file present, 2 data file present,
//               4 the Sqrt2 result instead of Pi, 8 packed values reduced
//               below 10^9 (a data file as a computation writes it)
//   byte 1      n, the length of the companion file's text (below 64)
//   n bytes     the companion file
//   2 bytes     m (little-endian, below 1024), the data file's length
//   m bytes     the data file
//   the rest    the answers of the dialogue
// An extract is at most what 1024 bytes of data hold (2286 digits), so that
// even "x digits every 1 digit" stays quick.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_sandbox.h"
#include "control/run_driver.h"
#include "results/decompressor.h"

extern "C" FILE* __real_fopen(const char* name, const char* mode);

namespace {

struct Call {
  const char* base;
  std::string answers;
  FILE* console;
  int status;
};

void Decompress(void* context) {
  Call& call = *static_cast<Call*>(context);
  FILE* in = fmemopen(call.answers.data(), call.answers.size(), "r");
  call.status = DecompressResult(call.base, in, call.console);
  std::fclose(in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* console = __real_fopen("/dev/null", "w");
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  size_t at = 1;
  const size_t infoLength = data[at++] % 64;
  if (at + infoLength + 2 > size) return 0;
  const uint8_t* info = data + at;
  at += infoLength;
  const size_t dataLength = (data[at] | size_t(data[at + 1]) << 8) % 1024;
  at += 2;
  if (at + dataLength > size) return 0;
  std::vector<uint8_t> packed(data + at, data + at + dataLength);
  at += dataLength;

  const char* base = flags & 4 ? "Sqrt2" : "Pi";
  if (flags & 8)
    for (size_t i = 0; i + 4 <= packed.size(); i += 4) {
      uint32_t v;
      std::memcpy(&v, &packed[i], 4);
      v %= 1000000000u;
      std::memcpy(&packed[i], &v, 4);
    }
  std::string name(base);
  if (flags & 1) WriteScratchFile((name + "-info").c_str(), info, infoLength);
  if (flags & 2) WriteScratchFile((name + "-00").c_str(), packed.data(), packed.size());

  Call call{base, std::string(reinterpret_cast<const char*>(data + at), size - at), console, -1};
  // fmemopen cannot open an empty buffer for reading: one blank stands for no input.
  if (call.answers.empty()) call.answers = " ";
  int exited = RunGuarded(Decompress, &call);
  // The decompressor answers with a status; it never ends the process.
  if (exited != -1) {
    std::fprintf(stderr, "the decompressor ended the process with status %d\n", exited);
    __builtin_trap();
  }
  if (call.status != 0 && call.status != RefusedStatus) __builtin_trap();
  EmptyScratchFolder();
  return 0;
}

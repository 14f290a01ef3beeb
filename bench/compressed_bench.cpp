// Time and peak memory of storing and extracting a compressed result:
//   compressed_bench DIGITS compress     (writes AA, then Pi and Pi-info)
//   compressed_bench DIGITS decompress   (reads Pi into out.txt, default layout)
// Run each phase in its own process (bench/compressed_memory.sh) so that the
// peak resident size belongs to that phase; compare two digit counts to see
// that no buffer grows with the size of the result.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "runtime/runtime.h"
#include "disk/disk_file.h"
#include "results/compressed.h"
#include "results/decompressor.h"

namespace {

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIGITS compress|decompress\n", argv[0]);
    return 2;
  }
  const double digits = std::atof(argv[1]);
  const int32_t limbs = int32_t(digits / 12) + 2;
  const long before = PeakKilobytes();
  double seconds = 0;
  if (std::strcmp(argv[2], "compress") == 0) {
    // The source is made on disk in blocks, as a disk computation leaves it.
    DiskInt source, target;
    InitDiskInt(source, "AA", limbs);
    std::mt19937_64 gen(1);
    static double block[DiskBlockLimbs];
    for (int32_t at = 0; at < limbs; at += DiskBlockLimbs) {
      int32_t n = limbs - at < DiskBlockLimbs ? limbs - at : DiskBlockLimbs;
      for (int32_t j = 0; j < n; j++) block[j] = double(gen() % 1000000000000ULL);
      WriteDiskInt(block, source, n, at);
    }
    source._N = limbs;
    InitDiskInt(target, "Pi", limbs);
    double start = GetSeconds();
    WriteCompressedResult(source, digits, target);
    seconds = GetSeconds() - start;
    DeleteDiskInt(source);
  } else {
    std::string answers = "1\nout.txt\n0\n0\n";
    FILE* in = fmemopen(answers.data(), answers.size(), "r");
    FILE* console = std::fopen("/dev/null", "w");
    double start = GetSeconds();
    int status = DecompressResult("Pi", in, console);
    seconds = GetSeconds() - start;
    if (status != 0) {
      std::fprintf(stderr, "decompression failed with status %d\n", status);
      return 1;
    }
  }
  std::printf("%s %.0f digits: %.2f s, peak resident %ld KB (%ld KB at start)\n", argv[2], digits, seconds,
              PeakKilobytes(), before);
  return 0;
}

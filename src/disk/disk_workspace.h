// What the products and Newton iterations of disk numbers work in, one
// product at a time: the FFT workspace whose buffers A and B hold the held
// and piece spectra (or the NTT product's residues), the disk work buffer W,
// the switch to the NTT path, the NTT product's scratch and the cache of a
// first factor's residues.
// Nothing here is process-wide: a caller builds one and hands it down.
// Owns: nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "disk/diskint.h"
#include "fft/fft.h"

struct NTTWorkspace;  // the NTT product's scratch, built by InitNTT

// Residues of a first factor kept in the files A000 .. for the next product.
struct ResidueCache {
  int32_t NCRT = 0;       // primes of the kept files; 0: none kept
  double Count = 0;       // residues per kept file
  int32_t Digits = 0;     // digits per element of the kept residues
  int32_t Negative = 0;   // 1: they are the residues of -A, A being negative
  // For a checked product (modular/ntt_product_check.h): A's residue modulo
  // ResiduePrime and the prefixes kept in R000, -1 when none were kept.
  uint64_t Residue = 0;
  int64_t Prefixes = -1;
  bool LastProductByNTT = false;  // the workspace's last disk product was made by NTT
};

// Options of one product about its first factor's residues (NTT path only).
struct ResidueOptions {
  bool Keep = false;   // keep the first factor's residue files for the next product
  bool Reuse = false;  // take the first factor's residues from the kept files
};

// The residues (limb 0 as unit) that the factors of a checked product of
// two disk numbers must be read with, where the caller knows them from
// where they were written or last checked: a product whose reads of a
// factor give another fails its check, as a wrong limb does.
struct KnownFactors {
  std::optional<uint64_t> X, Y;
};

struct DiskWorkspace {
  FFTWorkspace* FFT = nullptr;
  double* WorkBuffer = nullptr;  // W: 2k + 1 doubles, k = floor(N / 3)
  int32_t WorkBufferSize = 0;    // usable length 2k, in limbs
  bool NTTReady = false;         // the NTT engine is set up: long products take it
  std::shared_ptr<NTTWorkspace> NTT;  // the NTT product's scratch (shared: its type is the modular layer's)
  ResidueCache Cached;
  // A product one limb longer than W (rare), grown on first need.
  double* Spare = nullptr;
  int32_t SpareSize = 0;
  // One block of the streamed additions of the piece products (not counted
  // as allocated memory, as a block on the stack would not be).
  std::unique_ptr<double[]> Block;
  void* Blocks[2] = {};  // the allocations behind WorkBuffer and Spare
  // Called, when set, once in every checked disk product by FFT with the
  // first limbs it deposits, before they are written and their residue is
  // taken: lets a test put a fault into the product. Null in a run.
  void (*ProductFault)(double* limbs, int32_t n) = nullptr;
  // Called, when set, with the limbs of a factor on disk (x) that a disk
  // product has just read, before it uses them: lets a test misread them
  // once, the file itself intact. Null in a run.
  void (*ReadFault)(const DiskInt& x, double* limbs, int32_t n) = nullptr;
  // Called, when set, in every checked NTT product with its coefficients
  // modulo each prime (`prime`) before the CRT: a test's wrong coefficient.
  void (*CoefficientFault)(double* coefficients, int64_t count, double prime) = nullptr;
};

// Builds d over the FFT workspace fft: W of 2 floor(fft.N / 3) + 1 doubles
// through AllocDoubles, the FFT path for every product, no kept residues.
// Frees what an earlier call built in d.
void NewDiskWorkspace(FFTWorkspace& fft, DiskWorkspace& d);
void FreeDiskWorkspace(DiskWorkspace& d);

// The first `limbs` limbs of W as the work area of streamed linear
// operations, between products (a product overwrites W).
inline DiskWorkArea WorkBufferArea(const DiskWorkspace& d, int32_t limbs) { return DiskWorkArea{d.WorkBuffer, limbs}; }

// Conversions between disk numbers (limbs of 12 digits) and residues of
// g-digit elements modulo the NCRT primes of the product whose NTT workspace
// they are handed: residues
// out through one file per prime, and convolution coefficients back through
// the CRT into the limbs of a result. Keeps no state of its own.
#pragma once
#include <cstdint>
#include <functional>

#include "disk/diskint.h"
#include "modular/ntt_workspace.h"

// A raw array of 8-byte residues, residue j at byte 8j, no header.
struct ResidueFile {
  double Count = 0;   // residues the file holds
  char Name[24] = "";
};

// Adds digits start .. end-1 of the stream src (words of a digits, least
// significant first) into the stream dst (words of b digits), beginning at
// digit pos of dst[0]. dst is not cleared.
void RegroupDigits(const NTTWorkspace& w, const double* src, int32_t a, int32_t start, int32_t end, double* dst, int32_t b, int32_t pos);

// out[i*stride] = (the number of base-10^14 digits chunks[0 .. count-1]) mod p_i, every prime i.
void ResiduesOfChunks(const NTTWorkspace& w, const double* chunks, int32_t count, double* out, int64_t stride);

// out[i*n + j] = element j (g digits) of the limbs mod p_i.
void ResiduesOfElements(NTTWorkspace& w, const double* limbs, int32_t g, int32_t n, double* out);

// Elements per chunk of ComputeDiskModulos with a buffer of bufSize doubles;
// 0 when the buffer cannot hold the 12 elements of one group.
int64_t ResidueChunkElements(const NTTWorkspace& w, int64_t bufSize, int32_t g);

// The smallest scratch (in doubles) with which both ComputeDiskModulos and
// CRTDiskModulos take chunks of `groups` groups of 12 elements: a product of
// many primes of many digits on a short transform needs more than the
// transform's own buffers.
int64_t ResidueBufferSize(const NTTWorkspace& w, int32_t g, int32_t groups);

// Called with each chunk of limbs a conversion reads, in order from limb 0
// up: those of |X|, the top chunk completed by zeros to whole elements (a
// product's check takes its factors' digits there, bignum/residue_check.h),
// on one task beside the conversion of that chunk.
using LimbChunkSink = std::function<void(const double* limbs, int64_t n)>;

// Residues of all 12*ceil(X._N/g) elements of X: prime 0 into out, prime i
// into files[i] (with its Count), i = 1 .. NCRT-1. buf: bufSize doubles of
// scratch. With out null, prime 0 goes to files[0] like the others. With
// negate set, the residues are those of -X (X negative: a negative top limb).
// With more than one thread, files are written and limbs read while the
// threads form another chunk's residues; within the call, one thread at a
// time uses files. seen, when set, receives the limbs converted; readFault,
// when set, each run of limbs just read (a test's misread, as the disk
// workspace's ReadFault).
void ComputeDiskModulos(NTTWorkspace& w, const DiskInt& X, int32_t g, double* out, ResidueFile* files, double* buf, int64_t bufSize,
                        bool negate = false, const LimbChunkSink* seen = nullptr,
                        void (*readFault)(const DiskInt& x, double* limbs, int32_t n) = nullptr);

// CRT of n coefficients with residues res[i*n + j] (weighted in place), each
// added into out at digit j*g, until the limb index reaches outLimbs.
void BatchCRT(NTTWorkspace& w, double* res, int32_t g, int32_t n, double* out, int32_t outLimbs);

// Rebuilds the product limbs from the coefficient residues: files 0 .. NCRT-2
// and lastRes (prime NCRT-1) hold coefficients skip, skip+1, ...; total is the
// full product's limb count. C keeps its top C._Alloc limbs; C._N is set.
// With negate set, C receives minus the product (a negative top limb). With
// more than one thread, the files are read and C written while the threads
// run the CRT of another chunk. formed, when set, receives the residue
// modulo ResiduePrime (bignum/residue_check.h) of every limb the CRT forms,
// kept or below C's limb 0, with C's limb 0 as unit.
void CRTDiskModulos(NTTWorkspace& w, const ResidueFile* files, const double* lastRes, int32_t g, DiskInt& C, int32_t total,
                    int32_t skip, double* buf, int64_t bufSize, bool negate = false, uint64_t* formed = nullptr);

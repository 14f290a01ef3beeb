// The only code that touches the scratch files of disk numbers: positions to
// files and byte offsets, block transfers that always complete or fail
// fatally, zero fill and deletion, with the reading and writing timers.
// Owns: DiskFileLimbs (limbs per file; lowered only by tests).
#pragma once
#include <cstdint>

#include "disk/diskint.h"

// 250,000,000 limbs = 2,000,000,000 bytes per file.
extern int32_t DiskFileLimbs;

void MakeDiskFileName(const DiskInt& x, int32_t k, char* out);
void ReadFileLimbs(const char* name, double* buf, int64_t s, int64_t n);
void WriteFileLimbs(const char* name, const double* buf, int64_t s, int64_t n);
void ReadDiskInt(const DiskInt& x, double* buf, int32_t n, int32_t i);
void WriteDiskInt(const double* buf, const DiskInt& x, int32_t n, int32_t i);
void WriteDiskIntClipped(const double* buf, const DiskInt& x, int32_t n, int32_t i);
void ZeroDiskInt(const DiskInt& x, int32_t n);
void DeleteDiskInt(const DiskInt& x);

// The only code that touches the scratch files of disk numbers: positions to
// files and byte offsets, block transfers that always complete or fail
// fatally, zero fill and deletion, with the reading and writing timers.
// Owns: DiskFileLimbs (limbs per file; lowered only by tests),
// GuardFileLengths (set by the run driver).
#pragma once
#include <cstdint>

#include "disk/diskint.h"

// 250,000,000 limbs = 2,000,000,000 bytes per file.
extern int32_t DiskFileLimbs;

// Room a caller gives MakeDiskFileName: 19 name characters, "-", the file
// number and the terminating zero, with margin for a lowered DiskFileLimbs.
constexpr int DiskFileNameSize = 32;

// When set, a transfer of a file found shorter than what this process has
// written into it (cut from outside while the run goes on) is fatal: the
// holes a later write would leave read as zeros.
extern bool GuardFileLengths;

// When set, called with a file's name just before the layer writes to it or
// deletes it: the resume file steps aside before the numbers it describes
// change. The callee may clear it.
extern void (*BeforeFileChange)(const char* name);

// out receives x._Name + "-" + k in two digits (at least DiskFileNameSize bytes).
void MakeDiskFileName(const DiskInt& x, int32_t k, char* out);
// Per-file transfers of n limbs at limb position s of the named file. A
// transfer that stops short is continued until complete; one that can go no
// further (end of file, disk full, an error) is fatal; a failed write first
// gives back what it added beyond the file's earlier end, so that the error
// report finds room on a full disk. A negative s skips
// the part before the file start (the buffer keeps those places).
void ReadFileLimbs(const char* name, double* buf, int64_t s, int64_t n);
void WriteFileLimbs(const char* name, const double* buf, int64_t s, int64_t n);
// Limbs i .. i + n - 1 of x, across files.
void ReadDiskInt(const DiskInt& x, double* buf, int32_t n, int32_t i);
void WriteDiskInt(const double* buf, const DiskInt& x, int32_t n, int32_t i);
// As WriteDiskInt; the part of the range below limb 0 is dropped.
void WriteDiskIntClipped(const double* buf, const DiskInt& x, int32_t n, int32_t i);
// Writes 0.0 into limbs 0 .. n - 1 of x, in blocks of area when one is lent.
void ZeroDiskInt(const DiskInt& x, int32_t n, DiskWorkArea area = {});
// Deletes one file of this layer's (a residue file, a file of a number); a
// missing one is passed over.
void RemoveDiskFile(const char* name);
// Deletes files 0 .. floor(_Alloc / DiskFileLimbs); missing files are passed over.
void DeleteDiskInt(const DiskInt& x);
// How many limbs from limb 0 of x on are present in its files without a gap
// (0 when its first file is missing). Lets a reader of stored data stop at
// its end instead of reading past it.
int64_t StoredDiskIntLimbs(const DiskInt& x);

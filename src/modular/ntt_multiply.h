// Products of two disk numbers by number-theoretic transforms modulo special
// primes, joined by the CRT, with residues streamed through files.
// Owns: CachedNCRT, CachedCount, CachedDigits, CachedNegative (the kept first-factor
// residues; their transform length and factor identity live in the workspace's cache fields).
#pragma once
#include <cstdint>

#include "disk/diskint.h"

extern int32_t CachedNCRT;  // primes of the kept residue files A000 ..; 0: none kept
extern double CachedCount;  // residues per kept file
extern int32_t CachedDigits;  // digits per element of the kept residues
extern int32_t CachedNegative;  // 1: they are the residues of -A, A being negative

// C = A * B truncated to C's capacity; a set delete flag consumes that factor's files.
void MulDiskIntByNTT(DiskInt& A, DiskInt& B, DiskInt& C, int deleteA = 0, int deleteB = 0);

// Limbs of product that the length, primes and digits chosen for factors of
// na and nb limbs can hold: a later product of at most this many limbs can
// take the first factor's kept residues.
int64_t NTTProductCapacity(int32_t na, int32_t nb);

// Deletes the first-factor residue files kept for a product that will not come.
void DiscardKeptResidues();

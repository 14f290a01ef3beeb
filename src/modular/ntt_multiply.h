// Products of two disk numbers by number-theoretic transforms modulo special
// primes, joined by the CRT, with residues streamed through files. A product
// works in the disk workspace it is handed: its NTT workspace (built by
// InitNTT) holds the transforms' scratch and the CRT constants, buffers A and
// B of its FFT workspace hold the residues, W converts the second factor, and the
// workspace's residue cache keys the kept residue files of a first factor
// (with the transform length and factor identity in the FFT workspace's cache).
// Owns: nothing.
#pragma once
#include <cstdint>

#include "disk/disk_workspace.h"
#include "disk/diskint.h"

// C = A * B truncated to C's capacity, carried (exact). C may be A or B; A
// may be B (a square). A set delete flag consumes that factor's files once
// read. options.Keep keeps A's residue files for the next product;
// options.Reuse takes them when they were kept for this A and fit.
// checked (not for squares): the product's name; its limbs are checked by
// residues (modular/ntt_product_check.h), and a failure is fatal, naming
// it (the run's checked products consume or overwrite their factors, so
// none could be made again). A checked product that reuses A's residues
// needs them kept by a checked one. known ties a checked product's reads
// of its factors (not negative ones) to the residues they were written or
// last checked with: a read that gives another fails the check, fatal too.
void MulDiskIntByNTT(DiskWorkspace& dw, DiskInt& A, DiskInt& B, DiskInt& C, int deleteA = 0, int deleteB = 0,
                     ResidueOptions options = {}, const char* checked = nullptr, const KnownFactors& known = {});

// Limbs of product that the length, primes and digits chosen (by dw's NTT
// tables) for factors of na and nb limbs can hold: a later product of at most this many limbs can
// take the first factor's kept residues.
int64_t NTTProductCapacity(const DiskWorkspace& dw, int32_t na, int32_t nb);

// Deletes the first-factor residue files kept for a product that will not come.
void DiscardKeptResidues(DiskWorkspace& dw);

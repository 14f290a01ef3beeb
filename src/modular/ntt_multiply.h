// Products of two disk numbers by number-theoretic transforms modulo special
// primes, joined by the CRT, with residues streamed through files.
#pragma once
#include <cstdint>

#include "disk/diskint.h"

// C = A * B truncated to C's capacity; a set delete flag consumes that factor's files.
void MulDiskIntByNTT(DiskInt& A, DiskInt& B, DiskInt& C, int deleteA = 0, int deleteB = 0);

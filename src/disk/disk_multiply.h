// Products with at least one disk factor: a held factor transformed once and
// the other streamed in pieces, squares, and the Newton update ShiftAndAdd.
// Every operation works in the disk workspace it is handed (its FFT buffers,
// work buffer W and residue cache); the choice between the FFT and the NTT
// path of a disk-by-disk product is made here, once.
// Owns: nothing.
#pragma once
#include <cstdint>
#include <optional>

#include "bignum/bigint.h"
#include "bignum/residue_check.h"
#include "disk/disk_workspace.h"
#include "disk/diskint.h"

// One pass of a disk product: the spectrum of the held factor (m limbs,
// transform length b) in buffer A times X streamed in pieces through W, into
// R. c > 0: the top c limbs of a longer product, added uncarried; c = 0: the
// top R._Alloc limbs, carried. overwrite: R starts from zero; square: X is the
// held factor itself (its pieces doubled). X may be R only when it fits R.
// held, expected: the held factor's limbs, and where the residue of what the
// pass deposits goes (bignum/residue_check.h), with R's limb 0 as unit; not
// for squares. kept, when set, keeps the residues of X's pieces (of b/3
// limbs, from X's top down) for further passes over the same X. written,
// when set (c = 0 with overwrite only), receives the residue of the limbs
// the pass leaves in R, taken as they are written, with R's limb 0 as unit;
// above, when set with it, that of those from limb aboveFrom up. streamed,
// when set (with held and expected), receives the residue of all of X's
// limbs as the pass saw them (X's limb 0 as unit): those its pieces read,
// those whose pieces' residues came from kept, and those below the lowest
// piece it reads, read apart before it writes; ResiduePrime when it read
// no piece of its own.
void SpecialMulByDiskInt(DiskWorkspace& dw, int32_t m, int32_t b, DiskInt& X, DiskInt& R, int32_t c, int overwrite,
                         int square, const double* held = nullptr, uint64_t* expected = nullptr,
                         PieceResidues* kept = nullptr, uint64_t* written = nullptr, int32_t aboveFrom = 0,
                         uint64_t* above = nullptr, uint64_t* streamed = nullptr);
// R = F X (top R._Alloc limbs kept), carried; R may be X. reuseFirst: F is
// the unchanged first factor of the previous product, whose transform is
// still in buffer A. Checked by residues (those of R's limbs taken as the
// pass writes them), made again once when R is not X (the workspace's
// ProductFault, when set, receives the first limbs written in each attempt).
// pieces, when set, holds the residues of X's pieces that an earlier
// product by the same X (unchanged since) formed, and keeps those this one
// forms. residue, when set, receives that of R's limbs (R's limb 0 as unit)
// that the check found, for a caller that makes over what it does next;
// above, when set, that of R's limbs at weights from 10^(12 aboveWeight) up,
// taken as they are written (those an addition aligned there keeps);
// streamed, when set, that of X's limbs as the product read them (as
// SpecialMulByDiskInt gives it). known, when set, is the residue X's limbs
// had where they were written or last checked (limb 0 as unit): a product
// that reads them otherwise fails its check as a wrong limb does, so that a
// misread of X is made again too (fatal when R is X).
void MulBigByDiskInt(DiskWorkspace& dw, BigInt& F, DiskInt& X, DiskInt& R, bool reuseFirst = false,
                     PieceResidues* pieces = nullptr, uint64_t* residue = nullptr, int32_t aboveWeight = 0,
                     uint64_t* above = nullptr, uint64_t* streamed = nullptr,
                     std::optional<uint64_t> known = std::nullopt);
// R = X Y by FFT pieces of X held in turn (top R._Alloc limbs kept), limbs
// left uncarried; overwrite: R starts from zero, else the product is added.
// R must not be X or Y.
void MulDiskIntByFFT(DiskWorkspace& dw, DiskInt& X, DiskInt& Y, DiskInt& R, int overwrite);
// Whether a disk product of `limbs` limbs kept goes by NTT.
bool ProductGoesByNTT(const DiskWorkspace& dw, int64_t limbs);
// R = X^2 (top R._Alloc limbs), carried; by NTT when the engine is set up and
// the square is long, with the options about X's residues. R must not be X.
// written, when set (FFT path), receives the residue of R's limbs (R's limb
// 0 as unit), taken as the carry pass writes them: with overwrite, that of
// the windowed sum of the whole square, as every pass drops the same lowest
// limbs, for a caller that checks the square (the workspace's ProductFault,
// when set, then receives its lowest limbs before the carry).
void SquareDiskInt(DiskWorkspace& dw, DiskInt& X, DiskInt& R, int overwrite, ResidueOptions options = {},
                   uint64_t* written = nullptr);
// R = X Y (top R._Alloc limbs), carried; by NTT when the engine is set up and
// the product is long. R may be X or Y only on the NTT path.
// checked: the product's name; it is checked by residues, on the FFT path
// against the windowed residues of its passes (made again once in pieces
// of half the length; the workspace's ProductFault, when set, receives the
// first limbs its first pass deposits), on the NTT path as MulDiskIntByNTT checks it.
// written, when set, receives the residue of R's limbs (R's limb 0 as
// unit): on the FFT path taken as the carry pass writes them. known ties
// the FFT path's reads of a checked product's factors.
void MulDiskInt(DiskWorkspace& dw, DiskInt& X, DiskInt& Y, DiskInt& R, ResidueOptions options = {},
                const char* checked = nullptr, uint64_t* written = nullptr, const KnownFactors& known = {});
// x = x 10^(12 a) + s y (s = +1 or -1), carried; x needs _N + a limbs of
// capacity (fatal otherwise). x and y must differ.
void ShiftAndAdd(DiskWorkspace& dw, DiskInt& x, int32_t a, DiskInt& y, int32_t s);

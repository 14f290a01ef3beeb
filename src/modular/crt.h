// TinyInt, the small base-10^7 integer of the Chinese remainder theorem, the
// per-product CRT constants and the choice of primes, transform length and
// digits per element of an NTT product.
// Owns: nothing (the constants live in the product's NTTWorkspace).
#pragma once
#include <cstdint>

struct TinyInt {
  int32_t _N = 0;             // digits in use, at least 1
  double* _Digits = nullptr;  // digit i weighs 10^(7i)
  void* _Block = nullptr;     // the allocation behind _Digits
};

struct CRTParameters {
  TinyInt M;                          // product of the NCRT primes
  int32_t CRTDigits = 0;              // digits allotted to M and to results
  double InvMTop = 0;                 // 1 / (two top digits of M)
  TinyInt* MultiplesOfM = nullptr;    // j*M, j < NCRT
  TinyInt* Cofactors = nullptr;       // M / p_i
  double* Weights = nullptr;          // (M / p_i)^-1 mod p_i
  double* Pow10 = nullptr;            // 10^i, i <= 14
  double* InvPow10 = nullptr;         // 1.0 / 10^i
  double* Split1e14 = nullptr;        // 10^14 pre-split for every prime (pairs)
  double* ChunkScratch = nullptr;     // 3*NCRT doubles
  TinyInt CRTResult;                  // the coefficient of the batch CRT
  // The same two for the workspace's lanes 1 .. Lanes-1 (lane 0 takes the
  // two above), for blocks of elements or coefficients that run at once.
  double* LaneChunkScratch = nullptr;  // 3*NCRT doubles per lane
  TinyInt* LaneResults = nullptr;
  int32_t Lanes = 1;                  // lanes the two were built for
  void* Blocks[6] = {};               // the allocations behind the six double arrays
};

struct NTTWorkspace;
struct NTTTables;

// Storage of n digits through the counting allocator; the value is 0.
void AllocTinyInt(TinyInt& a, int32_t n);
void FreeTinyInt(TinyInt& a);

void NormalizeTinyInt(TinyInt& a);
// c = a - b for a >= b; c may be a.
void SubstractTinyInt(const TinyInt& a, const TinyInt& b, TinyInt& c);
// c = a*x for an integer 0 <= x < 2.7e15, normalised; c may be a.
void ShortMulTinyInt(double x, const TinyInt& a, TinyInt& c);
// c += a*x digit by digit, |c| unchanged; c holds |a| + 2 digits. The folded
// form keeps every digit at most 3e15.
void AddShortMulTinyInt(double x, const TinyInt& a, TinyInt& c);
void AddShortMulTinyIntFolded(double x, const TinyInt& a, TinyInt& c);

// Constants w.CRTP of a product with the first n table primes; w.NCRT = n.
void InitCRTP(NTTWorkspace& w, int32_t n);
void FreeCRTP(NTTWorkspace& w);
// The chunk scratch and the CRT result of lane `lane` of w.
double* CRTLaneScratch(const NTTWorkspace& w, int32_t lane);
TinyInt& CRTLaneResult(NTTWorkspace& w, int32_t lane);

// y: the w.NCRT weighted residues x_i*c_i mod p_i of one coefficient; r (at
// least CRTDigits + 2 digits of storage) receives X, 0 <= X < M.
void CRT(const NTTWorkspace& w, const double* y, TinyInt& r);
// The CRT failure: the message on the console and in the log with the
// residues, then the end of the run.
[[noreturn]] void CRTErrorDump(const NTTWorkspace& w, const char* message, const double* y);

// Primes of the tables needed for a product of total limbs on nntt elements;
// g receives the digits per element.
int32_t CountCRTPrimes(const NTTTables& t, int32_t total, int32_t nntt, int32_t& g);
// NCRT for factors of na and nb limbs, with the transform length and digits
// per element: the longest length up to t.NNTTMax that needs at least 5 primes.
int32_t ChooseBestCRT(const NTTTables& t, int32_t na, int32_t nb, int32_t& nntt, int32_t& g);
// The same choice for a product of total limbs.
int32_t ChooseCRTShape(const NTTTables& t, int32_t total, int32_t& nntt, int32_t& g);

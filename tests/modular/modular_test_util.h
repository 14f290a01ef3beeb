// Helpers shared by the tests of the modular subsystem: an independent
// modular product, a temporary working folder for fatal paths and files, and
// conversions between TinyInt and GMP, and the NTT workspace of the tests
// that run on one thread.
#pragma once
#include <gmp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "modular/crt.h"
#include "modular/ntt.h"
#include "modular/ntt_workspace.h"
#include "support/e2e.h"
#include "support/work_folder.h"

// The scratch the single-threaded tests hand to the NTT and CRT calls.
inline NTTWorkspace TestWork;

// InitNTT without a disk workspace, then TestWork built on its tables.
inline void InitTestNTT(int32_t nnttMax, double digits) { NewNTTWorkspace(TestWork, InitNTT(nnttMax, digits)); }

// The tables TestWork works on.
inline const NTTTables& TestTables() { return *TestWork.Tables; }

inline double RefMulMod(double x, double y, double p) {
  unsigned __int128 r = (unsigned __int128)(uint64_t)x * (uint64_t)y % (uint64_t)p;
  return double(uint64_t(r));
}

inline double RefPowMod(double x, uint64_t e, double p) {
  double r = 1;
  while (e) {
    if (e & 1) r = RefMulMod(r, x, p);
    x = RefMulMod(x, x, p);
    e >>= 1;
  }
  return r;
}

// Runs each test inside a fresh folder, so that fatal paths write their log
// and the products their scratch files there.
using InTempFolder = WorkFolderTest;

inline void MpzFromTinyInt(mpz_t out, const TinyInt& a) {
  mpz_set_ui(out, 0);
  for (int32_t i = a._N - 1; i >= 0; i--) {
    mpz_mul_ui(out, out, 10000000);
    mpz_add_ui(out, out, (unsigned long)a._Digits[i]);
  }
}

inline void MpzSetDouble(mpz_t out, double x) { mpz_set_ui(out, (unsigned long)(uint64_t)x); }

inline double MpzModDouble(const mpz_t x, double p) {
  return double(mpz_fdiv_ui(x, (unsigned long)(uint64_t)p));
}

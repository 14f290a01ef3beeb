// The design limits of the 32-bit sizes, shared by the dialogue, the resume
// file check and the readers of stored results.
#pragma once
#include <cstdint>

// The largest FFT size a run may be offered, in k. Twice the FFT length (the
// NTT length of the advanced disk mode) and three times the limbs of the
// result (its FFT pieces) must stay within 32-bit integers, which bounds the
// digit count below.
constexpr int32_t MaxFftKLimit = 1 << 19;
constexpr double MaxDigitCount = 12288.0 * MaxFftKLimit;

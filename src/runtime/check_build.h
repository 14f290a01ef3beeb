// Whether this build checks its computations. Every build does but the one
// that bench/checks_cost.sh makes to time runs without them (CMake option
// TORVEX_WITHOUT_CHECKS, refused together with the tests): there the
// residues of the checks are all zero without being formed, so that every
// comparison passes, and the products made only for a check are left out.
// Its verdict says that the run went unchecked.
#pragma once

#ifdef TORVEX_WITHOUT_CHECKS
constexpr bool ChecksBuiltIn = false;
#else
constexpr bool ChecksBuiltIn = true;
#endif

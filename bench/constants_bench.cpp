// Torvex's classical constants beside MPFR and Arb, one thread, each
// measurement in a fresh child process (the libraries cache constants).
// Usage: constants_bench [digits ...] (default 1000000 10000000), the
// constants in CONSTANTS (default e,phi,sqrt3,ln2,zeta3,catalan) and the
// peers in PEERS (default mpfr,arb; MPFR's zeta(3) takes minutes), the
// fastest of REPEAT runs (default 1) of Torvex and Arb; prints a
// Markdown table of seconds: Torvex to base 10^12 limbs, MPFR and Arb to
// binary, and each of them with the conversion to decimal digits.
#include <arb.h>
#include <mpfr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "constants/classical_constants.h"
#include "constants/hypergeometric.h"
#include "control/engine_setup.h"

namespace {
// The steady clock is monotonic, so a change of the system time can't distort a measurement; only
// differences of two readings mean anything.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Digits times log2(10), plus 64 guard bits: 1,000,000 digits give 3,321,928 + 64 = 3,321,992
// bits.
long Bits(double digits) { return long(digits * 3.3219280948873623) + 64; }

// The result takes the precision x was initialised with, so the caller must set that first. A name
// that matches no branch yields Catalan's constant.
void MpfrValue(const std::string& name, mpfr_t x) {
  if (name == "e") {
    mpfr_set_ui(x, 1, MPFR_RNDN);
    mpfr_exp(x, x, MPFR_RNDN);
  } else if (name == "phi") {
    // phi = (1 + sqrt(5)) / 2; the halving only lowers the exponent and adds no rounding error.
    mpfr_sqrt_ui(x, 5, MPFR_RNDN);
    mpfr_add_ui(x, x, 1, MPFR_RNDN);
    mpfr_div_2ui(x, x, 1, MPFR_RNDN);
  } else if (name == "sqrt3") {
    mpfr_sqrt_ui(x, 3, MPFR_RNDN);
  } else if (name == "ln2") {
    mpfr_const_log2(x, MPFR_RNDN);
  } else if (name == "zeta3") {
    mpfr_zeta_ui(x, 3, MPFR_RNDN);
  } else {
    mpfr_const_catalan(x, MPFR_RNDN);
  }
}

// Mirrors MpfrValue branch by branch, including the fallback to Catalan's constant, but Arb takes
// the precision with each call instead of from x.
void ArbValue(const std::string& name, arb_t x, long prec) {
  if (name == "e") {
    arb_const_e(x, prec);
  } else if (name == "phi") {
    arb_sqrt_ui(x, 5, prec);
    arb_add_ui(x, x, 1, prec);
    arb_mul_2exp_si(x, x, -1);
  } else if (name == "sqrt3") {
    arb_sqrt_ui(x, 3, prec);
  } else if (name == "ln2") {
    arb_const_log2(x, prec);
  } else if (name == "zeta3") {
    arb_const_apery(x, prec);
  } else {
    arb_const_catalan(x, prec);
  }
}

// Seconds of the computation, and with the decimal digits formed.
struct Times {
  // Both are counted from the same start, so decimal includes compute. The struct crosses a pipe
  // as raw bytes and must stay free of pointers and owning members.
  double compute = 0, decimal = 0;
};

// Any library name other than torvex and mpfr is measured as Arb.
Times Measure(const std::string& library, const std::string& name, double digits) {
  Times t;
  const double start = Now();
  if (library == "torvex") {
    ConstantChoice choice;
    ParseClassicalConstant(name, choice);
    RunEngineRecord engine;
    // The clock is already running, so setting up the engine counts towards Torvex's time.
    InitStandardMode(engine, ConstantFftSize(digits));
    BigInt result;
    ComputeConstantInMemory(engine.FFT.Work, choice, digits, result);
    t.compute = t.decimal = Now() - start;  // the limbs are the decimal digits
  } else if (library == "mpfr") {
    mpfr_t x;
    mpfr_init2(x, Bits(digits));
    MpfrValue(name, x);
    t.compute = Now() - start;
    mpfr_exp_t e;
    // One significant digit more than asked for, which covers the digit before the point. With a
    // null buffer MPFR allocates the string itself, hence mpfr_free_str.
    char* s = mpfr_get_str(nullptr, &e, 10, size_t(digits) + 1, x, MPFR_RNDN);
    t.decimal = Now() - start;
    mpfr_free_str(s);
  } else {
    arb_t x;
    arb_init(x);
    ArbValue(name, x, Bits(digits));
    t.compute = Now() - start;
    mpfr_t y;
    mpfr_init2(y, Bits(digits));
    // Only the midpoint of the ball is converted and its error radius is dropped; this copy counts
    // as part of the decimal time.
    arf_get_mpfr(y, arb_midref(x), MPFR_RNDN);
    mpfr_exp_t e;
    char* s = mpfr_get_str(nullptr, &e, 10, size_t(digits) + 1, y, MPFR_RNDN);
    t.decimal = Now() - start;
    mpfr_free_str(s);
  }
  return t;
}

// The fallback applies only when the variable is unset. Empty items are skipped, so "e,,phi" gives
// e and phi, and a variable set to nothing gives an empty list.
std::vector<std::string> ListFrom(const char* variable, const char* fallback) {
  const char* text = std::getenv(variable);
  std::string all = text != nullptr ? text : fallback;
  std::vector<std::string> items;
  size_t from = 0;
  while (from <= all.size()) {
    // Without a further comma, find returns npos and min turns it into the length; the last item
    // then ends there and from moves past the end, which stops the loop.
    const size_t comma = std::min(all.find(',', from), all.size());
    if (comma > from) items.push_back(all.substr(from, comma - from));
    from = comma + 1;
  }
  return items;
}

bool Has(const std::vector<std::string>& items, const char* item) {
  for (const std::string& i : items)
    if (i == item) return true;
  return false;
}

// The child measures and sends its Times through a pipe; a child that ends without writing them
// yields {-1, -1}.
Times InChild(const std::string& library, const std::string& name, double digits) {
  int fd[2];
  if (pipe(fd) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    const Times t = Measure(library, name, digits);
    // _exit skips the stdio flush: the child inherits the parent's unflushed table text, which
    // exit would print a second time.
    if (write(fd[1], &t, sizeof t) != sizeof t) _exit(1);
    _exit(0);
  }
  // The parent must close its own write end, or read would never see end of file when the child
  // dies before writing.
  close(fd[1]);
  Times t;
  if (read(fd[0], &t, sizeof t) != sizeof t) t = {-1, -1};
  close(fd[0]);
  waitpid(pid, nullptr, 0);
  return t;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<double> counts;
  for (int i = 1; i < argc; i++) counts.push_back(std::atof(argv[i]));
  if (counts.empty()) counts = {1e6, 1e7};
  std::printf("| constant | digits | Torvex | MPFR | MPFR + decimal | Arb | Arb + decimal | Torvex / Arb |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  const std::vector<std::string> names = ListFrom("CONSTANTS", "e,phi,sqrt3,ln2,zeta3,catalan");
  const std::vector<std::string> peers = ListFrom("PEERS", "mpfr,arb");
  // Text that isn't a number becomes 0 and is raised to 1, so at least one run is made.
  const int repeat = std::max(1, std::getenv("REPEAT") != nullptr ? std::atoi(std::getenv("REPEAT")) : 1);
  const Times none{-1, -1};
  // The two minima are taken separately and may come from different runs. The -1 of a failed run
  // wins both, so its cells show a dash.
  auto fastest = [&](const char* library, const std::string& name, double digits) {
    Times best = InChild(library, name, digits);
    for (int k = 1; k < repeat; k++) {
      const Times t = InChild(library, name, digits);
      best.compute = std::min(best.compute, t.compute);
      best.decimal = std::min(best.decimal, t.decimal);
    }
    return best;
  };
  // Three decimals: at 10^6 digits some constants take less than 0.1 s.
  auto cell = [](double seconds) {
    // Negative marks a failed run or a peer left out.
    if (seconds < 0) return std::string("-");
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return std::string(text);
  };
  for (double digits : counts)
    for (const std::string& name : names) {
      const Times t = fastest("torvex", name, digits);
      const Times m = Has(peers, "mpfr") ? InChild("mpfr", name, digits) : none;
      const Times a = Has(peers, "arb") ? fastest("arb", name, digits) : none;
      // The ratio needs a positive Arb time; a failed Torvex run makes it negative, which cell
      // also prints as a dash. The temporary strings live until printf returns, so their c_str
      // pointers stay valid.
      std::printf("| %s | %.0f | %s | %s | %s | %s | %s | %s |\n", name.c_str(), digits, cell(t.compute).c_str(),
                  cell(m.compute).c_str(), cell(m.decimal).c_str(), cell(a.compute).c_str(), cell(a.decimal).c_str(),
                  a.compute > 0 ? cell(t.compute / a.compute).c_str() : "-");
      // Shows each row as soon as it is measured, since the next one may take minutes.
      std::fflush(stdout);
    }
  return 0;
}

// OpenMP tasks beside oneTBB task_group on the shape of the series' work:
// a binary-splitting tree whose nodes multiply their children's numbers
// (GMP products, sizes doubling towards the root), each node's product itself
// split into independent pieces run in parallel (as the passes of an FFT
// product are), so that the two levels of parallelism nest. Built on its own
// (see bench/scheduler_shape.sh), not part of the benchmark build: it links
// both schedulers.
//
// Usage: scheduler_shape LEAVES LEAF_LIMBS PIECES THREADS
#include <gmp.h>
#include <omp.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Node {
  mpz_t value;
  Node() { mpz_init(value); }
  ~Node() { mpz_clear(value); }
};

// The node's product as PIECES independent products of a by slices of b,
// summed afterwards in order (the sum is the same for every schedule).
template <typename ForEach>
void SplitProduct(mpz_t r, const mpz_t a, const mpz_t b, int pieces, ForEach&& for_each) {
  const size_t limbs = mpz_size(b);
  if (limbs < size_t(pieces) * 64) {
    mpz_mul(r, a, b);
    return;
  }
  std::vector<Node> part(static_cast<size_t>(pieces));
  const size_t step = (limbs + size_t(pieces) - 1) / size_t(pieces);
  for_each(pieces, [&](int i) {
    const size_t lo = size_t(i) * step, hi = std::min(limbs, lo + step);
    mpz_t slice;
    mpz_init(slice);
    mpz_tdiv_q_2exp(slice, b, lo * GMP_NUMB_BITS);
    mpz_tdiv_r_2exp(slice, slice, (hi - lo) * GMP_NUMB_BITS);
    mpz_mul(part[size_t(i)].value, a, slice);
    mpz_mul_2exp(part[size_t(i)].value, part[size_t(i)].value, lo * GMP_NUMB_BITS);
    mpz_clear(slice);
  });
  mpz_set_ui(r, 0);
  for (auto& p : part) mpz_add(r, r, p.value);
}

void Leaf(mpz_t r, long index, long limbs) {
  gmp_randstate_t s;
  gmp_randinit_default(s);
  gmp_randseed_ui(s, (unsigned long)index + 1);
  mpz_urandomb(r, s, (mp_bitcnt_t)(limbs * GMP_NUMB_BITS));
  mpz_setbit(r, 0);
  gmp_randclear(s);
}

void TreeOmp(mpz_t r, long lo, long hi, long leaf_limbs, int pieces) {
  if (hi - lo == 1) return Leaf(r, lo, leaf_limbs);
  const long mid = (lo + hi) / 2;
  Node left, right;
#pragma omp task shared(left) if (hi - lo > 2)
  TreeOmp(left.value, lo, mid, leaf_limbs, pieces);
  TreeOmp(right.value, mid, hi, leaf_limbs, pieces);
#pragma omp taskwait
  SplitProduct(r, left.value, right.value, pieces, [](int n, auto&& body) {
#pragma omp taskloop grainsize(1)
    for (int i = 0; i < n; i++) body(i);
  });
}

void TreeTbb(mpz_t r, long lo, long hi, long leaf_limbs, int pieces) {
  if (hi - lo == 1) return Leaf(r, lo, leaf_limbs);
  const long mid = (lo + hi) / 2;
  Node left, right;
  tbb::task_group group;
  if (hi - lo > 2) {
    group.run([&] { TreeTbb(left.value, lo, mid, leaf_limbs, pieces); });
  } else {
    TreeTbb(left.value, lo, mid, leaf_limbs, pieces);
  }
  TreeTbb(right.value, mid, hi, leaf_limbs, pieces);
  group.wait();
  SplitProduct(r, left.value, right.value, pieces, [](int n, auto&& body) {
    tbb::parallel_for(0, n, [&](int i) { body(i); }, tbb::simple_partitioner());
  });
}

void TreeSerial(mpz_t r, long lo, long hi, long leaf_limbs, int pieces) {
  if (hi - lo == 1) return Leaf(r, lo, leaf_limbs);
  const long mid = (lo + hi) / 2;
  Node left, right;
  TreeSerial(left.value, lo, mid, leaf_limbs, pieces);
  TreeSerial(right.value, mid, hi, leaf_limbs, pieces);
  SplitProduct(r, left.value, right.value, pieces, [](int n, auto&& body) {
    for (int i = 0; i < n; i++) body(i);
  });
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LEAVES LEAF_LIMBS PIECES THREADS\n", argv[0]);
    return 3;
  }
  const long leaves = std::atol(argv[1]), leaf_limbs = std::atol(argv[2]);
  const int pieces = std::atoi(argv[3]), threads = std::atoi(argv[4]);

  Node serial, omp, tbb_result;
  auto t0 = Clock::now();
  TreeSerial(serial.value, 0, leaves, leaf_limbs, pieces);
  const double ts = Seconds(t0);

  omp_set_num_threads(threads);
  t0 = Clock::now();
#pragma omp parallel
#pragma omp single
  TreeOmp(omp.value, 0, leaves, leaf_limbs, pieces);
  const double to = Seconds(t0);

  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
  t0 = Clock::now();
  TreeTbb(tbb_result.value, 0, leaves, leaf_limbs, pieces);
  const double tt = Seconds(t0);

  const bool same = mpz_cmp(serial.value, omp.value) == 0 && mpz_cmp(serial.value, tbb_result.value) == 0;
  std::printf("leaves %ld leaf_limbs %ld pieces %d threads %d: serial %.3f s, omp %.3f s (x%.2f), tbb %.3f s (x%.2f)%s\n",
              leaves, leaf_limbs, pieces, threads, ts, to, ts / to, tt, ts / tt, same ? "" : " RESULTS DIFFER");
  return same ? 0 : 1;
}

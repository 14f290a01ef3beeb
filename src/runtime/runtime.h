// Run-time services shared by every layer, the lowest of the build: the clock
// and accumulating timers, local date and time texts, the counting allocator,
// power-of-two sizing, the exact rounding primitives and the fatal error
// report with its log file. It includes nothing of the program above it.
// Owns: TimerStart, TimerTotal, TotalAllocatedBytes, the name of the result
// file the error report copies, ErrorReportConsole.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "runtime/exact_double.h"
#include "runtime/exit_status.h"

// Where users are asked to send "Torvex.log" after a fatal error.
extern const char* const MaintainerContact;

constexpr int ReadingTimer = 0;
constexpr int WritingTimer = 1;
constexpr int TimerCount = 10;
// A start per thread and totals updated under a lock: disk computations of
// several threads (tests run them at once) time their transfers alike.
extern thread_local double TimerStart[TimerCount];
extern double TimerTotal[TimerCount];

// Bytes obtained through AllocDoubles (and SmallInt storage) since InitFFT;
// atomic, since workspaces of several threads allocate at once.
extern std::atomic<int64_t> TotalAllocatedBytes;

// Wall-clock seconds since the process started, from a millisecond count.
double GetSeconds();
void ResetTimer(int index);
void StartTimer(int index);
void StopTimer(int index);

// "MM/DD/YY" and "HH:MM:SS" of the local time now; out must hold 9 chars.
void LocalDateText(char* out);
void LocalTimeText(char* out);

// Obtains 8n + 8 bytes: *block receives the raw storage, *aligned its start
// rounded up to 8 bytes, with room for n doubles. Returns the new total.
// A failed allocation is fatal.
int64_t AllocDoubles(int64_t n, void** block, double** aligned);

// Smallest power of two from 4 up that is >= n, at least 256; fatal above limit.
int32_t Upper2Power(int64_t n, int64_t limit);

// (x + 2^53) - 2^53 in double precision: an integer within 1 of x (even for
// 0 <= x < 2^53, the nearest one for negative x). Callers correct the rest.
// The compiler keeps both steps: without fast-math it may not reassociate.
inline double RoundToInteger(double x) { return (x + kTwoPow53) - kTwoPow53; }

// table[i] = i with its log2(n) bits reversed; n a power of two.
void BitReversalTable(int32_t* table, int32_t n);

// Formats the message and ends the process through WriteErrorReport.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The result file whose text so far the error report copies into the log:
// the caller keeps the characters alive and may change them later (the run's
// parameters hold the name). Null or an empty name: no copy.
void SetErrorReportResultFile(const char* name);

// Console report, then "Torvex.log": a copy of the result file, the ERROR
// banner, date and time and the message. With stop set, ends the process
// with a non-zero status.
void WriteErrorReport(const char* message, int stop);

// When set, called by a report that ends the process, before the log is
// written: the run driver removes the scratch files no resume file needs,
// so that a failed run does not keep the disk full (and the log finds room).
extern void (*BeforeFatalExit)();
// Calls it once (a report that ends the process by itself calls this).
void RunBeforeFatalExit();

// Where the console part of the report goes: standard output when null (the
// dialogue); the command line, which keeps standard output for its own
// output, sends it to standard error.
extern FILE* ErrorReportConsole;

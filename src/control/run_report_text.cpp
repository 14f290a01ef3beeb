/*
 * Appends plain-text blocks to a result file the caller has opened and keeps open; the end time is
 * read from the clock at the call, while durations and totals are printed as passed in.
 */
#include "control/run_report_text.h"

#include "runtime/runtime.h"
#include "runtime/threads.h"

void WriteRunInformation(FILE* file, const char* startDate, const char* startTime, double duration, bool onDisk) {
  char endDate[9], endTime[9];
  // Read before any printing, so the block's end is the moment of the call: call this once the
  // timed work is over.
  LocalDateText(endDate);
  LocalTimeText(endTime);
  std::fprintf(file, "--------------------------------------------------\n");
  std::fprintf(file, "Computation run information :\n\n");
  std::fprintf(file, "Start : %s  %s\n", startDate, startTime);
  std::fprintf(file, "End   : %s  %s\n", endDate, endTime);
  std::fprintf(file, "Duration : %.2lf seconds\n", duration);
  if (onDisk) {
    std::fprintf(file, "\n");
    // Each figure is rounded on its own, so the parts may not add up: 1.4 read and 1.4 written
    // print as 3 (reading 1, writing 1).
    std::fprintf(file, "Time spent in disk swapping : %.0lf s (reading %.0lf, writing %.0lf)\n",
                 TimerTotal[ReadingTimer] + TimerTotal[WritingTimer], TimerTotal[ReadingTimer],
                 TimerTotal[WritingTimer]);
  }
  // A run on one thread keeps the block as it always was; one on more
  // says so, since its duration depends on them.
  if (ThreadCount() > 1) std::fprintf(file, "Threads : %ld\n", long(ThreadCount()));
}

void WriteTotals(FILE* file, double total) {
  std::fprintf(file, "==================================================\n");
  std::fprintf(file, "Total computation time : %.2lf seconds\n", total);
  std::fprintf(file, "==================================================\n");
}

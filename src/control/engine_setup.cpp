#include "control/engine_setup.h"

RunEngineRecord RunEngine;

void InitStandardMode(int32_t fftSize) {
  // The workspace holds the multiplication scratch; a set-up for another
  // size (tests set up several in one process) replaces the earlier one.
  InitFFT(RunEngine.FFT, fftSize);
}

void InitDiskModes(int32_t fftSize) {
  InitStandardMode(fftSize);
  // Disk products use the FFT until the NTT engine is set up.
  NewDiskWorkspace(RunEngine.FFT.Work, RunEngine.Disk);
}

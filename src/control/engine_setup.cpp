#include "control/engine_setup.h"

RunEngineRecord::~RunEngineRecord() {
  FreeDiskWorkspace(Disk);
  FreeFFT(FFT);
}

void InitStandardMode(RunEngineRecord& engine, int32_t fftSize) {
  // The workspace holds the multiplication scratch; a set-up for another
  // size (tests set up several in one record) replaces the earlier one.
  InitFFT(engine.FFT, fftSize);
}

void InitDiskModes(RunEngineRecord& engine, int32_t fftSize) {
  InitStandardMode(engine, fftSize);
  // Disk products use the FFT until the NTT engine is set up.
  NewDiskWorkspace(engine.FFT.Work, engine.Disk);
}

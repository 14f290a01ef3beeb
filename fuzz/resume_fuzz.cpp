// Fuzz target: the reader of the resume file "ParamTorvex", both parts (the
// run parameters, then the stage and the carried records), against scratch
// files of the carried numbers whose presence and length come from the
// input. Layout of an input:
//   byte 0      flags: 1 "PP-00" present, 2 "QQ-00" present
//   bytes 1-3   length of "PP-00" in limbs (little-endian)
//   bytes 4-6   length of "QQ-00" in limbs
//   the rest    the resume file
// The scratch files are sparse: their length costs nothing.
// A file the reader accepts must satisfy what the drivers rely on; a file it
// refuses must be refused with the refusal's status.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "constants/classical_constants.h"
#include "constants/pi_basic_disk.h"
#include "control/resume_file.h"
#include "control/run_driver.h"
#include "control/run_parameters.h"
#include "fuzz_sandbox.h"

namespace {

struct Reading {
  bool accepted = false;
  double previous = 0;
  int32_t stage = 0;
  DiskInt pp, qq;
};

void Read(void* context) {
  Reading& r = *static_cast<Reading*>(context);
  RunParameters = RunParametersRecord{};
  FILE* f = OpenResumeFile(r.previous);
  if (f == nullptr) return;
  InitDiskInt(r.pp, "PP", 0);
  InitDiskInt(r.qq, "QQ", 0);
  const DiskPiState state = ReadResumeState(f);
  r.stage = state.Stage;
  ApplyRecordState(r.pp, state.PP);
  ApplyRecordState(r.qq, state.QQ);
  r.accepted = true;
}

void SparseFile(const char* name, int64_t limbs) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ftruncate(fd, 8 * limbs) != 0) __builtin_trap();
  close(fd);
}

// The file holds the limbs of a record: what the reader promises.
bool Covered(const DiskInt& x, int flag, int64_t limbs) {
  return x._N == 0 || (flag != 0 && int64_t(x._FileStart) + x._N <= limbs);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const int64_t ppLimbs = data[1] | int64_t(data[2]) << 8 | int64_t(data[3]) << 16;
  const int64_t qqLimbs = data[4] | int64_t(data[5]) << 8 | int64_t(data[6]) << 16;
  if (data[0] & 1) SparseFile("PP-00", ppLimbs);
  if (data[0] & 2) SparseFile("QQ-00", qqLimbs);
  WriteScratchFile(ResumeFileName, data + 7, size - 7);

  Reading r;
  const int status = RunGuarded(Read, &r);
  if (!r.accepted) {
    if (status != RefusedStatus) __builtin_trap();
  } else {
    const RunParametersRecord& p = RunParameters;
    // Pi (its two series) or one of the constants that resume on disk,
    // each with its own files and stages.
    ConstantChoice constant;
    const bool isConstant = ConstantOfResumeCode(p.constantChoice, constant);
    const bool common = status == -1 && (isConstant || p.constantChoice == 0 || p.constantChoice == 1) &&
                        p.digitCount >= MinDigitCount && p.digitCount <= MaxDigitCount &&
                        p.digitCount == std::floor(p.digitCount) && (p.memoryMode == 1 || p.memoryMode == 2) &&
                        p.fftSize >= 1024 && (p.fftSize & (p.fftSize - 1)) == 0 &&
                        (p.compressedOutput == 0 || p.compressedOutput == 1) && r.previous >= 0 &&
                        std::isfinite(r.previous) && r.pp._N >= 0 && r.qq._N >= 1 &&
                        Covered(r.pp, data[0] & 1, ppLimbs) && Covered(r.qq, data[0] & 2, qqLimbs);
    bool sane = common;
    if (common && isConstant) {
      const ConstantNames names = NamesOf(constant);
      sane = names.resultFile == p.resultFileName && names.baseName == p.baseName && r.stage >= StageSeriesDone &&
             r.stage <= HighestStageOnDisk(constant, p.fftSize, p.digitCount) && r.pp._N >= 1;
    } else if (common) {
      const BasicDiskLayout layout = ComputeBasicDiskLayout(p.fftSize, p.digitCount, p.constantChoice);
      sane = std::strcmp(p.resultFileName, "pi.txt") == 0 && std::strcmp(p.baseName, "Pi") == 0 &&
             r.stage >= StageInvSqrtDone && r.stage < layout.steps && SeriesFormula == p.constantChoice;
    }
    if (!sane) __builtin_trap();
  }
  EmptyScratchFolder();
  return 0;
}

#include "modular/ntt_multiply.h"

#include "control/runtime.h"

// Placeholder until the NTT engine lands: NTTReady is never set before then.
void MulDiskIntByNTT(DiskInt&, DiskInt&, DiskInt&, int, int) {
  FatalError("ERROR, the NTT multiplication is not available in this build\n");
}

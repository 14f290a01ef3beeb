#include "disk/disk_multiply.h"

int32_t NTTReady = 0;
int32_t KeepResidues = 0;
int32_t ReuseResidues = 0;
int32_t LastProductByNTT = 0;

// The kernel tables behind planeKernels, one file per set: plane_rows_c.cpp, plane_rows_avx2.cpp
// (x86-64), plane_rows_neon.cpp (ARM); a set that this build lacks has no table.
#pragma once

#include "imgproc/plane_rows.h"

namespace planerows {
extern const PlaneKernels kPortable;
#if TAVREL_KERNELS_X86
extern const PlaneKernels kAvx2;
#endif
#if TAVREL_KERNELS_ARM
extern const PlaneKernels kNeon;
#endif
}  // namespace planerows

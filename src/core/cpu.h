// Processor feature checks for kernels chosen at call time. The baseline of the
// whole library is x86-64 with SSE3; anything newer sits behind one of these.
#pragma once

namespace qorzp::core {

inline bool cpuHasSsse3() { return __builtin_cpu_supports("ssse3"); }
inline bool cpuHasSse41() { return __builtin_cpu_supports("sse4.1"); }
inline bool cpuHasSse42() { return __builtin_cpu_supports("sse4.2"); }
inline bool cpuHasPclmul() { return __builtin_cpu_supports("pclmul"); }
inline bool cpuHasAvx2() { return __builtin_cpu_supports("avx2"); }
inline bool cpuHasBmi2() { return __builtin_cpu_supports("bmi2"); }

// Size in bytes of the largest data or unified cache level, from CPUID leaf 4
// (deterministic cache parameters); 0 when the processor does not report it.
long largestCacheSize();

}  // namespace qorzp::core

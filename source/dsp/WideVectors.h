#pragma once

// The stretch loops are compiled twice, for any x86-64 processor (SSE2) and for
// those with AVX2, and the loader picks the one the processor can run. The files
// holding them are compiled without fusing multiplications and additions, so
// both give the same values. Sanitizer builds and other compilers keep one
// build: the sanitizers' runtimes are not ready when the loader picks a clone.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VT_WIDE_VECTORS __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define VT_WIDE_VECTORS
#endif

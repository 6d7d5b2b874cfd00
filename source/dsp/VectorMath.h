#pragma once

#include <cstdint>
#include <vector>

// Element-wise tanh and sine over arrays of floats, on the widest vector
// instructions the processor running the code has, chosen at run time: the
// binaries need no more than SSE2, and use SSSE3, SSE4, AVX2 or AVX-512 where
// they exist. The functions are Highway's: tanh within 4 ulp of the exact value
// over all floats, sine within 3 ulp for inputs up to 39000 in magnitude.
namespace vt
{
void tanhInPlace (float* values, int count) noexcept;
void sinInPlace (float* values, int count) noexcept;

// The instruction sets the functions can run on here, for tests that run them
// on each: Highway's target bits, and their names.
std::vector<std::int64_t> vectorTargetsAvailable();
const char* vectorTargetName (std::int64_t target);
// Restricts the functions to one of vectorTargetsAvailable(); 0 lifts it.
void restrictVectorTarget (std::int64_t target);
} // namespace vt

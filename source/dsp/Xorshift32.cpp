/*
 * Returns the shared generator to its fixed seed, so the draws repeat.
 */
#include "Xorshift32.h"

namespace vt
{
void Xorshift32::reset() noexcept
{
    seed (kSeed);
}
} // namespace vt

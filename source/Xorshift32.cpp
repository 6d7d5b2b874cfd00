/*
 * Restarts the generator from its constant seed, kSeed.
 */
#include "Xorshift32.h"

void Xorshift32::reset() noexcept
{
    seed (kSeed);
}

/*
 * Restarts from the fixed seed, so each prepare replays the same draws.
 */
#include "Xorshift32.h"

namespace vt::reference
{
void Xorshift32::reset() noexcept
{
    seed (kSeed);
}
} // namespace vt::reference

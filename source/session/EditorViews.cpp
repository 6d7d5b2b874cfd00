#include "EditorViews.h"

#include <sys/random.h>

namespace vt
{
std::uint32_t InstanceSeed::freshSeed() noexcept
{
    // getrandom(2) rather than std::random_device: the kernel mixes many sources,
    // where libstdc++ takes the processor's RDSEED alone when it has one (which
    // some processors have answered with a constant); and nothing is opened
    // (a sandboxed host may have no /dev) or thrown. Four bytes never come back
    // short once the kernel's pool is set up at boot; only a kernel before
    // 3.17, without the call, fails, and leaves the default seed.
    std::uint32_t drawn = 0;
    if (getrandom (&drawn, sizeof (drawn), 0) != (ssize_t) sizeof (drawn))
        return Xorshift32::kSeed;
    return Xorshift32::usableSeed (drawn);
}
} // namespace vt

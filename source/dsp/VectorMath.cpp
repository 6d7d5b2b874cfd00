#include "VectorMath.h"

// Highway compiles this file once per instruction set and picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "VectorMath.cpp"
#include <hwy/foreach_target.h> // must come before highway.h

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vt::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Whole vectors first, then the rest one lane at a time through the same code,
// so a value comes out the same wherever it stands in the array.
template <typename Function> void transformInPlace (float* HWY_RESTRICT values, int count, Function function)
{
    const hn::ScalableTag<float> d;
    const auto lanes = (int) hn::Lanes (d);
    auto i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU (function (d, hn::LoadU (d, values + i)), d, values + i);
    const hn::CappedTag<float, 1> d1;
    for (; i < count; ++i)
        hn::StoreU (function (d1, hn::LoadU (d1, values + i)), d1, values + i);
}

void TanhInPlace (float* HWY_RESTRICT values, int count)
{
    transformInPlace (values, count, [] (auto d, auto v) { return hn::Tanh (d, v); });
}

void SinInPlace (float* HWY_RESTRICT values, int count)
{
    transformInPlace (values, count, [] (auto d, auto v) { return hn::Sin (d, v); });
}
} // namespace vt::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vt
{
HWY_EXPORT (TanhInPlace);
HWY_EXPORT (SinInPlace);

void tanhInPlace (float* values, int count) noexcept
{
    HWY_DYNAMIC_DISPATCH (TanhInPlace) (values, count);
}

void sinInPlace (float* values, int count) noexcept
{
    HWY_DYNAMIC_DISPATCH (SinInPlace) (values, count);
}

std::vector<std::int64_t> vectorTargetsAvailable()
{
    return hwy::SupportedAndGeneratedTargets();
}

const char* vectorTargetName (std::int64_t target)
{
    return hwy::TargetName (target);
}

void restrictVectorTarget (std::int64_t target)
{
    hwy::SetSupportedTargetsForTest (target);
}
} // namespace vt
#endif

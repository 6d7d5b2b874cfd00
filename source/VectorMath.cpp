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

// As many floats at a time as a vector holds doubles, each promoted, passed
// through the function and rounded once back to float.
template <typename Function> void transformInDoubleInPlace (float* HWY_RESTRICT values, int count, Function function)
{
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype (dd)> df;
    const auto lanes = (int) hn::Lanes (dd);
    auto i = 0;
    for (; i + lanes <= count; i += lanes)
        hn::StoreU (hn::DemoteTo (df, function (dd, hn::PromoteTo (dd, hn::LoadU (df, values + i)))), df, values + i);
    const hn::CappedTag<double, 1> dd1;
    const hn::Rebind<float, decltype (dd1)> df1;
    for (; i < count; ++i)
        hn::StoreU (hn::DemoteTo (df1, function (dd1, hn::PromoteTo (dd1, hn::LoadU (df1, values + i)))), df1, values + i);
}

void SinRoundedInPlace (float* HWY_RESTRICT values, int count)
{
    transformInDoubleInPlace (values, count, [] (auto d, auto v) { return hn::Sin (d, v); });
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
HWY_EXPORT (SinRoundedInPlace);

void tanhInPlace (float* values, int count) noexcept
{
    HWY_DYNAMIC_DISPATCH (TanhInPlace) (values, count);
}

void sinInPlace (float* values, int count) noexcept
{
    HWY_DYNAMIC_DISPATCH (SinInPlace) (values, count);
}

void sinRoundedInPlace (float* values, int count) noexcept
{
    HWY_DYNAMIC_DISPATCH (SinRoundedInPlace) (values, count);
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

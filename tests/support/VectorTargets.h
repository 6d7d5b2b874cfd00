#pragma once

#include "VectorMath.h"

#include <gtest/gtest.h>

// Runs a check once on every instruction set the vector maths can use here,
// down to the plain scalar code of machines without SSSE3.
template <typename Check> void onEveryVectorTarget (Check check)
{
    for (const auto target : vt::vectorTargetsAvailable())
    {
        SCOPED_TRACE (vt::vectorTargetName (target));
        vt::restrictVectorTarget (target);
        check();
    }
    vt::restrictVectorTarget (0);
}

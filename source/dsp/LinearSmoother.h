#pragma once

#include <cmath>

namespace vt
{
// A value that walks to each new target in a straight line over a fixed number
// of samples, so a setting that moves does not click. It steps exactly as
// juce::SmoothedValue<float> does (the tests hold the two together), which the
// output stage used before the engine left JUCE behind.
class LinearSmoother
{
public:
    // Sets the ramp's length and snaps to the current target.
    void reset (double sampleRate, double rampSeconds) noexcept
    {
        stepsToTarget = (int) std::floor (rampSeconds * sampleRate);
        current = target;
        countdown = 0;
    }

    void setTargetValue (float newTarget) noexcept
    {
        if (newTarget == target)
            return;
        target = newTarget;
        if (stepsToTarget <= 0)
        {
            current = newTarget;
            countdown = 0;
            return;
        }
        countdown = stepsToTarget;
        step = (target - current) / (float) countdown;
    }

    float getNextValue() noexcept
    {
        if (!isSmoothing())
            return target;
        --countdown;
        // The last step lands on the target itself, whatever the rounding of the steps.
        current = isSmoothing() ? current + step : target;
        return current;
    }

    // Straight to a value, with no ramp in flight.
    void setCurrentAndTargetValue (float value) noexcept
    {
        current = target = value;
        countdown = 0;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getTargetValue() const noexcept { return target; }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0, stepsToTarget = 0;
};
} // namespace vt

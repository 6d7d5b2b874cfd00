#pragma once

#include "Parameters.h"
#include "Xorshift32.h"

#include <type_traits>
#include <utility>

// What every signal stage of the engine provides, written once and checked at
// compile time: a stage that misses a call, or whose audio-thread calls may
// throw, fails the build where it declares its check.
//
//   void prepare (double sampleRate);        off the audio thread: sizes its memory and
//                                            coefficients for the rate, then reset()
//   void reset() noexcept;                   back to a new, silent tape: the state prepare leaves
//   void update (const BlockContext&) noexcept;
//                                            once per block, before any sample: picks its
//                                            values out of the block's controls
//   per step it takes in the chain, a per-sample call and its per-stretch twin, named
//   like the step with "Stretch" (read / readStretch): the twin does for up to
//   kMaxStretch samples, given as arrays and a count, what the per-sample call does
//   for each, with the same values in the same order. The engine chooses the
//   stretch wherever no feedback path is shorter than the stretch.
namespace vt
{
// What the plug-in's shell hands the engine for one block.
struct BlockControls
{
    ParameterSnapshot values;
    float loopSamples = 22050.0f; // the loop length asked for, before the loop clamps it to the tape
};

// What the stages' per-block updates see.
struct BlockContext
{
    const BlockControls& controls;
    int numSamples;
    // The engine's one generator: the order of its draws is part of the sound.
    Xorshift32& random;
    // The tape's wear once this block's wear events are in; the engine sets it
    // after updating the wear, which comes first.
    float tapeAge = 0.0f;

    const ParameterSnapshot& values() const noexcept { return controls.values; }
};

template <typename Stage, typename = void> struct IsSignalStage : std::false_type
{
};

template <typename Stage>
struct IsSignalStage<Stage, std::void_t<decltype (std::declval<Stage&>().prepare (44100.0)), decltype (std::declval<Stage&>().reset()),
                                        decltype (std::declval<Stage&>().update (std::declval<const BlockContext&>()))>>
    : std::bool_constant<noexcept (std::declval<Stage&>().reset())&& noexcept (
          std::declval<Stage&>().update (std::declval<const BlockContext&>()))>
{
};

template <typename Stage> inline constexpr bool isSignalStage = IsSignalStage<Stage>::value;

// A member function of the audio thread's: noexcept, and whether it takes a count.
template <typename MemberFunction> struct StepCall
{
    static constexpr bool realtime = false;
    static constexpr bool takesCount = false;
};

template <typename Stage, typename Result, typename... Arguments> struct StepCall<Result (Stage::*) (Arguments...) noexcept>
{
    static constexpr bool realtime = true;
    static constexpr bool takesCount = (std::is_same_v<Arguments, int> || ...);
};

template <typename Stage, typename Result, typename... Arguments>
struct StepCall<Result (Stage::*) (Arguments...) const noexcept> : StepCall<Result (Stage::*) (Arguments...) noexcept>
{
};

// A step's per-sample call and its per-stretch twin.
template <auto perSample, auto perStretch>
inline constexpr bool isStep =
    StepCall<decltype (perSample)>::realtime&& StepCall<decltype (perStretch)>::realtime&& StepCall<decltype (perStretch)>::takesCount;
} // namespace vt

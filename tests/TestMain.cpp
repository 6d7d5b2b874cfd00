#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// One JUCE environment (message manager, fonts, leak checks) for the whole run,
// so tests can build processors and editors as a host would.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

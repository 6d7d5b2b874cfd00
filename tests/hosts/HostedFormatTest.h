#pragma once

// The fixture of the tests that load the built plug-in in each format: the scan
// that finds it and fresh instances of it.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace vt::hosts
{
class HostedFormatTest : public testing::TestWithParam<HostedFormat>
{
protected:
    void SetUp() override
    {
        format = GetParam().create();
        const auto types = scan (*format, GetParam().searchFolder);
        ASSERT_EQ (types.size(), 1) << "scanning " << GetParam().searchFolder.getFullPathName();
        description = types.getFirst();
    }

    std::unique_ptr<juce::AudioPluginInstance> makeInstance (double sampleRate = 48000.0, int blockSize = 512)
    {
        auto instance = instantiate (*format, description, sampleRate, blockSize);
        if (instance != nullptr)
            instance->enableAllBuses();
        return instance;
    }

    void setPlain (juce::AudioPluginInstance& instance, const char* name, float plain)
    {
        vt::hosts::setPlain (instance, specNamed (name), plain);
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
};

// Test names carry the format's name.
inline std::string formatName (const testing::TestParamInfo<HostedFormat>& info)
{
    return info.param.name;
}
} // namespace vt::hosts

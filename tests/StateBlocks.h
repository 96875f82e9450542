#pragma once
// Host state blocks in tests: saving, restoring, and building blocks from XML text.
#include "plugin/PluginProcessor.h"

#include <string>

namespace cv::testing
{
inline juce::MemoryBlock saveOf(CorvaneProcessor& p)
{
    juce::MemoryBlock m;
    p.getStateInformation(m);
    return m;
}

inline void restore(CorvaneProcessor& p, const juce::MemoryBlock& m)
{
    p.setStateInformation(m.getData(), (int) m.getSize());
}

// A state block around the given XML text, laid out as the framework writes it.
inline juce::MemoryBlock blockOf(const std::string& text)
{
    juce::MemoryBlock m;
    const juce::uint32 magic = 0x21324356, length = (juce::uint32) text.size() + 1;
    m.append(&magic, 4);
    m.append(&length, 4);
    m.append(text.data(), text.size());
    m.append("", 1);
    return m;
}

// The XML text inside a state block.
inline std::string textOf(const juce::MemoryBlock& m)
{
    return std::string(static_cast<const char*>(m.getData()) + 8, m.getSize() - 9);
}
} // namespace cv::testing

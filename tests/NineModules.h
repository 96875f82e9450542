#pragma once
// One of each of the nine chain modules, for the tests and benchmarks that handle all of them at once.

#include "dsp/BusComp.h"
#include "dsp/Clipper.h"
#include "dsp/DynEq.h"
#include "dsp/Eq.h"
#include "dsp/Multiband.h"
#include "dsp/Resonance.h"
#include "dsp/Saturation.h"
#include "dsp/Stereo.h"
#include "dsp/Transient.h"

#include <array>

namespace cv::test
{

struct NineModules
{
    dsp::Eq eq;
    dsp::DynEq dynEq;
    dsp::Resonance resonance;
    dsp::BusComp busComp;
    dsp::Multiband multiband;
    dsp::Transient transient;
    dsp::Saturation saturation;
    dsp::Stereo stereo;
    dsp::Clipper clipper;

    std::array<dsp::Module*, 9> all()
    {
        return { &eq, &dynEq, &resonance, &busComp, &multiband, &transient, &saturation, &stereo, &clipper };
    }
    void prepare(double sampleRate, int maxBlock)
    {
        for (dsp::Module* m : all())
            m->prepare(sampleRate, maxBlock);
    }
    // Every module takes over the state of its counterpart in other (prepared the same way).
    void copyStateFrom(NineModules& other)
    {
        const auto from = other.all();
        const auto to = all();
        for (std::size_t i = 0; i < to.size(); ++i)
            to[i]->copyStateFrom(*from[i]);
    }
};

} // namespace cv::test

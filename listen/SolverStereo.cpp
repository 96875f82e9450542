// The stereo stage of the solver: the frequency below which the mix is made
// mono, and the side width of the mids and the highs moved towards the level
// usual for the genre, held back where the image is already wide or out of
// phase. Reads the analysis only. Notes on module 7.

#include "listen/Solver.h"

#include "params/Params.h"

#include <algorithm>
#include <cmath>

namespace cv
{
namespace
{

constexpr float kMidsFromHz = 250.0f, kHighsFromHz = 3000.0f, kHighsToHz = 16000.0f;

struct WidthBand
{
    const char* name;
    float fromHz, toHz; // band centres fromHz <= f < toHz
    float usualSide;    // the genre's side level under the mid, dB
    bool highs;
};

void addNote(Ctx& ctx, const juce::String& text)
{
    ctx.plan->notes.push_back({ kStereo, text });
}

// The mono-below frequency and the low side content that raised it (hz 0 when none did).
struct MonoBelow
{
    float m = 0.0f;
    float sideDb = -60.0f;
    float hz = 0.0f;
};

MonoBelow monoBelow(const Ctx& ctx)
{
    const Analysis& a = *ctx.analysis;
    MonoBelow r;
    r.m = ctx.profile->monoHz;
    if (ctx.recipe(kCleanerLowEnd) || ctx.recipe(kStereoClarity))
        r.m = std::max(r.m, 120.0f);
    if (ctx.recipe(kVinylPrep))
        r.m = std::max(r.m, 150.0f);

    // Side content within 6 dB of the 1 kHz band, 31.5 to 125 Hz, moves the mono frequency above it.
    const float reference = a.bandDb[17];
    for (int i = 2; i <= 8; ++i)
    {
        const double above = 1.12 * kBandHz[i];
        if (a.sideDb[i] > -15.0f && a.bandDb[i] > reference - 6.0f && above > r.m)
        {
            r.m = (float) std::min(above, 250.0);
            r.sideDb = std::max(r.sideDb, a.sideDb[i]);
            r.hz = kBandHz[i];
        }
    }
    return r;
}

// Side level under the mid and mean correlation of the band centres within a width band.
struct Image
{
    double side = 0.0; // L, dB
    double rho = 1.0;
};

Image imageOf(const Analysis& a, const WidthBand& w)
{
    double side = 0.0, mid = 0.0, corr = 0.0;
    int count = 0;
    for (int i = 0; i < kNumBands; ++i)
    {
        if (kBandHz[i] < w.fromHz || kBandHz[i] >= w.toHz)
            continue;
        const double p = std::pow(10.0, a.bandDb[i] / 10.0), r = std::pow(10.0, a.sideDb[i] / 10.0);
        side += p * r / (r + 1.0);
        mid += p / (r + 1.0);
        corr += a.corr[i];
        ++count;
    }
    Image im;
    im.side = 10.0 * std::log10(std::max(side / std::max(mid, 1e-20), 1e-24));
    im.rho = count > 0 ? corr / count : 1.0;
    return im;
}

// Solves one width band; returns its width in whole percent and writes its notes.
float solveWidth(Ctx& ctx, const WidthBand& w)
{
    const SolveSettings& set = *ctx.settings;
    const juce::String name = w.name, genre = nameOf(kGenreNames, set.genre);
    const Image im = imageOf(*ctx.analysis, w);
    const double target = w.usualSide + (set.style == kDeep ? 2.0 : 0.0);
    const double d = target - im.side, g = std::pow(10.0, d / 20.0);
    const double k = ctx.k, rho = im.rho;
    const bool wide = rho < 0.15;

    double width;
    if (ctx.recipe(kStereoClarity))
    {
        width = 1.0 + k * (g < 0.8 ? -0.2 : std::min(g, 1.35) - 1.0);
        if (rho >= 0.0 && rho < 0.15)
            width = std::min(width, 0.9);
    }
    else
    {
        width = 1.0 + k * (g < 0.85 ? -0.105 : 0.7 * (std::min(g, 1.25) - 1.0));
    }
    if (ctx.recipe(kVinylPrep) && w.highs && rho < 0.3)
        width = std::min(width, 0.9);

    if (set.style == kClean)
        width = std::min(width, 1.0);
    else if (width > 1.0 && wide)
    {
        addNote(ctx, name + " are already very wide (correlation " + twoDecimals(rho) + "): not widened.");
        width = 1.0;
    }
    if (rho < 0.0)
    {
        width = std::min(width, 0.85);
        addNote(ctx, name + " are out of phase on average (correlation " + twoDecimals(rho)
                         + "): narrowed for mono safety. Check wideners and phase on the tracks.");
    }

    const double percent = std::round(100.0 * width);
    if (std::abs(percent - 100.0) >= 3.0 && rho >= 0.0 && ! (width >= 1.0 && wide))
        addNote(ctx, name + (d > 0.0 ? " narrower" : " wider") + " than usual for " + genre + " (side " + db1(im.side)
                         + " under mid): width " + whole(percent) + " %" + ".");
    return (float) percent;
}

} // namespace

void solveStereo(Ctx& ctx)
{
    const SolveSettings& set = *ctx.settings;
    const Profile& p = *ctx.profile;
    const MonoBelow mono = monoBelow(ctx);

    if (mono.hz > 0.0f)
        addNote(ctx, "Side content in the low end (" + db1(mono.sideDb) + " under the mid at " + formatHz(mono.hz)
                         + "): mono below " + formatHz(mono.m) + ". Check stereo bass sounds and reverb returns on their tracks.");
    else
        addNote(ctx, "Mono below " + formatHz(mono.m) + ": the " + nameOf(kGenreNames, set.genre)
                         + " standard for clubs and vinyl.");

    StP st;
    st.mono = mono.m;
    st.x1 = kMidsFromHz;
    st.x2 = kHighsFromHz;
    st.wm = solveWidth(ctx, { "Mids", kMidsFromHz, kHighsFromHz, p.sideA, false });
    st.wh = solveWidth(ctx, { "Highs", kHighsFromHz, kHighsToHz, p.sideB, true });
    const bool clarity = ctx.recipe(kStereoClarity);
    st.wl = clarity ? 85.0f : 100.0f;
    st.bal = 0.0f;
    if (clarity)
        addNote(ctx, "Side between " + formatHz(st.mono) + " and " + formatHz(st.x1)
                         + " at 85 % for a clearer low-mid centre.");

    AllP& params = ctx.plan->params;
    params.st = st;
    params.on[kStereo] = true;

    // A fit keeps the basis' image; only stereo bass found here may raise its mono frequency.
    if (ctx.fit())
    {
        params.st = set.fitParams.st;
        params.on[kStereo] = set.fitParams.on[kStereo];
        if (mono.hz > 0.0f && mono.m > params.st.mono + 1.0f)
        {
            params.st.mono = mono.m;
            addNote(ctx, "Mono raised to " + formatHz(mono.m) + " for this track's stereo bass; the rest of the image kept.");
        }
    }
}

} // namespace cv

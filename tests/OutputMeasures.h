#pragma once
// Measures of a stereo render around changes, against renders that hold each settings still over the same
// music: its peak, its quietest 5 ms, runs of exact zeros, clicks, and how long until it sounds like the
// settings it ends with. Free of the plug-in's own headers, so the host test judges the loaded bundle with
// the same rules.
#include <algorithm>
#include <cmath>
#include <vector>

namespace cv::test
{

struct Output
{
    std::vector<float> left, right;
};

inline float dbOf(double ratio) { return (float) (20.0 * std::log10(std::max(ratio, 1e-30))); }

inline float peakOf(const Output& o, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < to; ++i)
        m = std::isfinite(o.left[i]) && std::isfinite(o.right[i]) ? std::max({ m, std::abs(o.left[i]), std::abs(o.right[i]) })
                                                                  : INFINITY;
    return m;
}

inline double rmsOf(const Output& o, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) o.left[i] * o.left[i] + (double) o.right[i] * o.right[i];
    return std::sqrt(sum / (2.0 * (double) std::max<size_t>(to - from, 1)));
}

inline float largestSecondDifference(const Output& o, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = std::max<size_t>(from, 2); i < to; ++i)
        for (const auto* x : { &o.left, &o.right })
            m = std::max(m, std::abs((*x)[i] - 2.0f * (*x)[i - 1] + (*x)[i - 2]));
    return m;
}

inline size_t longestZeroRun(const Output& o, size_t from, size_t to)
{
    size_t run = 0, longest = 0;
    for (size_t i = from; i < to; ++i)
    {
        run = o.left[i] == 0.0f && o.right[i] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

inline float largestDifference(const Output& a, const Output& b, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min({ to, a.left.size(), b.left.size() }); ++i)
        m = std::max({ m, std::abs(a.left[i] - b.left[i]), std::abs(a.right[i] - b.right[i]) });
    return m;
}

// The largest level gap in dB between a and b over windows of `window` samples stepped by `hop` (both
// quieter than -100 dBFS counts as no gap).
inline float largestLevelGap(const Output& a, const Output& b, size_t from, size_t to, size_t window, size_t hop)
{
    float gap = 0.0f;
    to = std::min({ to, a.left.size(), b.left.size() });
    for (size_t i = from; i + window <= to; i += hop)
    {
        const double ra = rmsOf(a, i, i + window), rb = rmsOf(b, i, i + window);
        if (std::max(ra, rb) > 1e-5)
            gap = std::max(gap, std::abs(dbOf(ra / std::max(rb, 1e-30))));
    }
    return gap;
}

// Where a first sounds different from b: the start of the first 50 ms window (10 ms steps) from `from` on in
// which the difference a - b is no more than 20 dB below b; `to` when there is none before it.
inline size_t firstDeparture(const Output& a, const Output& b, size_t from, size_t to, double rate)
{
    const auto window = (size_t) (0.050 * rate), hop = (size_t) (0.010 * rate);
    to = std::min({ to, a.left.size(), b.left.size() });
    for (size_t i = from; i + window <= to; i += hop)
    {
        double diff = 0.0;
        for (size_t k = i; k < i + window; ++k)
            diff += std::pow((double) a.left[k] - b.left[k], 2) + std::pow((double) a.right[k] - b.right[k], 2);
        const double rms = std::sqrt(diff / (2.0 * (double) window));
        if (rms > 0.1 * rmsOf(b, i, i + window) && rms > 1e-6)
            return i;
    }
    return to;
}

// The first sample from `from` on at which a and b are not identical; the shorter length when none.
inline size_t firstDifference(const Output& a, const Output& b, size_t from)
{
    const size_t n = std::min(a.left.size(), b.left.size());
    for (size_t i = from; i < n; ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            return i;
    return n;
}

// How far a mix has gone from a to b, window by window: the least-squares k of mixed = a + k (b - a) over
// each window of `window` samples from `from` on (NAN where a and b are alike, under -100 dBFS apart).
inline std::vector<double> shareOf(const Output& mixed, const Output& a, const Output& b, size_t from, size_t to,
                                   size_t window)
{
    std::vector<double> shares;
    to = std::min({ to, mixed.left.size(), a.left.size(), b.left.size() });
    for (size_t i = from; i + window <= to; i += window)
    {
        double along = 0.0, apart = 0.0;
        for (size_t k = i; k < i + window; ++k)
            for (auto ch : { &Output::left, &Output::right })
            {
                const double d = (double) (b.*ch)[k] - (a.*ch)[k];
                along += ((double) (mixed.*ch)[k] - (a.*ch)[k]) * d;
                apart += d * d;
            }
        shares.push_back(apart > 2.0 * (double) window * 1e-10 ? along / apart : NAN);
    }
    return shares;
}

// The largest change of that share from one window to the next: 1 where the mix steps from a to b at once.
inline double largestShareStep(const Output& mixed, const Output& a, const Output& b, size_t from, size_t to,
                               size_t window)
{
    const auto shares = shareOf(mixed, a, b, from, to, window);
    double step = 0.0;
    for (size_t j = 1; j < shares.size(); ++j)
        if (std::isfinite(shares[j]) && std::isfinite(shares[j - 1]))
            step = std::max(step, std::abs(shares[j] - shares[j - 1]));
    return step;
}

// The most a rose above the loudest of the statics, in dB, over windows of `window` samples stepped by `hop`.
inline float largestRiseOver(const Output& a, const std::vector<const Output*>& statics, size_t from, size_t to,
                             size_t window, size_t hop)
{
    float rise = -100.0f;
    for (size_t i = from; i + window <= std::min(to, a.left.size()); i += hop)
    {
        double loudest = 0.0;
        for (const auto* s : statics)
            loudest = std::max(loudest, rmsOf(*s, i, i + window));
        rise = std::max(rise, dbOf(rmsOf(a, i, i + window) / std::max(loudest, 1e-30)));
    }
    return rise;
}

// What a stretch of changes did.
struct Verdict
{
    float peakOverStatic = 0.0f;   // dB the changing render's peak rose above the loudest static peak
    float deepestDip = -100.0f;    // dB its quietest 5 ms fell below the quietest static (positive: below)
    bool zerosOfItsOwn = false;    // a run of exact zeros longer than every static render has
    float clickOverStatic = 0.0f;  // dB of its largest second difference over the largest static one
    double secondsToNew = 0.0;     // from the last change until every later 50 ms is within 1 dB of `last`
};

// Judges `changing` over [from, end) against the static renders of every settings involved, and how soon
// after lastChange it sounds like `last` (the static render of the settings it ends with), to its end.
inline Verdict judgeAgainst(const Output& changing, const std::vector<const Output*>& statics, const Output& last,
                            size_t from, size_t end, size_t lastChange, double rate)
{
    Verdict v;
    end = std::min(end, changing.left.size());
    float loudest = 0.0f, sharpest = 0.0f;
    size_t zeros = 0;
    for (const auto* s : statics)
    {
        loudest = std::max(loudest, peakOf(*s, from, end));
        sharpest = std::max(sharpest, largestSecondDifference(*s, from, end));
        zeros = std::max(zeros, longestZeroRun(*s, from, end));
    }
    v.peakOverStatic = dbOf(peakOf(changing, from, end) / loudest);
    v.clickOverStatic = dbOf(largestSecondDifference(changing, from, end) / sharpest);
    v.zerosOfItsOwn = longestZeroRun(changing, from, end) > zeros + 1;

    const auto five = (size_t) (0.005 * rate);
    for (size_t i = from; i + five <= end; i += five)
    {
        double quietest = INFINITY;
        for (const auto* s : statics)
            quietest = std::min(quietest, rmsOf(*s, i, i + five));
        if (quietest > 1e-5)
            v.deepestDip = std::max(v.deepestDip, dbOf(quietest / std::max(rmsOf(changing, i, i + five), 1e-30)));
    }

    const auto fifty = (size_t) (0.050 * rate);
    size_t settled = lastChange;
    for (size_t i = lastChange; i + fifty <= std::min(changing.left.size(), last.left.size()); i += fifty / 5)
    {
        const double a = rmsOf(changing, i, i + fifty), b = rmsOf(last, i, i + fifty);
        if (b > 1e-5 && std::abs(dbOf(a / b)) > 1.0f)
            settled = i + fifty / 5; // from the next window on
    }
    v.secondsToNew = (double) (settled - lastChange) / rate;
    return v;
}

} // namespace cv::test

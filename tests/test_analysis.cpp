/*
 * Checks `cv::analyse`, which turns a stereo `cv::Capture` into a fixed 1120-byte `cv::Analysis`
 * record, and `cv::analysisFromBytes`, which rebuilds a record from saved bytes. Captures are made
 * by `record` from a generator called once per sample index. `readAt` and `floatsOf` read the
 * record by byte offset, so the layout tests pin every member's position as well as its value.
 * Further tests trace single signals through the band, loudness, bass-peak, crest and detector
 * results, compare them with `cv::dsp::Loudness`, `cv::dsp::TruePeak` and `cv::crests`, and feed
 * broken captures that must still give a record with only finite values.
 */
#include "dsp/Meters.h"
#include "listen/Analysis.h"
#include "listen/Solver.h"
#include "tests/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace
{

// Full turn in radians; the sine generators multiply it by frequency and time.
constexpr double kTwoPi = 6.283185307179586;

// A stereo recording of `seconds` at `rate`, each sample pair from gen(index, time).
cv::Capture record(double rate, double seconds, const std::function<std::pair<float, float>(int, double)>& gen)
{
    cv::Capture c;
    c.sampleRate = rate;
    // The length is truncated, so 3.5 s at 44.1 kHz gives 154350 samples and a fractional sample
    // count is dropped.
    const int n = (int) (seconds * rate);
    c.left.resize((size_t) n);
    c.right.resize((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Time is index over rate, so sample 48000 at 48 kHz is t = 1.0 s; the generator gets both
        // so it can use either.
        const auto [l, r] = gen(i, i / rate);
        c.left[(size_t) i] = l;
        c.right[(size_t) i] = r;
    }
    return c;
}

// Both channels carry the same sine, so side is silent and every band's correlation should read 1.
cv::Capture sine(double rate, double seconds, double hz, float amplitude)
{
    return record(rate, seconds, [=](int, double t) {
        const auto x = (float) (amplitude * std::sin(kTwoPi * hz * t));
        return std::pair { x, x };
    });
}

// Every float of the record from `seconds` on, in layout order.
std::vector<float> floatsOf(const cv::Analysis& a)
{
    // Every 4-byte word from `seconds` to the end is read as a float; this holds only while all
    // those members are floats except `lowPeakCount`, which is skipped because it is an integer.
    std::vector<float> v;
    const auto* p = reinterpret_cast<const unsigned char*>(&a);
    for (size_t off = offsetof(cv::Analysis, seconds); off < sizeof a; off += 4)
        if (off != offsetof(cv::Analysis, lowPeakCount))
        {
            float f;
            // memcpy rather than a pointer cast, so no aliasing or alignment rule is broken
            // reading the record's bytes.
            std::memcpy(&f, p + off, 4);
            v.push_back(f);
        }
    return v;
}

void expectSane(const cv::Analysis& a)
{
    // Any record, valid or not, carries version 3, the only version `analysisFromBytes` accepts.
    EXPECT_EQ(a.version, 3);
    EXPECT_TRUE(std::isfinite(a.sampleRate));
    for (float f : floatsOf(a))
        ASSERT_TRUE(std::isfinite(f));
    // `lowPeakCount` must stay within the fixed `lowPeakHz` / `lowPeakDb` arrays.
    EXPECT_GE(a.lowPeakCount, 0);
    EXPECT_LE(a.lowPeakCount, cv::kNumLowPeaks);
    for (float c : a.corr)
    {
        EXPECT_GE(c, -1.0f);
        EXPECT_LE(c, 1.0f);
    }
}

// Reads a value of type T from a byte offset of the record through memcpy, so the layout can be
// checked without naming members.
template <typename T>
T readAt(const cv::Analysis& a, size_t offset)
{
    T v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&a) + offset, sizeof v);
    return v;
}

// ---- record layout -----------------------------------------------------------------

TEST(AnalysisRecord, DefaultBytes)
{
    const cv::Analysis a;
    // The size is part of the saved format: `analysisFromBytes` accepts exactly this many bytes.
    EXPECT_EQ(sizeof a, 1120u);
    EXPECT_EQ(readAt<std::int32_t>(a, 0), 3);
    // Bytes 4 to 7 hold `valid`, `reference` and two reserved bytes; all zero in a fresh record.
    for (size_t off = 4; off < 8; ++off)
        EXPECT_EQ(readAt<std::uint8_t>(a, off), 0) << off;
    EXPECT_EQ(readAt<double>(a, 8), 48000.0);
    EXPECT_EQ(readAt<float>(a, 16), 0.0f);
    EXPECT_EQ(readAt<float>(a, 20), 120.0f);
    // These four words default to -100 and the two in between to 0; offset 24 is `integrated`,
    // whose silent floor is also -100 in `SilenceReadsTheFloors`.
    for (size_t off : { 24u, 32u, 36u, 44u })
        EXPECT_EQ(readAt<float>(a, off), -100.0f) << off;
    EXPECT_EQ(readAt<float>(a, 28), 0.0f);
    EXPECT_EQ(readAt<float>(a, 40), 0.0f);
    // Everything from the band arrays at 48 on starts as zero bits.
    for (size_t off = 48; off < 1120; off += 4)
        EXPECT_EQ(readAt<std::uint32_t>(a, off), 0u) << off;
}

TEST(AnalysisRecord, MembersLandAtTheirOffsets)
{
    cv::Analysis a;
    a.valid = true;
    a.reference = true;
    a.seconds = 7.5f;
    a.bandDb[30] = -3.25f;
    a.sideDb[0] = 1.5f;
    a.prominenceP90[30] = 9.0f;
    a.lowPeakHz[2] = 61.0f;
    a.lowPeakCount = 2;
    a.crestHigh = 4.0f;
    a.det100[20] = -2.0f;
    EXPECT_EQ(readAt<std::uint8_t>(a, 4), 1);
    EXPECT_EQ(readAt<std::uint8_t>(a, 5), 1);
    EXPECT_EQ(readAt<float>(a, 16), 7.5f);
    EXPECT_EQ(readAt<float>(a, 48 + 30 * 4), -3.25f);
    // `sideDb` starts at 172 = 48 + 31 * 4, so `bandDb` holds 31 bands, as many as the band index
    // loops reach.
    EXPECT_EQ(readAt<float>(a, 172), 1.5f);
    EXPECT_EQ(readAt<float>(a, 792 + 30 * 4), 9.0f);
    EXPECT_EQ(readAt<float>(a, 924), 61.0f);
    // The one integer after the header, at 940, which is why `floatsOf` skips it.
    EXPECT_EQ(readAt<std::int32_t>(a, 940), 2);
    EXPECT_EQ(readAt<float>(a, 948), 4.0f);
    // 1116 is the last word of the 1120 bytes, so `det100[20]` ends the record.
    EXPECT_EQ(readAt<float>(a, 1116), -2.0f);
}

TEST(AnalysisRecord, ReadBackFromSavedBytes)
{
    cv::Analysis saved;
    saved.valid = true;
    saved.integrated = -14.2f;
    saved.lowPeakCount = 3;
    saved.lowPeakHz[1] = 55.0f;
    saved.corr[4] = -0.5f;
    // One byte longer than the record so the 1121-byte read below stays inside the array.
    unsigned char bytes[1121];
    std::memcpy(bytes, &saved, 1120);

    const auto back = cv::analysisFromBytes(bytes, 1120);
    EXPECT_EQ(std::memcmp(&back, &saved, 1120), 0);

    // Another size or version gives the default record.
    const cv::Analysis fresh;
    // Only an exact size of 1120 is accepted; one byte more or fewer gives the default record.
    auto other = cv::analysisFromBytes(bytes, 1121);
    EXPECT_EQ(std::memcmp(&other, &fresh, 1120), 0);
    other = cv::analysisFromBytes(bytes, 1119);
    EXPECT_EQ(std::memcmp(&other, &fresh, 1120), 0);
    // A null pointer with the right size gives an invalid record instead of a read.
    other = cv::analysisFromBytes(nullptr, 1120);
    EXPECT_FALSE(other.valid);
    const std::int32_t two = 2;
    // Overwriting the version word with 2 makes otherwise good bytes rejected whole.
    std::memcpy(bytes, &two, 4);
    other = cv::analysisFromBytes(bytes, 1120);
    EXPECT_EQ(std::memcmp(&other, &fresh, 1120), 0);
}

TEST(AnalysisRecord, DamagedSavedBytesAreMadeSafe)
{
    cv::Analysis saved;
    unsigned char bytes[1120];
    std::memcpy(bytes, &saved, 1120);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::int32_t count = 99;
    const double badRate = -1.0;
    // Each damaged field tests one repair: a non-boolean flag, a set reserved byte, an impossible
    // rate, non-finite floats and an out-of-range count.
    bytes[4] = 7;    // valid, not a 0/1 byte
    bytes[6] = 0xff; // reserved
    std::memcpy(bytes + 8, &badRate, 8);
    std::memcpy(bytes + 24, &nan, 4);        // integrated
    std::memcpy(bytes + 48 + 17 * 4, &inf, 4); // bandDb[17]
    std::memcpy(bytes + 940, &count, 4);
    std::memcpy(bytes + 1116, &nan, 4);      // det100[20]

    const auto a = cv::analysisFromBytes(bytes, 1120);
    // The flag byte 7 is read as true and stored back as exactly 1, so later byte comparisons
    // hold.
    EXPECT_EQ(readAt<std::uint8_t>(a, 4), 1);
    EXPECT_EQ(readAt<std::uint8_t>(a, 6), 0);
    EXPECT_EQ(a.sampleRate, 48000.0);
    // Non-finite floats take their field's default: -100 for `integrated`, 0 for `bandDb` and
    // `det100`, as `DefaultBytes` reads them.
    EXPECT_EQ(a.integrated, -100.0f);
    EXPECT_EQ(a.bandDb[17], 0.0f);
    // A count of 99 is clamped to 3, the most bass peaks a record holds.
    EXPECT_EQ(a.lowPeakCount, 3);
    EXPECT_EQ(a.det100[20], 0.0f);
    expectSane(a);

    // A negative count clamps to 0 rather than being rejected with the rest of the record.
    std::memcpy(bytes + 940, &(const std::int32_t&) std::int32_t { -4 }, 4);
    EXPECT_EQ(cv::analysisFromBytes(bytes, 1120).lowPeakCount, 0);
}

// ---- band level --------------------------------------------------------------------

TEST(AnalysisRecord, ATempoOutsideTheSavedRangeIsUnknownInBothPlaces)
{
    // The analysis of a recording and the reader of a saved record keep the
    // same tempi and read every other one as 120 BPM.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Pairs of tempo given and tempo expected: 1 to 1000 BPM inclusive is kept, and 0.5, 1000.5,
    // zero, negatives and non-finite values all become 120.
    const std::pair<float, float> cases[] = { { 124.0f, 124.0f }, { 1.0f, 1.0f },     { 1000.0f, 1000.0f },
                                              { 0.5f, 120.0f },   { 0.0f, 120.0f },   { -0.0f, 120.0f },
                                              { -128.0f, 120.0f }, { nan, 120.0f },   { inf, 120.0f },
                                              { -inf, 120.0f },   { 1000.5f, 120.0f } };
    for (const auto& [tempo, expected] : cases)
    {
        // One second is under the 3 s minimum, so `analyse` returns an invalid record with only
        // the header set, tempo included.
        auto c = sine(48000.0, 1.0, 100.0, 0.5f); // too short: only the header is filled in
        c.bpm = tempo;
        const auto analysed = cv::analyse(c, false);
        EXPECT_EQ(analysed.bpm, expected) << tempo;
        cv::Analysis saved;
        saved.bpm = tempo;
        // The saved-bytes reader applies the same tempo rule as `analyse`.
        EXPECT_EQ(cv::analysisFromBytes(&saved, sizeof saved).bpm, expected) << tempo;
    }

    // The notes then tell the tempo the times were computed with.
    auto c = sine(48000.0, 3.5, 100.0, 0.5f);
    // Tempo 0 is out of range, so the solver must see and print the 120 BPM substitute.
    c.bpm = 0.0f;
    const auto a = cv::analyse(c, false);
    ASSERT_TRUE(a.valid);
    // Null second argument, so the plan comes from this one analysis.
    const auto plan = cv::solve(a, nullptr, cv::SolveSettings {});
    ASSERT_FALSE(plan.notes.empty());
    EXPECT_TRUE(plan.notes[0].text.startsWith("Heard 3.5 s at 120 BPM: ")) << plan.notes[0].text;
    for (const auto& n : plan.notes)
        EXPECT_FALSE(n.text.contains(" 0 BPM")) << n.text;
}

// 8192 points at 48 kHz give bins about 5.86 Hz apart, at 44.1 kHz about 5.38 Hz; only the latter
// puts a bin (bin 4, near 21.5 Hz) inside the 20 Hz band.
TEST(BandLevel, EdgesAndScaling)
{
    // At 48 kHz the 20 Hz band of an 8192-point spectrum has no bin; at 44.1 kHz one.
    EXPECT_TRUE(cv::bandBins(8192, 48000.0, cv::bandLowEdge(0), cv::bandHighEdge(0)).empty());
    const auto at44 = cv::bandBins(8192, 44100.0, cv::bandLowEdge(0), cv::bandHighEdge(0));
    EXPECT_EQ(at44.lo, 4);
    // `hi` is one past the last bin, so lo 4 and hi 5 is one bin.
    EXPECT_EQ(at44.hi, 5);
    // Edges clamp to bins 1 .. N/2 + 1.
    const auto wide = cv::bandBins(8192, 48000.0, -5.0, 1.0e6);
    EXPECT_EQ(wide.lo, 1);
    // Bin 0 (DC) is never used, and hi 4097 takes in the Nyquist bin 4096.
    EXPECT_EQ(wide.hi, 4097);
    // NaN edges give an empty range, not a clamped one.
    EXPECT_TRUE(cv::bandBins(8192, 48000.0, std::nan(""), std::nan("")).empty());

    std::vector<float> power(4097, 0.0f);
    // Zero power reads -240 dB rather than minus infinity.
    EXPECT_FLOAT_EQ(cv::bandLevelDb(power.data(), 8192, 48000.0, 20.0, 30.0), -240.0f); // zero power floors
    EXPECT_FLOAT_EQ(cv::bandLevelDb(power.data(), 8192, 48000.0, 20.0, 21.0), -240.0f); // no bin
    // One bin holding the power of a full-scale sine's main lobe share reads 0 dB.
    power[100] = (float) (0.375 * 8192.0 * 8192.0 / 4.0);
    EXPECT_NEAR(cv::bandLevelDb(power.data(), 8192, 48000.0, 580.0, 590.0), 0.0f, 1e-4);
}

// ---- analysis ----------------------------------------------------------------------

TEST(Analyse, FullScaleSine)
{
    const auto a = cv::analyse(sine(48000.0, 5.0, 1000.0, 1.0f), false);
    ASSERT_TRUE(a.valid);
    EXPECT_FALSE(a.reference);
    EXPECT_EQ(a.sampleRate, 48000.0);
    EXPECT_FLOAT_EQ(a.seconds, 5.0f);
    // The capture's tempo is left unset, so the record takes 120 BPM.
    EXPECT_EQ(a.bpm, 120.0f);

    // Band 17 holds 1 kHz; a full-scale sine there reads 0 dB.
    EXPECT_NEAR(a.bandDb[17], 0.0f, 0.05f);
    // Side is read relative to mid, so identical channels fall far below it.
    EXPECT_LT(a.sideDb[17], -100.0f);
    EXPECT_NEAR(a.corr[17], 1.0f, 1e-6f);
    // The 20 Hz band has no bin at 48 kHz.
    EXPECT_EQ(a.bandDb[0], -240.0f);
    // A band with no bin reads 0 dB of side and correlation 1 rather than dividing by nothing.
    EXPECT_EQ(a.sideDb[0], 0.0f);
    EXPECT_EQ(a.corr[0], 1.0f);

    EXPECT_NEAR(a.integrated, 0.0f, 0.2f);
    EXPECT_NEAR(a.maxMomentary, 0.0f, 0.2f);
    EXPECT_NEAR(a.truePeak, 0.0f, 0.05f);
    EXPECT_NEAR(a.samplePeak, 0.0f, 0.01f);
    // PLR is stored exactly as true peak minus integrated loudness.
    EXPECT_FLOAT_EQ(a.plr, a.truePeak - a.integrated);

    // Short frames: the loud frames sit at 0 dB in the sine's band, its peak stands out there only.
    EXPECT_NEAR(a.levelP50[17], 0.0f, 0.1f);
    EXPECT_NEAR(a.levelP98[17], 0.0f, 0.1f);
    EXPECT_GT(a.prominenceP90[17], 6.0f);
    // Band 12 holds no sine energy, so its prominence stays at zero.
    EXPECT_EQ(a.prominenceP90[12], 0.0f);
    EXPECT_EQ(a.lowPeakCount, 0);

    // A sine reads a crest of 0 dB and a steady detector at its peak level.
    EXPECT_NEAR(a.crestHigh, 0.0f, 0.1f);
    // Every detector step reads about the same for a steady sine, with or without the high-pass.
    for (int q = 0; q < cv::kNumDetectorSteps; ++q)
    {
        EXPECT_NEAR(a.detFull[q], 0.0f, 0.3f) << q;
        EXPECT_NEAR(a.det100[q], 0.0f, 0.3f) << q;
    }
}

TEST(Analyse, TwentyHertzBandHasOneBinAt44k)
{
    // 4 s of a -6 dBFS sine at 20 Hz, the band that has a bin only at 44.1 kHz.
    const auto a = cv::analyse(sine(44100.0, 4.0, 20.0, 0.5f), false);
    ASSERT_TRUE(a.valid);
    EXPECT_GT(a.bandDb[0], -20.0f);
    EXPECT_LT(a.corr[0], 1.0f + 1e-6f);
}

TEST(Analyse, LongTermFftSizeAbove60k)
{
    // At 64 kHz only a 16384-point transform gives the 20 Hz band a bin (bin 5 at 19.5 Hz), and only an
    // 8192-point short frame gives the 25 Hz band one.
    const auto above = cv::analyse(sine(64000.0, 4.0, 20.0, 0.5f), false);
    ASSERT_TRUE(above.valid);
    EXPECT_GT(above.bandDb[0], -20.0f);
    // `levelP50` comes from the short frames, so a reading above -200 dB shows the 25 Hz band got
    // a bin there.
    EXPECT_GT(above.levelP50[1], -200.0f);
    const auto at48 = cv::analyse(sine(48000.0, 4.0, 20.0, 0.5f), false);
    EXPECT_EQ(at48.bandDb[0], -240.0f);

    // At 96 kHz a full-scale sine still reads 0 dB in both passes.
    const auto at96 = cv::analyse(sine(96000.0, 4.0, 1000.0, 1.0f), false);
    EXPECT_NEAR(at96.bandDb[17], 0.0f, 0.05f);
    EXPECT_NEAR(at96.levelP50[17], 0.0f, 0.1f);
}

TEST(Analyse, PinkNoiseBalanceIsFlat)
{
    // Two generators with different seeds make the channels independent.
    cv::test::Pink pl(1), pr(2);
    const auto a = cv::analyse(record(44100.0, 12.0, [&](int, double) { return std::pair { pl.next(), pr.next() }; }),
                               false);
    ASSERT_TRUE(a.valid);
    // Bands 5 to 29 span 63 Hz to 16 kHz; pink noise has equal power per third-octave, so each
    // should match band 17 within 1 dB.
    for (int b = 5; b <= 29; ++b) // 63 Hz to 16 kHz
    {
        EXPECT_NEAR(a.bandDb[b], a.bandDb[17], 1.0f) << cv::kBandHz[b];
        EXPECT_NEAR(a.sideDb[b], 0.0f, 1.0f) << cv::kBandHz[b]; // independent channels: side as strong as mid
        EXPECT_LT(std::abs(a.corr[b]), 0.2f) << cv::kBandHz[b];
    }
    // Single short frames hold few bins in the low bands; from 160 Hz the medians line up too.
    for (int b = 9; b <= 29; ++b)
        EXPECT_NEAR(a.levelP50[b], a.levelP50[17], 1.5f) << cv::kBandHz[b];
    EXPECT_GT(a.crestHigh, 5.0f); // noise peaks well above its RMS
    EXPECT_LT(a.crestHigh, 11.0f);
}

TEST(Analyse, CorrelationOfMonoAndAntiPhase)
{
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> x(48000 * 4);
    for (auto& v : x)
        v = noise(rng);

    cv::Capture mono, anti;
    // Chained assignment gives all three channels the same noise; `anti.right` is then negated.
    mono.left = mono.right = anti.left = x;
    anti.right = x;
    for (auto& v : anti.right)
        v = -v;
    const auto m = cv::analyse(mono, false), s = cv::analyse(anti, false);
    // Starts at band 1 since band 0 reads the fixed no-bin values.
    for (int b = 1; b < cv::kNumBands; ++b) // band 0 has no bin at 48 kHz
    {
        EXPECT_NEAR(m.corr[b], 1.0f, 1e-5f) << b;
        EXPECT_NEAR(s.corr[b], -1.0f, 1e-5f) << b;
        EXPECT_LT(m.sideDb[b], -100.0f) << b;
        EXPECT_GT(s.sideDb[b], 100.0f) << b;
        // Mono and anti-phase have equal power split differently between mid and side, so the
        // summed band level must agree.
        EXPECT_NEAR(m.bandDb[b], s.bandDb[b], 0.01f) << b; // mid plus side keeps the level either way
    }
}

TEST(Analyse, LoudnessAgreesWithTheMeters)
{
    // 6 s of noise at about -20 dBFS then 6 s at about -32 dBFS: a loudness range to measure.
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const auto c = record(48000.0, 12.0, [&](int, double t) {
        // Gain 0.1 then 0.025, about 12 dB apart, so the loudness range must exceed 8 LU.
        const float g = t < 6.0 ? 0.1f : 0.025f;
        return std::pair { g * noise(rng), g * noise(rng) };
    });
    const auto a = cv::analyse(c, false);
    ASSERT_TRUE(a.valid);

    const int n = (int) c.left.size();
    cv::dsp::Loudness loudness;
    loudness.prepare(48000.0);
    loudness.process(c.left.data(), c.right.data(), n);
    cv::dsp::TruePeak truePeak;
    // The first 32 samples only prime the true-peak filter; zeroing `hold` leaves their peaks out,
    // and `analyse` must report the same figure.
    truePeak.process(c.left.data(), c.right.data(), 32);
    truePeak.hold = 0.0f;
    truePeak.process(c.left.data() + 32, c.right.data() + 32, n - 32);

    // Exact float equality: `analyse` must run the same meters on the same samples.
    EXPECT_FLOAT_EQ(a.integrated, (float) loudness.integrated());
    EXPECT_FLOAT_EQ(a.lra, (float) loudness.range());
    EXPECT_FLOAT_EQ(a.truePeak, 20.0f * std::log10(truePeak.hold.load()));
    EXPECT_GT(a.lra, 8.0f);
    // True peak may exceed the sample peak but not fall below it, beyond rounding.
    EXPECT_GT(a.truePeak, a.samplePeak - 1e-4f);
    EXPECT_NEAR(a.plr, a.truePeak - a.integrated, 1e-4f);
    EXPECT_GT(a.maxMomentary, a.integrated);
}

TEST(Analyse, QuietFramesAreGatedOutOfTheSpreads)
{
    // 4 s of a full-scale 1 kHz sine, then 4 s of near silence: the band levels are those of the sine alone.
    const auto c = record(48000.0, 8.0, [](int, double t) {
        // The second half is at 1e-6, 120 dB down, far below any gate.
        const auto x = (float) (t < 4.0 ? std::sin(kTwoPi * 1000.0 * t) : 1e-6 * std::sin(kTwoPi * 1000.0 * t));
        return std::pair { x, x };
    });
    const auto a = cv::analyse(c, false);
    EXPECT_NEAR(a.levelP50[17], 0.0f, 0.1f);
    // Had the quiet frames been averaged in, the long-term level would fall by about 3 dB.
    EXPECT_NEAR(a.bandDb[17], 0.0f, 0.1f); // the quiet long-term frames are left out too
}

TEST(Analyse, BassPeaks)
{
    std::mt19937 rng(5);
    // A faint noise floor keeps the spectrum from being exactly zero around the sines.
    std::normal_distribution<float> noise(0.0f, 0.001f);
    const auto withSines = [&](std::vector<std::pair<double, float>> sines) {
        // `sines` is copied into the generator; `rng` is shared, so each capture draws fresh
        // noise.
        return record(48000.0, 6.0, [&, sines](int, double t) {
            float x = noise(rng);
            for (const auto& [hz, amp] : sines)
                x += (float) (amp * std::sin(kTwoPi * hz * t));
            return std::pair { x, x };
        });
    };

    // An octave apart: both found, the more prominent first.
    auto a = cv::analyse(withSines({ { 45.0, 0.25f }, { 90.0, 0.5f } }), false);
    ASSERT_EQ(a.lowPeakCount, 2);
    EXPECT_NEAR(a.lowPeakHz[0], 90.0f, 1.0f);
    EXPECT_NEAR(a.lowPeakHz[1], 45.0f, 1.0f);
    EXPECT_GE(a.lowPeakDb[0], a.lowPeakDb[1]);
    EXPECT_GE(a.lowPeakDb[1], 3.0f);

    // An eighth of an octave apart (two bins at 48 kHz, each a local maximum): only the more prominent is kept.
    a = cv::analyse(withSines({ { 130.0, 0.5f }, { 130.0 * std::pow(2.0, 0.125), 0.45f } }), false);
    ASSERT_EQ(a.lowPeakCount, 1);
    EXPECT_NEAR(a.lowPeakHz[0], 130.0f, 2.0f);

    // Never more than three, none outside 28 to 150 Hz.
    a = cv::analyse(withSines({ { 20.0, 0.5f }, { 35.0, 0.5f }, { 52.0, 0.4f }, { 78.0, 0.3f }, { 115.0, 0.2f },
                                { 200.0, 0.5f } }),
                    false);
    EXPECT_EQ(a.lowPeakCount, 3);
    for (int i = 0; i < a.lowPeakCount; ++i)
    {
        EXPECT_GT(a.lowPeakHz[i], 28.0f);
        EXPECT_LT(a.lowPeakHz[i], 150.0f);
    }
}

TEST(Analyse, CrestsOnEachSideOfTheSplit)
{
    // A 50 Hz and a 3 kHz sine: each side of the 150 Hz split holds one sine, which reads a crest of 0 dB.
    const auto c = record(48000.0, 4.0, [](int, double t) {
        const auto x = (float) (0.3 * std::sin(kTwoPi * 50.0 * t) + 0.3 * std::sin(kTwoPi * 3000.0 * t));
        return std::pair { x, x };
    });
    const auto a = cv::analyse(c, false);
    EXPECT_NEAR(a.crestLow, 0.0f, 0.3f);
    EXPECT_NEAR(a.crestHigh, 0.0f, 0.3f);

    float low = 0.0f, high = 0.0f;
    // `cv::crests` on the same samples must give exactly the values `analyse` stored.
    cv::crests(c.left.data(), c.right.data(), (int) c.left.size(), 48000.0, low, high);
    EXPECT_EQ(low, a.crestLow);
    EXPECT_EQ(high, a.crestHigh);
}

TEST(Analyse, DetectorAfterTheHighPass)
{
    // A 40 Hz sine at -6 dBFS: the full-band detector follows its peaks, the 100 Hz high-pass takes
    // about 16 dB off.
    const auto a = cv::analyse(sine(48000.0, 4.0, 40.0, 0.5f), false);
    // Step 10 is taken as a mid step; the full-band reading sits near the sine's -6 dBFS peak.
    EXPECT_NEAR(a.detFull[10], -4.0f, 2.0f);
    EXPECT_LT(a.det100[10], a.detFull[10] - 12.0f);
    EXPECT_GT(a.det100[10], a.detFull[10] - 20.0f);
    // Each detector step reads at least as high as the one before, on both paths.
    for (int q = 1; q < cv::kNumDetectorSteps; ++q)
    {
        EXPECT_GE(a.detFull[q], a.detFull[q - 1]);
        EXPECT_GE(a.det100[q], a.det100[q - 1]);
    }
}

TEST(Analyse, CrestsOfNothing)
{
    // Outputs start at 1 so the test shows `crests` writes them even for no samples.
    float low = 1.0f, high = 1.0f;
    cv::crests(nullptr, nullptr, 0, 48000.0, low, high);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);
    std::vector<float> silence(48000, 0.0f);
    // Silence gives 0 dB crests rather than a ratio of zero to zero.
    cv::crests(silence.data(), silence.data(), 48000, 48000.0, low, high);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);
}

TEST(Analyse, MinimumLength)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        auto c = sine(rate, 4.0, 440.0, 0.5f);
        // Exactly 3 s is the shortest valid capture; one sample less fails at both rates.
        const auto n = (size_t) (3.0 * rate);
        c.left.resize(n);
        c.right.resize(n);
        c.bpm = 124.0f;
        // `reference` comes from the second argument of `analyse`, kept even when the capture is
        // rejected.
        EXPECT_TRUE(cv::analyse(c, true).valid);

        c.left.resize(n - 1);
        c.right.resize(n - 1);
        const auto a = cv::analyse(c, true);
        EXPECT_FALSE(a.valid);
        EXPECT_TRUE(a.reference);
        EXPECT_EQ(a.sampleRate, rate);
        EXPECT_FLOAT_EQ(a.seconds, (float) ((n - 1) / rate));
        EXPECT_EQ(a.bpm, 124.0f);
        // Everything else as in a fresh record.
        cv::Analysis expected;
        expected.reference = true;
        expected.sampleRate = a.sampleRate;
        expected.seconds = a.seconds;
        expected.bpm = a.bpm;
        // A byte comparison, so the header fields are the only difference from a fresh record.
        EXPECT_EQ(std::memcmp(&a, &expected, sizeof a), 0);
    }
}

TEST(Analyse, BadRecordings)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    struct Case
    {
        const char* name;
        cv::Capture capture;
        bool valid;
    };
    auto square = record(48000.0, 3.5, [](int i, double) {
        // Flips sign every 50 samples: a full-scale square with a 100-sample period.
        const float x = (i / 50) % 2 ? 1.0f : -1.0f;
        return std::pair { x, x };
    });
    auto spoilt = record(48000.0, 3.5, [&](int i, double) {
        // NaN, -inf and a near-float-max value spread through noise, with +inf on every third
        // right sample, must leave every output finite.
        const float x = i % 997 == 0 ? nan : i % 1499 == 0 ? -inf : i % 2003 == 0 ? 3.0e38f : noise(rng);
        return std::pair { x, i % 3 == 0 ? inf : x };
    });
    auto allNan = record(48000.0, 3.5, [&](int, double) { return std::pair { nan, nan }; });
    auto shortRight = sine(48000.0, 4.0, 100.0, 0.5f);
    shortRight.right.resize(1000);
    auto noRight = sine(48000.0, 4.0, 100.0, 0.5f);
    noRight.right.clear();
    auto badTempo = sine(48000.0, 3.5, 100.0, 0.5f);
    badTempo.bpm = nan;

    std::vector<Case> cases;
    cases.push_back({ "silence", record(48000.0, 3.5, [](int, double) { return std::pair { 0.0f, 0.0f }; }), true });
    cases.push_back({ "left only", record(48000.0, 3.5, [&](int, double) { return std::pair { noise(rng), 0.0f }; }),
                      true });
    cases.push_back({ "DC", record(48000.0, 3.5, [](int, double) { return std::pair { 0.5f, -1.0f }; }), true });
    cases.push_back({ "full-scale square", square, true });
    cases.push_back({ "NaN, infinite and huge samples", spoilt, true });
    // All-NaN samples still give a valid record, read as the silent floors.
    cases.push_back({ "all NaN", allNan, true });
    // Channels of unequal length, one of them empty, or no samples at all give an invalid record.
    cases.push_back({ "right channel shorter", shortRight, false });
    cases.push_back({ "no right channel", noRight, false });
    cases.push_back({ "empty", cv::Capture {}, false });
    cases.push_back({ "tempo NaN", badTempo, true });
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        cases.push_back({ "rate", record(rate, 3.2, [&](int, double) { return std::pair { noise(rng), noise(rng) }; }),
                          true });
    // Zero, negative, non-finite and 1 Hz rates are all rejected.
    for (double rate : { 0.0, -48000.0, (double) nan, (double) inf, 1.0 })
    {
        auto c = sine(48000.0, 4.0, 100.0, 0.5f);
        c.sampleRate = rate;
        cases.push_back({ "bad rate", c, false });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.capture.sampleRate));
        const auto a = cv::analyse(c.capture, false);
        EXPECT_EQ(a.valid, c.valid);
        expectSane(a);
        // A finite tempo is expected back unchanged; the cases here carry only in-range or NaN
        // tempi.
        EXPECT_EQ(a.bpm, std::isfinite(c.capture.bpm) ? c.capture.bpm : 120.0f);
    }
}

TEST(Analyse, SilenceReadsTheFloors)
{
    const auto a = cv::analyse(record(48000.0, 3.5, [](int, double) { return std::pair { 0.0f, 0.0f }; }), false);
    ASSERT_TRUE(a.valid);
    // Loudness floors at -100 and sample levels at -240 dB, so silence yields finite numbers.
    EXPECT_EQ(a.integrated, -100.0f);
    EXPECT_EQ(a.lra, 0.0f);
    EXPECT_EQ(a.truePeak, -240.0f);
    EXPECT_EQ(a.samplePeak, -240.0f);
    EXPECT_EQ(a.maxMomentary, -100.0f);
    EXPECT_EQ(a.bandDb[17], -240.0f);
    EXPECT_EQ(a.corr[17], 1.0f);
    EXPECT_EQ(a.lowPeakCount, 0);
    EXPECT_EQ(a.crestLow, 0.0f);
    EXPECT_EQ(a.detFull[20], -240.0f);
}

} // namespace

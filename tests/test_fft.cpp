// The FFTW transforms against a direct transform, and the resonance suppressor and the analysis of a recording
// against the results they gave with the framework's own FFT engine (the values below were recorded with it):
// changing the transform library must not change what the plug-in does.

#include "dsp/Fft.h"
#include "dsp/Resonance.h"
#include "listen/Analysis.h"
#include "tests/Music.h"
#include "tests/SolverStage.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <dlfcn.h>
#include <random>
#include <thread>
#include <vector>

// ---- FFTW's planner as the process sees it ------------------------------------------------------
// The library is shared with the host. These definitions stand in for three of its functions in this
// test binary (the executable's own definition comes first in the symbol lookup, for the threads
// library's call as for ours) and pass every call on to the library: they record whether FFTW's
// planner lock (the planner hooks its threads library installs) was in place for each plan made.
namespace planner
{
std::atomic<bool> guarded { false };
std::atomic<int> plans { 0 }, unguardedPlans { 0 };

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void count()
{
    ++plans;
    if (! guarded.load())
        ++unguardedPlans;
}
} // namespace planner

using PlannerHook = void (*)();

extern "C" void fftwf_set_planner_hooks(PlannerHook before, PlannerHook after)
{
    static const auto library = planner::next<void (*)(PlannerHook, PlannerHook)>("fftwf_set_planner_hooks");
    planner::guarded = before != nullptr && after != nullptr;
    library(before, after);
}

extern "C" fftwf_plan fftwf_plan_dft_r2c_1d(int n, float* in, fftwf_complex* out, unsigned flags)
{
    static const auto library = planner::next<decltype(&fftwf_plan_dft_r2c_1d)>("fftwf_plan_dft_r2c_1d");
    planner::count();
    return library(n, in, out, flags);
}

extern "C" fftwf_plan fftwf_plan_dft_c2r_1d(int n, fftwf_complex* in, float* out, unsigned flags)
{
    static const auto library = planner::next<decltype(&fftwf_plan_dft_c2r_1d)>("fftwf_plan_dft_c2r_1d");
    planner::count();
    return library(n, in, out, flags);
}

namespace
{
constexpr double kPi = 3.14159265358979323846;

std::vector<float> uniformNoise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x)
        v = dist(rng);
    return x;
}

// Largest |a - b| over the largest |b|.
template <typename A, typename B>
double worstRelative(const A& a, const B& b, std::size_t n)
{
    double worst = 0.0, scale = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        worst = std::max(worst, static_cast<double>(std::abs(a[i] - b[i])));
        scale = std::max(scale, static_cast<double>(std::abs(b[i])));
    }
    return worst / scale;
}

// Recorded with the framework's FFT engine: the resonance test's output at samples 4096 + 1400 i of each channel
// and its reductions after the last frame, Linked and Mid / Side; then the analysis test's record.
constexpr float kLinkedLeft[] = {
    -0.300583094f, -0.21115981f, 0.0801527277f, 0.129868731f, -0.134123832f, 0.0747631788f,
    -0.0178561676f, -0.24256295f, 0.126843929f, -0.118619204f, 0.0329409391f, 0.0830010399f,
    -0.0796358287f, 0.0371777527f, -0.0523269363f, -0.0789778605f, 0.291667551f, 0.31122607f,
    0.179539263f, -0.101215601f, -0.021110516f, 0.0569089837f, -0.0512422211f, 0.0679545254f,
    0.030004343f, -0.0678597614f, 0.180723071f, -0.190289006f, 0.0405258872f, 0.036856968f,
    -0.0607459396f, 0.270785153f, -0.216282398f, -0.24010767f, -0.174810439f, -0.212458074f,
    0.14712438f, 0.000859131163f, -0.0875689313f, 0.113256305f, -0.252203941f, 0.198538974f,
    -0.144959435f, -0.0444038101f, 0.171055898f, -0.119307041f, 0.0741190314f, -0.0520138592f,
};
constexpr float kLinkedRight[] = {
    -0.323000848f, -0.197384298f, 0.0852137059f, 0.110430226f, -0.113104224f, 0.0665320531f,
    -0.0282262173f, -0.220738128f, 0.108552843f, -0.116792873f, 0.0485263802f, 0.0591318943f,
    -0.066069141f, 0.0418829434f, -0.0722064748f, -0.0899828076f, 0.284169137f, 0.296097338f,
    0.201194853f, -0.114809133f, -0.0194786452f, 0.0729017705f, -0.0735322163f, 0.0734271705f,
    0.0350362957f, -0.0876830444f, 0.201491356f, -0.205156907f, 0.0301086251f, 0.0588116273f,
    -0.0784379616f, 0.280360013f, -0.200673476f, -0.262304068f, -0.161890179f, -0.206748843f,
    0.126538768f, 0.0213729832f, -0.0943817124f, 0.101559199f, -0.2314578f, 0.181452096f,
    -0.14456743f, -0.027730152f, 0.152805954f, -0.106805518f, 0.0802033395f, -0.0723407045f,
};
constexpr float kLinkedReduction[] = {
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0844038799f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.137846261f, 0.0f, 0.0f, 0.139694661f, 0.0f,
    0.0f, 0.193156809f, 0.0f, 0.446866482f, 0.855284989f, 0.0f,
    0.979340315f, 0.581214428f, 0.137398779f, 0.000792205974f, 0.099691458f, 0.489305198f,
    1.09915662f, 0.740578532f, 0.992824137f, 0.608781695f, 0.796747446f, 0.387796313f,
    1.02221966f, 0.514967918f, 1.33133793f, 0.833240867f, 0.799834728f, 1.23566639f,
    1.02714217f, 1.15692151f, 1.10281265f, 1.68851709f, 1.75101304f, 2.26392031f,
    2.22059393f, 1.94563508f, 2.33721137f, 1.3279134f, 2.18179369f, 1.36695266f,
    1.88630986f, 2.02497721f, 1.70284021f, 1.93997204f, 1.18278503f, 1.29038405f,
    0.0f, 0.0f, 0.0f, 0.0f,
};
constexpr float kMidSideLeft[] = {
    -0.301275998f, -0.210850522f, 0.0804482549f, 0.129069701f, -0.133488327f, 0.0746033564f,
    -0.0182909947f, -0.241632417f, 0.126102343f, -0.118660085f, 0.0336585343f, 0.08215186f,
    -0.0790474564f, 0.0373803377f, -0.0533023961f, -0.0785298496f, 0.29132694f, 0.310863853f,
    0.1802665f, -0.102049999f, -0.020947041f, 0.0574843735f, -0.0521769114f, 0.0686927214f,
    0.0299682487f, -0.0684435815f, 0.181498379f, -0.190777108f, 0.0404259898f, 0.0374449342f,
    -0.0614644773f, 0.270788878f, -0.215962216f, -0.240726307f, -0.174273252f, -0.212430134f,
    0.146614134f, 0.00135555235f, -0.0877425522f, 0.112940706f, -0.251604676f, 0.198195979f,
    -0.145027414f, -0.0438691787f, 0.170476392f, -0.119062424f, 0.0744537413f, -0.0527379327f,
};
constexpr float kMidSideRight[] = {
    -0.322192699f, -0.197933748f, 0.0852496997f, 0.110976875f, -0.113709465f, 0.0669611618f,
    -0.0281643309f, -0.221330866f, 0.109183401f, -0.116946779f, 0.0482877903f, 0.0595886447f,
    -0.0664295554f, 0.0417671837f, -0.0716111287f, -0.0905705988f, 0.284333289f, 0.296415806f,
    0.200588644f, -0.114308387f, -0.0193937216f, 0.0722941533f, -0.0729065165f, 0.0732372254f,
    0.0347390212f, -0.0869700387f, 0.200894505f, -0.205089197f, 0.0307657719f, 0.0579817072f,
    -0.0778301135f, 0.280306846f, -0.201415479f, -0.261374891f, -0.162378937f, -0.207139462f,
    0.127572671f, 0.0205418076f, -0.0941437483f, 0.102094643f, -0.232543617f, 0.182294145f,
    -0.144661844f, -0.0283219907f, 0.153590634f, -0.10728889f, 0.0801061913f, -0.0716962367f,
};
constexpr float kMidSideReduction[] = {
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0844118595f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.137872517f, 0.0f, 0.0f, 0.140501916f, 0.0f,
    0.0f, 0.200242504f, 0.0f, 0.45954445f, 0.880877137f, 0.0f,
    1.32131243f, 0.880874991f, 0.220219806f, 0.00265780068f, 0.105731942f, 0.527203858f,
    1.18149626f, 0.811167955f, 0.997326374f, 0.617031395f, 0.882303476f, 0.407856077f,
    1.03731322f, 0.523994744f, 1.33584356f, 0.840982974f, 0.800870299f, 1.23801315f,
    1.02819598f, 1.1629138f, 1.10605121f, 1.69957578f, 2.13163328f, 2.26896405f,
    2.22369218f, 2.01181054f, 2.45323348f, 1.42910159f, 2.18317246f, 1.3675096f,
    2.37550926f, 2.03142428f, 1.71436858f, 1.95158088f, 1.28499472f, 1.29248238f,
    0.0f, 0.0f, 0.0f, 0.0f,
};
constexpr float kGrooveRecord[] = {
    8.0f, 124.0f, -16.9504223f, 0.5f, -0.470686316f, -0.426999271f,
    16.4797363f, -15.7105255f, -240.0f, -33.7107887f, -20.6674156f, -20.9991703f,
    -19.7794743f, -21.4243507f, -25.1257992f, -24.0858612f, -27.2549706f, -32.1511002f,
    -32.1433945f, -33.0692673f, -32.1754456f, -48.541481f, -49.0770683f, -49.4295082f,
    -49.1141968f, -48.6853371f, -47.0040474f, -46.2446671f, -45.844101f, -45.4216309f,
    -44.4852142f, -43.7519493f, -43.0416412f, -42.4567528f, -41.9310493f, -41.5274429f,
    -40.2183571f, -39.5044594f, -38.6066513f, 0.0f, -50.2959557f, -60.1247177f,
    -62.8492165f, -61.3781624f, -55.2458496f, -53.2805214f, -52.453064f, -49.446022f,
    -42.5444069f, -41.1487236f, -39.2010612f, -4.81178284f, -20.9693413f, -19.2095833f,
    -18.5146637f, -18.5064812f, -18.2742157f, -18.1075974f, -17.8668861f, -17.9130592f,
    -17.7024612f, -17.5677299f, -17.5129929f, -17.3540077f, -17.219738f, -16.9846001f,
    -16.8384933f, -16.8049545f, -16.7584f, -16.7007294f, 1.0f, 0.999981403f,
    0.999998033f, 0.999998987f, 0.999998569f, 0.99999404f, 0.999991536f, 0.999989808f,
    0.999977767f, 0.999898672f, 0.9998492f, 0.999761462f, 0.503691971f, 0.989757597f,
    0.992712975f, 0.994774222f, 0.996870995f, 0.996938586f, 0.997094572f, 0.996017039f,
    0.993463099f, 0.991428971f, 0.987247705f, 0.983313501f, 0.977889001f, 0.974237263f,
    0.970207155f, 0.965728939f, 0.965002179f, 0.962696493f, 0.961933076f, -240.0f,
    -46.8804626f, -28.2109318f, -240.0f, -20.6767712f, -23.6136742f, -46.3204575f,
    -33.8833542f, -37.3877487f, -67.0470886f, -33.7429619f, -33.2766609f, -32.3241806f,
    -74.4381332f, -78.1661911f, -76.1086426f, -73.2778854f, -71.6193771f, -69.0836029f,
    -67.3963928f, -64.5417786f, -62.6741791f, -60.0148621f, -58.5927238f, -56.5490341f,
    -54.7436562f, -53.5632858f, -51.9137955f, -50.8795357f, -49.6255455f, -48.2336349f,
    -240.0f, -20.2168369f, -13.6548491f, -240.0f, -15.9857321f, -15.2442465f,
    -23.5857468f, -22.376709f, -24.0084515f, -30.8669834f, -29.8258152f, -31.689312f,
    -31.0718842f, -44.2664566f, -45.7893639f, -47.0632248f, -48.3000183f, -49.5922356f,
    -46.9340858f, -46.341774f, -47.1625786f, -45.9734497f, -44.7498131f, -43.6097679f,
    -41.5422249f, -41.1269913f, -40.1950531f, -39.1434097f, -37.4664803f, -36.5550346f,
    -35.5069122f, -240.0f, -17.1963482f, -11.7295828f, -240.0f, -13.0349035f,
    -12.8159389f, -15.7331657f, -13.3959484f, -16.22616f, -21.1274796f, -25.1133709f,
    -28.6980839f, -28.026329f, -38.1878967f, -38.2215004f, -37.5822639f, -37.5096817f,
    -37.1428452f, -35.0838814f, -33.8552551f, -34.2476578f, -33.5320854f, -32.7605438f,
    -31.8924618f, -31.3617077f, -31.2676811f, -30.5788307f, -30.1522751f, -28.9740963f,
    -28.300724f, -27.6718922f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 0.0f, 1.08251166f, 0.471113712f,
    4.37728786f, 4.03813076f, 7.66095829f, 2.47554803f, 3.81572318f, 4.53460073f,
    4.84264374f, 5.25097799f, 5.51288128f, 5.66739416f, 6.32752991f, 6.23288345f,
    6.79439592f, 6.94801712f, 7.37304688f, 7.65023804f, 7.66476202f, 8.12189293f,
    7.15747356f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.0f, 1.66307545f, 6.781353f, -22.7324638f,
    -18.886528f, -18.1479702f, -17.7521229f, -17.171526f, -16.4975128f, -15.7905455f,
    -15.1112032f, -14.4287519f, -13.9001055f, -13.3010607f, -12.5368767f, -11.8448286f,
    -11.1999474f, -10.5551691f, -9.55881405f, -8.77608967f, -7.68381929f, -6.20253038f,
    -4.71076965f, -3.04710817f, -27.0418186f, -24.6700974f, -24.0138569f, -23.4444351f,
    -22.990509f, -22.584568f, -22.2272015f, -21.8580532f, -21.6394787f, -21.3483334f,
    -21.0514393f, -20.5802937f, -20.1164761f, -19.6845722f, -19.2132607f, -18.5312405f,
    -17.6434917f, -16.6210327f, -15.3950901f, -9.79092693f, -5.05811262f,
};

// The Analysis record's numbers in member order (the peak count left out), as kGrooveRecord lists them.
std::vector<float> recordNumbers(const cv::Analysis& a)
{
    std::vector<float> v { a.seconds, a.bpm, a.integrated, a.lra, a.truePeak, a.samplePeak, a.plr, a.maxMomentary };
    for (const float* row : { a.bandDb, a.sideDb, a.corr, a.levelP50, a.levelP90, a.levelP98, a.prominenceP90 })
        v.insert(v.end(), row, row + cv::kNumBands);
    v.insert(v.end(), a.lowPeakHz, a.lowPeakHz + cv::kNumLowPeaks);
    v.insert(v.end(), a.lowPeakDb, a.lowPeakDb + cv::kNumLowPeaks);
    v.insert(v.end(), { a.crestLow, a.crestHigh });
    v.insert(v.end(), a.detFull, a.detFull + cv::kNumDetectorSteps);
    v.insert(v.end(), a.det100, a.det100 + cv::kNumDetectorSteps);
    return v;
}
} // namespace

// Forward bins against a direct transform in double precision, at the smallest and largest sizes in use and one
// between; the inverse gives n times the input back.
TEST(Fft, MatchesADirectTransformAndInvertsUnscaled)
{
    for (const int order : { 10, 12, 14 })
    {
        SCOPED_TRACE(order);
        cv::dsp::Fft fft(order);
        const int n = fft.size();
        ASSERT_EQ(fft.bins(), n / 2 + 1);
        const std::vector<float> x = uniformNoise(n, static_cast<unsigned>(order));
        std::copy(x.begin(), x.end(), fft.samples());
        fft.forward();

        // Every low bin, a spread of the rest, and the top one.
        std::vector<int> checked;
        for (int k = 0; k < n / 2; k += k < 40 ? 1 : 97)
            checked.push_back(k);
        checked.push_back(n / 2);
        double worst = 0.0, scale = 0.0;
        for (const int k : checked)
        {
            std::complex<double> direct;
            for (int j = 0; j < n; ++j)
                direct += static_cast<double>(x[static_cast<std::size_t>(j)])
                          * std::polar(1.0, -2.0 * kPi * static_cast<double>((static_cast<long>(j) * k) % n) / n);
            const std::complex<double> got(fft.spectrum()[k].real(), fft.spectrum()[k].imag());
            worst = std::max(worst, std::abs(got - direct));
            scale = std::max(scale, std::abs(direct));
        }
        EXPECT_LT(worst / scale, 1e-5);

        fft.inverse();
        std::vector<float> back(fft.samples(), fft.samples() + n);
        for (float& v : back)
            v /= static_cast<float>(n);
        EXPECT_LT(worstRelative(back, x, x.size()), 1e-5);
    }
}

// Transforms planned at the same time on several threads (the planner is shared) all come out right.
TEST(Fft, PlansMadeOnSeveralThreadsAtOnce)
{
    constexpr int kThreads = 4;
    double worst[kThreads] {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &worst] {
            for (int round = 0; round < 20; ++round)
            {
                cv::dsp::Fft fft(10 + (t + round) % 4);
                const int n = fft.size();
                for (int j = 0; j < n; ++j) // one cycle of a cosine: bin 1 holds n / 2
                    fft.samples()[j] = static_cast<float>(std::cos(2.0 * kPi * j / n));
                fft.forward();
                worst[t] = std::max(worst[t], std::abs(fft.spectrum()[1].real() / (0.5 * n) - 1.0));
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (const double w : worst)
        EXPECT_LT(w, 1e-5);
}

// Every plan this process made, its first included, was made with FFTW's own planner lock in place, so a
// host or another plug-in planning with the same library at the same time cannot corrupt it.
TEST(Fft, EveryPlanIsMadeUnderFftwsOwnPlannerLock)
{
    const cv::dsp::Fft fft(8); // at least one plan, also when this test runs on its own
    EXPECT_TRUE(planner::guarded.load());
    EXPECT_GE(planner::plans.load(), 2);
    EXPECT_EQ(planner::unguardedPlans.load(), 0);
}

// The resonance suppressor on the groove, Linked and Mid / Side, at settings that make it cut in many bands:
// sampled output and the published reductions as they were.
TEST(FftResults, ResonanceOutputIsUnchanged)
{
    struct Case
    {
        int ms;
        const float *left, *right, *reduction;
    };
    const Case cases[] = { { 0, kLinkedLeft, kLinkedRight, kLinkedReduction },
                           { 1, kMidSideLeft, kMidSideRight, kMidSideReduction } };
    const cv::test::Music music = cv::test::music(1.5, 48000.0, 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ms);
        cv::dsp::Resonance rs;
        rs.prepare(48000.0, 512);
        rs.params.depth = 9.0f;
        rs.params.sel = 20.0f;
        rs.params.sharp = 60.0f;
        rs.params.speed = 70.0f;
        rs.params.lo = 60.0f;
        rs.params.hi = 16000.0f;
        rs.params.ms = c.ms;
        std::vector<float> l = music.left, r = music.right;
        for (std::size_t s = 0; s + 512 <= l.size(); s += 512)
            rs.process(l.data() + s, r.data() + s, 512);

        std::vector<float> sampledL, sampledR, reduction;
        for (std::size_t i = 0; i < 48; ++i)
        {
            sampledL.push_back(l[4096 + i * 1400]);
            sampledR.push_back(r[4096 + i * 1400]);
        }
        for (const auto& v : rs.reduction)
            reduction.push_back(v.load());
        EXPECT_LT(worstRelative(sampledL, c.left, 48), 1e-5);
        EXPECT_LT(worstRelative(sampledR, c.right, 48), 1e-5);
        EXPECT_LT(worstRelative(reduction, c.reduction, cv::dsp::Resonance::kBands), 1e-5);
    }
}

// The record of 8 s of the groove, number by number, each within 1e-5 of its own size (of 1 for values below 1).
TEST(FftResults, AnalysisRecordIsUnchanged)
{
    const cv::Analysis a = cv::analyse(cv::test::captureOf(cv::test::music(8.0, 48000.0, 2)), false);
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(a.lowPeakCount, 0);
    const std::vector<float> got = recordNumbers(a);
    ASSERT_EQ(got.size(), std::size(kGrooveRecord));
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], kGrooveRecord[i], 1e-5 * std::max(1.0f, std::abs(kGrooveRecord[i]))) << "number " << i;
}

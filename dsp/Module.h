#pragma once
// The interface of the nine chain modules, the atomics they publish, their status value and their 4 s meter history.

#include <array>
#include <atomic>

namespace cv::dsp
{

// A value a module publishes for other threads: a std::atomic (readers load it as one) whose copy assignment
// copies the value with a relaxed load and store, so that a module's copy assignment carries it over.
template <typename T>
struct Published : std::atomic<T>
{
    using std::atomic<T>::atomic;
    using std::atomic<T>::operator=;
    Published() = default;
    Published& operator=(const Published& other) noexcept
    {
        this->store(other.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
};

// A processing module of the chain: stereo, in place, in chunks of at most the maxBlock given to prepare.
// One thread uses a module at a time; other threads only load its published atomics (meter, rings, ...).
class Module
{
public:
    // Virtual so that owners may hold modules through this interface.
    virtual ~Module() = default;
    // Stores the rate, sizes every buffer, designs what depends on the rate only, then calls reset(); may allocate.
    virtual void prepare(double sampleRate, int maxBlock) = 0;
    // Clears filter states, delay lines, envelopes and rings as the module says; never allocates.
    virtual void reset() = 0;
    // Latency in samples, fixed between two prepare calls whatever the parameters or the on switch.
    virtual int latency() const { return 0; }
    // Processes n (0 to maxBlock) samples in place; no allocation, no lock, no I/O; publishes meter last.
    virtual void process(float* left, float* right, int n) = 0;
    // Takes over other's running state: filter and detector states, envelopes, smoothers, delay lines, designed
    // coefficients and what they were designed for, params, counters and the published values (meter, rings,
    // levels; copied with relaxed order). other must be the same concrete class, prepared for the same rate and
    // maxBlock; afterwards both give the same output for the same input. Never allocates, no lock, no I/O.
    // The modules do it by their copy assignment: vectors of equal size keep their storage, and members that are
    // not plain values (transforms, the oversampler's fractional delay) have copies of their own.
    virtual void copyStateFrom(const Module& other) = 0;

    // Status value in dB shown on the chain strip; written by process only, 0 after construction, never reset.
    Published<float> meter { 0.0f };

protected:
    Module() = default;
    // For the modules' own copy assignment only (a copy through the base would leave the rest behind).
    Module& operator=(const Module&) = default;
};

// 4 s history of a module value, one cell per 10 ms, written only by the owning module's process.
struct MeterRing
{
    static constexpr int kSize = 400;

    std::array<std::atomic<float>, kSize> values {};
    std::atomic<int> pos { 0 }; // next slot to write, 0 to 399

    // Samples per 10 ms cell at a rate: max(1, int(sampleRate x 0.01)).
    static int cellSamples(double sampleRate)
    {
        const int n = static_cast<int>(sampleRate * 0.01);
        return n > 1 ? n : 1;
    }
    // Writer: stores a completed cell's value at pos, then publishes the next pos with release order.
    void push(float value)
    {
        const int p = pos.load(std::memory_order_relaxed);
        values[static_cast<std::size_t>(p)].store(value, std::memory_order_relaxed);
        pos.store((p + 1) % kSize, std::memory_order_release);
    }
    // Writer (from reset): zeroes the 400 values and leaves pos where it is.
    void clear()
    {
        for (auto& v : values)
            v.store(0.0f, std::memory_order_relaxed);
    }
    // Writer (from copyStateFrom): takes over other's values and pos, pos last with release order as in push.
    MeterRing& operator=(const MeterRing& other) noexcept
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i].store(other.values[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
        pos.store(other.pos.load(std::memory_order_relaxed), std::memory_order_release);
        return *this;
    }
    // Reader: copies the 400 values oldest first into out, without a lock.
    void read(float* out) const
    {
        const int p = pos.load(std::memory_order_acquire);
        for (int i = 0; i < kSize; ++i)
            out[i] = values[static_cast<std::size_t>((p + i) % kSize)].load(std::memory_order_relaxed);
    }
};

// Sample counter of a ring's running 10 ms cell; the owning module keeps the cell's extreme beside it.
struct MeterCell
{
    int length = 480; // MeterRing::cellSamples(sampleRate), set in prepare
    int count = 0;    // base-rate samples counted in the running cell

    // Counts one base-rate sample; true when that completed the cell (the count restarts at 0).
    bool tick()
    {
        if (++count < length)
            return false;
        count = 0;
        return true;
    }
};

} // namespace cv::dsp

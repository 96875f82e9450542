#pragma once
// The interface of the nine chain modules, their status value and their 4 s meter history.

#include <array>
#include <atomic>

namespace cv::dsp
{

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

    // Status value in dB shown on the chain strip; written by process only, 0 after construction, never reset.
    std::atomic<float> meter { 0.0f };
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

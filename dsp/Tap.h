#pragma once
// An audio tap: the newest 32768 samples of a stereo signal, written by the
// audio thread and copied by readers without a lock.

#include <atomic>
#include <cstdint>
#include <vector>

namespace cv::dsp
{

struct Tap
{
    static constexpr int kSize = 32768;
    static constexpr std::uint64_t kMask = kSize - 1;

    std::vector<float> left = std::vector<float>(kSize, 0.0f);
    std::vector<float> right = std::vector<float>(kSize, 0.0f);
    // Samples written so far, free-running; 64 bits never wrap in practice.
    std::atomic<std::uint64_t> pos { 0 };

    // Appends n samples and publishes the new count (audio thread).
    void write(const float* l, const float* r, int n) noexcept
    {
        const std::uint64_t start = pos.load(std::memory_order_relaxed);
        for (int k = 0; k < n; ++k)
        {
            const auto i = (size_t) ((start + (std::uint64_t) k) & kMask);
            left[i] = l[k];
            right[i] = r[k];
        }
        pos.store(start + (std::uint64_t) n, std::memory_order_release);
    }

    // Copies the newest n samples (at most kSize), oldest first; samples from
    // before the first write read as zeros. Returns the count it read behind.
    std::uint64_t read(float* l, float* r, int n) const noexcept
    {
        const std::uint64_t end = pos.load(std::memory_order_acquire);
        for (int k = 0; k < n; ++k)
        {
            const std::uint64_t back = (std::uint64_t) (n - k);
            if (back > end)
            {
                l[k] = r[k] = 0.0f;
                continue;
            }
            const auto i = (size_t) ((end - back) & kMask);
            l[k] = left[i];
            r[k] = right[i];
        }
        return end;
    }
};

} // namespace cv::dsp

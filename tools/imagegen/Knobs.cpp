// Knob film strips: a machined black knob with a knurled skirt, a diamond-cut chamfer and a
// cream pointer, one frame per 5 degrees from -150 to +150. Only the pointer and the tool
// marks in the spun top turn from frame to frame; light, highlights and shadow stay put.

#include "tools/imagegen/Images.h"
#include "tools/imagegen/Raster.h"

#include <cmath>

namespace cv::ui
{
namespace
{
constexpr int kFrames = 61;
constexpr int kSuper = 3;  // drawn at three times the size, then averaged down
constexpr float kPi = juce::MathConstants<float>::pi;

// Radii and heights as fractions of the knob radius.
constexpr float kTopEdge = 0.72f, kChamferEdge = 0.78f, kSkirtTop = 0.80f;

struct KnobShape
{
    float radius;  // final pixels

    // Height in final pixels at distance rho from the centre, angle phi in the knob's own frame.
    float height(float rho, float phi) const
    {
        const float q = rho / radius;
        if (q < kTopEdge)
            return radius * (0.24f + 0.012f * (1.0f - q * q / (kTopEdge * kTopEdge)));
        if (q < kChamferEdge)
            return radius * (0.24f - (q - kTopEdge));
        if (q < kSkirtTop)
            return radius * (0.18f - 2.5f * (q - kChamferEdge));
        if (q > 1.0f)
            return 0.0f;
        const float s = (q - kSkirtTop) / (1.0f - kSkirtTop);
        const float foot = std::sqrt(std::max(0.0f, 1.0f - std::pow(s, 6.0f)));
        const float ridge = 0.014f * std::cos(72.0f * phi) * smoothstep(0.0f, 0.15f, s) * smoothstep(1.0f, 0.8f, s);
        return radius * ((0.13f - 0.10f * s) * foot + ridge);
    }
};

// Fine marks left by the cutting tool, fixed to the knob: they turn with it.
struct ToolMarks
{
    ToolMarks()
    {
        Noise n(0x70015u);
        for (auto& w : waves)
            w = { 2.0f + std::floor(n.uniform() * 9.0f), n.uniform() * 2.0f * kPi, 0.2f + 0.8f * n.uniform() };
    }

    float at(float rho, float phi) const
    {
        float sum = 0.0f;
        for (const auto& w : waves)
            sum += w.amount * std::sin(w.turns * phi + w.phase + 0.09f * rho);
        return sum / 3.0f;
    }

    struct Wave
    {
        float turns, phase, amount;
    };
    Wave waves[7];
};

float angularDistance(float a, float b)
{
    return std::abs(std::remainder(a - b, 2.0f * kPi));
}

} // namespace

juce::Image renderKnobFilm(int diameterUnits)
{
    const int side = (int) px((float) diameterUnits + 4.0f);
    const int big = side * kSuper;
    const KnobShape shape { px((float) diameterUnits) * 0.5f };
    const float centre = 0.5f * (float) side;
    const float lightAzimuth = std::atan2(kToLight.x, -kToLight.y);
    const ToolMarks marks;

    // Lighting does not turn: heights without the pointer give the knob's own shadows.
    Plane height(big, big);
    for (int y = 0; y < big; ++y)
        for (int x = 0; x < big; ++x)
        {
            const float dx = ((float) x + 0.5f) / kSuper - centre, dy = ((float) y + 0.5f) / kSuper - centre;
            height.at(x, y) = kSuper * shape.height(std::hypot(dx, dy), std::atan2(dx, -dy));
        }
    const Plane light = castLight(height, 12 * kSuper, 1.5f * kSuper);

    // A soft shadow on the plate below and to the right.
    Plane shadow = coverage(big, big, circle((centre + 1.2f) * kSuper, (centre + 2.2f) * kSuper, shape.radius * kSuper));
    blur(shadow, 2.2f * kSuper);

    const Finish top { rgb8(11, 11, 12), 0.20f, 14.0f, 0.0f };
    const Finish chamfer { rgb8(128, 128, 132), 0.9f, 50.0f, 0.55f };
    const Finish skirt { rgb8(9, 9, 10), 0.45f, 26.0f, 0.0f };
    const Finish pointer { rgb8(230, 222, 196), 0.25f, 20.0f, 0.0f };

    Canvas film(side, side * kFrames);
    for (int frame = 0; frame < kFrames; ++frame)
    {
        const float turn = juce::degreesToRadians(-150.0f + 5.0f * (float) frame);
        const float along0 = std::sin(turn), along1 = -std::cos(turn);
        Canvas c(big, big);
        for (int y = 0; y < big; ++y)
            for (int x = 0; x < big; ++x)
            {
                c.over(x, y, {}, 0.62f * shadow.at(x, y));
                const float dx = ((float) x + 0.5f) / kSuper - centre, dy = ((float) y + 0.5f) / kSuper - centre;
                const float rho = std::hypot(dx, dy), q = rho / shape.radius;
                if (q > 1.0f)
                    continue;
                const float world = std::atan2(dx, -dy);
                const float own = world - turn;
                const Vec3 n = normalAt(height, x, y);
                const float lit = light.at(x, y);

                Rgb col;
                if (q < kTopEdge)
                {
                    // Distance along the pointer's direction and off its axis.
                    const float along = dx * along0 + dy * along1;
                    const float off = std::abs(dx * along1 - dy * along0);
                    const bool onPointer = off < 0.045f * shape.radius && along > 0.14f * shape.radius
                                           && along < 0.66f * shape.radius;
                    col = shade(onPointer ? pointer : top, n, lit);
                    if (!onPointer)
                    {
                        // The spun top throws a streak of light towards the lamp and a weaker one
                        // away from it; the tool marks break it up.
                        const float toward = angularDistance(world, lightAzimuth);
                        const float away = angularDistance(world, lightAzimuth + kPi);
                        const float streak = 0.16f * std::exp(-toward * toward / 0.05f)
                                             + 0.07f * std::exp(-away * away / 0.05f);
                        const float rings = 0.75f + 0.25f * std::sin(rho * 2.3f);
                        const float detail = 1.0f + 0.55f * marks.at(rho, own);
                        const float s = streak * rings * detail * smoothstep(0.05f, 0.5f, q) * (0.5f + 0.5f * lit);
                        col = col + Rgb { s, s, s * 1.03f };
                    }
                }
                else if (q < kSkirtTop)
                    col = shade(q < kChamferEdge ? chamfer : skirt, n, lit);
                else
                    col = shade(skirt, n, lit) * (0.75f + 0.25f * smoothstep(1.0f, 0.9f, q));
                c.over(x, y, col, 1.0f);
            }

        const Canvas small = downsampled(c, kSuper);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const int fy = frame * side + y;
                film.r.at(x, fy) = small.r.at(x, y);
                film.g.at(x, fy) = small.g.at(x, y);
                film.b.at(x, fy) = small.b.at(x, y);
                film.a.at(x, fy) = small.a.at(x, y);
            }
    }
    return toImage(film, true);
}

} // namespace cv::ui

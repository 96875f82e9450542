// The small hardware: the amber lamp, the bat-lever toggle and the screen's glass.

#include "tools/imagegen/Images.h"
#include "tools/imagegen/Raster.h"
#include "ui/Layout.h"

#include <cmath>

namespace cv::ui
{
namespace
{
// Each image is drawn at three times its final size and averaged down by downsampled; heights
// below are multiplied by kSuper as well, so slopes measured per supersampled pixel match the
// final-pixel geometry.
constexpr int kSuper = 3;

// Signed distance to a rounded rectangle centred on the origin (negative inside).
float roundedDistance(float x, float y, float halfW, float halfH, float corner)
{
    // qx and qy are how far the point lies beyond the straight parts of the edges; for a
    // centre-origin box of half-size 10 and corner 2, the point (9, 0) gives qx = 1, qy = -8, so
    // outside = 1, the inside term is 0, and the result 1 - 2 = -1 puts it one pixel inside.
    const float qx = std::abs(x) - (halfW - corner), qy = std::abs(y) - (halfH - corner);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - corner;
}

// ---- lamp -------------------------------------------------------------------------------

constexpr int kLampSize = 70;
// The 70-pixel image centres the lamp at 35, leaving 18 pixels past the bezel for the offset
// shadow and the glow spill.
constexpr float kLensRadius = 12.0f, kBezelRadius = 17.0f;  // pixels

juce::Image renderLamp(bool on)
{
    const int big = kLampSize * kSuper;
    const float centre = 0.5f * kLampSize;

    Plane height(big, big);
    for (int y = 0; y < big; ++y)
        for (int x = 0; x < big; ++x)
        {
            // Distances are taken from each supersample's centre (the +0.5) and expressed in final
            // pixels, so the lamp's radii hold at any kSuper.
            const float rho = std::hypot(((float) x + 0.5f) / kSuper - centre, ((float) y + 0.5f) / kSuper - centre);
            float h = 0.0f;
            // The lens is a dome from 2 at its rim to 5.5 at the centre; the bezel ring rises by a
            // half sine from 1 to 4.2 midway and back to 1 at its outer radius, where the height
            // steps down to the plate's 0, giving the bezel its outer wall.
            if (rho < kLensRadius)
                h = 2.0f + 3.5f * std::sqrt(1.0f - (rho * rho) / (kLensRadius * kLensRadius));
            else if (rho < kBezelRadius)
                h = 1.0f + 3.2f * std::sin(juce::MathConstants<float>::pi * (rho - kLensRadius) / (kBezelRadius - kLensRadius));
            height.at(x, y) = h * kSuper;
        }

    Plane shadow = coverage(big, big, circle((centre + 1.4f) * kSuper, (centre + 2.0f) * kSuper, kBezelRadius * kSuper));
    blur(shadow, 1.8f * kSuper);

    const Finish bezel { rgb8(70, 70, 72), 0.8f, 60.0f, 0.5f };
    const Finish darkLens { rgb8(64, 30, 6), 0.9f, 90.0f, 0.10f };
    const Rgb glow = rgb8(255, 150, 40);

    Canvas c(big, big);
    for (int y = 0; y < big; ++y)
        for (int x = 0; x < big; ++x)
        {
            const float rho = std::hypot(((float) x + 0.5f) / kSuper - centre, ((float) y + 0.5f) / kSuper - centre);
            c.over(x, y, {}, 0.5f * shadow.at(x, y) * (rho > kBezelRadius ? 1.0f : 0.0f));
            if (on)
            {
                // Light spilling onto the plate around the lens.
                const float spill = 0.55f * std::exp(-std::pow((rho - kLensRadius) / 8.0f, 2.0f));
                c.over(x, y, glow, rho > kLensRadius ? spill : 0.0f);
            }
            if (rho >= kBezelRadius)
                continue;
            const Vec3 n = normalAt(height, x, y);
            Rgb col;
            if (rho < kLensRadius)
            {
                // t runs from 0 at the lens centre to 1 at its rim; the power 1.5 keeps the pale
                // centre colour over more of the lens before it turns amber.
                const float t = std::pow(rho / kLensRadius, 1.5f);
                if (on)
                {
                    // The lit lens takes a tight highlight from the halfway vector directly, not
                    // through shade, so it ignores cast shadow.
                    const float hot = std::pow(std::max(0.0f, dot(n, kHalfway)), 60.0f);
                    col = mix(rgb8(255, 240, 196), rgb8(255, 140, 28), t) + Rgb { hot, hot, hot } * 0.5f;
                }
                else
                    col = shade(darkLens, n, 1.0f) * (1.0f + 0.6f * t);  // the rim gathers light
            }
            else
            {
                col = shade(bezel, n, 1.0f);
                if (on)
                    col = col + glow * (0.35f * smoothstep(kLensRadius + 3.0f, kLensRadius, rho));
            }
            // The bezel's outer edge is anti-aliased by the supersampling.
            c.over(x, y, col, 1.0f);
        }
    return toImage(downsampled(c, kSuper), true);
}

// ---- toggle -------------------------------------------------------------------------------

constexpr int kToggleSize = 112;
constexpr float kWasher = 24.0f, kNut = 19.0f, kBushing = 10.0f;  // pixels

// Heights of washer, hex nut and threaded bushing (lever excluded), pixels.
float mountHeight(float dx, float dy)
{
    const float rho = std::hypot(dx, dy);
    if (rho < kBushing)
        return 11.0f + 0.5f * std::sin(rho * 2.4f) - 2.0f * std::pow(rho / kBushing, 6.0f);
    // A hexagon: distance to the nearest flat.
    const float a = std::atan2(dy, dx);
    // The angle is folded to within 30 degrees of the nearest flat's normal, so flat is the
    // distance along that normal; the nut's apothem is 19 * 0.866, about 16.45. The tests run
    // inward to outward, each assuming the earlier ones failed.
    const float sector = std::remainder(a, juce::MathConstants<float>::pi / 3.0f);
    const float flat = rho * std::cos(sector);
    const float apothem = kNut * 0.866f;
    if (flat < apothem)
        return 3.0f + 4.0f * smoothstep(apothem, apothem - 2.5f, flat);
    if (rho < kWasher)
        return 2.0f * smoothstep(kWasher, kWasher - 1.5f, rho);
    return 0.0f;
}

// Height of the bat lever at a point, or -1 off it. position: 0 up, 1 centred, 2 down.
float leverHeight(float dx, float dy, int position)
{
    // Centred, the lever points at the viewer, so only its ball shows, 42 to 49.5 high.
    const float ballRadius = position == 1 ? 7.5f : 6.5f;
    if (position == 1)
    {
        const float d2 = dx * dx + dy * dy;
        return d2 < ballRadius * ballRadius ? 42.0f + std::sqrt(ballRadius * ballRadius - d2) : -1.0f;
    }
    const float reach = 33.0f;
    // An up lever reaches towards negative y, up the image; a down lever towards positive y.
    const float along = position == 0 ? -dy : dy;  // from the pivot towards the tip
    float best = -1.0f;
    const float tipD2 = dx * dx + (along - reach) * (along - reach);
    if (tipD2 < ballRadius * ballRadius)
        best = 11.0f + 30.0f + std::sqrt(ballRadius * ballRadius - tipD2);
    if (along > -4.0f && along < reach)
    {
        // The shaft tapers from radius 5.5 at the pivot to 3.6 at the tip while rising from 11 to
        // 41; it starts 4 pixels behind the pivot with t held at 0 there, and the max keeps
        // whichever of ball and shaft is higher.
        const float t = std::max(0.0f, along) / reach;
        const float radius = 5.5f - 1.9f * t;
        if (std::abs(dx) < radius)
            best = std::max(best, 11.0f + 30.0f * t + std::sqrt(radius * radius - dx * dx));
    }
    // Returning -1 off the lever lets the caller's max with the mount height, never negative, pick
    // the mount everywhere else.
    return best;
}

juce::Image renderToggle(int position)
{
    const int big = kToggleSize * kSuper;
    const float centre = 0.5f * kToggleSize;

    Plane height(big, big), onLever(big, big);
    for (int y = 0; y < big; ++y)
        for (int x = 0; x < big; ++x)
        {
            const float dx = ((float) x + 0.5f) / kSuper - centre, dy = ((float) y + 0.5f) / kSuper - centre;
            const float mount = mountHeight(dx, dy);
            const float lever = leverHeight(dx, dy, position);
            height.at(x, y) = kSuper * std::max(mount, lever);
            // Pixels where the lever stands above the mount get chrome; the rest get nickel.
            onLever.at(x, y) = lever > mount ? 1.0f : 0.0f;
        }

    // Shadows from a lamp set a little higher than the plate's, so the lever's stays short.
    Plane low = height;
    // Halving the heights only for the light pass shortens every cast shadow while the normals
    // still use the full heights.
    for (auto& v : low.v)
        v *= 0.5f;
    const Plane light = castLight(low, 30 * kSuper, 2.0f * kSuper);

    const Finish nickel { rgb8(118, 118, 118), 0.7f, 40.0f, 0.3f };
    const Finish chrome { rgb8(60, 60, 62), 1.0f, 90.0f, 0.85f };

    Canvas c(big, big);
    for (int y = 0; y < big; ++y)
        for (int x = 0; x < big; ++x)
        {
            const float h = height.at(x, y);
            const float lit = light.at(x, y);
            // Bare plate pixels carry only shadow, transparent where fully lit.
            if (h <= 0.0f)
            {
                c.over(x, y, {}, 0.5f * (1.0f - lit));
                continue;
            }
            const Vec3 n = normalAt(height, x, y);
            c.over(x, y, shade(onLever.at(x, y) > 0.5f ? chrome : nickel, n, lit), 1.0f);
        }
    return toImage(downsampled(c, kSuper), true);
}

} // namespace

std::vector<NamedImage> renderLamps()
{
    return { { "lamp_on", renderLamp(true) }, { "lamp_off", renderLamp(false) } };
}

std::vector<NamedImage> renderToggles()
{
    return { { "toggle_0", renderToggle(0) }, { "toggle_1", renderToggle(1) }, { "toggle_2", renderToggle(2) } };
}

juce::Image renderScreenGlass()
{
    const int w = (int) px((float) layout::kScreen.w), h = (int) px((float) layout::kScreen.h);
    const float corner = px(5.0f);
    const Rgb bezel = rgb8(9, 10, 10);
    Canvas c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float fx = (float) x + 0.5f, fy = (float) y + 0.5f;
            // The outline is the whole image, so d is the signed distance from each pixel centre
            // to the image's rounded edge.
            const float d = roundedDistance(fx - 0.5f * w, fy - 0.5f * h, 0.5f * w, 0.5f * h, corner);
            // The rounded corners show the bezel.
            c.over(x, y, bezel, clamp01(d + 0.5f));
            // Coverage ramps over one pixel: d = -0.5 gives 1, d = 0.5 gives 0, anti-aliasing the
            // corners.
            const float inside = clamp01(0.5f - d);
            if (inside <= 0.0f)
                continue;
            const float depth = -d;  // distance in from the edge
            // The bezel wall shades the glass's edge, more at the top and left, away from the lamp.
            const float wall = 0.38f * smoothstep(22.0f, 0.0f, depth)
                               + 0.18f * smoothstep(40.0f, 0.0f, fy) + 0.10f * smoothstep(40.0f, 0.0f, fx);
            // The wall's darkening is capped at 0.6 so the glass never goes fully black at its
            // corners.
            c.over(x, y, {}, std::min(0.6f, wall) * inside);
            // A faint glare: a soft diagonal band across the upper left, and the glass's top edge.
            const float u = fx / w * 0.62f + fy / h * 0.38f;
            // The glare band peaks where u = 0.26 with a width of 0.085 and fades downwards; a
            // constant 0.008 haze and a bright line within about 3 pixels of the edge, upper half
            // only, are added.
            const float glare = 0.035f * std::exp(-std::pow((u - 0.26f) / 0.085f, 2.0f)) * (1.0f - 0.7f * fy / h)
                                + 0.008f + 0.10f * smoothstep(3.0f, 0.5f, depth) * smoothstep(h * 0.5f, 0.0f, fy);
            c.over(x, y, { 1.0f, 1.0f, 1.0f }, glare * inside);
        }
    return toImage(c, true);
}

} // namespace cv::ui

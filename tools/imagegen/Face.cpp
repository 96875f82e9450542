// The faceplate: a dark anodised aluminium plate, brushed left to right, lit softly from the
// top left. LCD glass windows are sunk exactly under every window the panel draws into, a
// deep bezel frames the screen, shallow wells sit under the knobs and key rows, and four
// screws hold the plate. The print is not part of it: the panel draws that.

#include "tools/imagegen/Images.h"
#include "tools/imagegen/Raster.h"
#include "ui/Layout.h"

#include <algorithm>
#include <cmath>

namespace cv::ui
{
namespace
{
constexpr int kW = layout::kPanelWidth * layout::kPixelsPerUnit;
constexpr int kH = layout::kPanelHeight * layout::kPixelsPerUnit;

juce::Rectangle<float> units(const layout::Box& b)
{
    return { (float) b.x, (float) b.y, (float) b.w, (float) b.h };
}

void addRounded(juce::Path& path, juce::Rectangle<float> r, float corner)
{
    path.addRoundedRectangle(px(r.getX()), px(r.getY()), px(r.getWidth()), px(r.getHeight()), px(corner));
}

// Lowers the height field by depth under a shape whose walls are soft by the given amount
// (a negative depth raises it).
void sink(Plane& height, const juce::Path& shape, float depth, float softness)
{
    const Plane m = blurred(coverage(kW, kH, shape), softness);
    for (size_t i = 0; i < height.v.size(); ++i)
        height.v[i] -= depth * m.v[i];
}

juce::Path rounded(juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    addRounded(p, r, corner);
    return p;
}

// The windows the panel draws text into: help, choice windows, readouts, scribbles, strips.
std::vector<juce::Rectangle<float>> lcdWindows()
{
    std::vector<juce::Rectangle<float>> w { units(layout::kHelp), units(layout::kHeardLcd), units(layout::kMatchLcd) };
    for (const auto& win : layout::kWindows)
        w.push_back(units(win.bounds));
    for (int i = 0; i < layout::kNumScribbles; ++i)
        w.push_back(units(layout::scribble(i)));
    for (int i = 0; i < layout::kNumStrips; ++i)
        w.push_back(units(layout::chainStrip(i)));
    return w;
}

// One well under each group of keys that stand side by side.
std::vector<juce::Rectangle<float>> keyWells()
{
    auto cap = [](const char* key) {
        const auto* k = layout::findKey(key);
        return keyCap(k->sprite, units(k->bounds));
    };
    std::vector<juce::Rectangle<float>> wells;
    for (const char* single : { "listen", "ref", "compare", "trim", "overview", "presets" })
        wells.push_back(cap(single));
    wells.push_back(cap("mono").getUnion(cap("loud")));

    auto snaps = cap("store");
    for (int k = 0; k < layout::kNumSnapKeys; ++k)
        snaps = snaps.getUnion(keyCap(layout::kSnapSprite, units(layout::snapKey(k))));
    wells.push_back(snaps);

    wells.push_back(keyCap(layout::kBandSprite, units(layout::bandKey(0)))
                        .getUnion(keyCap(layout::kBandSprite, units(layout::bandKey(layout::kNumBandKeys - 1)))));
    wells.push_back(keyCap(layout::kModuleSprite, units(layout::moduleKey(0)))
                        .getUnion(keyCap(layout::kModuleSprite, units(layout::moduleKey(layout::kNumStrips - 1)))));
    for (auto& w : wells)
        w = w.expanded(2.5f);
    return wells;
}

struct Screw
{
    float x, y, turn;  // centre in units, slot angle in radians
};

constexpr float kScrewRadius = 5.0f;
const Screw kScrews[] = { { 12.0f, 12.0f, 0.35f }, { 1268.0f, 12.0f, 1.1f }, { 12.0f, 788.0f, 2.2f },
                          { 1268.0f, 788.0f, 0.8f } };

// Heights of the plate: its rounded edge, every window, well and bezel, the screws.
Plane plateHeights()
{
    Plane height(kW, kH);

    // The plate's edge rounds off over 5 units.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            const float d = (float) std::min({ x, y, kW - 1 - x, kH - 1 - y });
            const float t = 1.0f - d / px(5.0f);
            if (t > 0.0f)
                height.at(x, y) -= 7.0f * t * t;
        }

    juce::Path glass, wells, knobs;
    for (const auto& w : lcdWindows())
        addRounded(glass, w.expanded(0.75f), 2.5f);
    sink(height, glass, 6.0f, 1.3f);

    for (const auto& w : keyWells())
        addRounded(wells, w, 4.0f);
    sink(height, wells, 3.0f, 1.5f);

    for (const auto& w : layout::kWidgets)
        if (layout::isKnob(w.kind))
            knobs.addEllipse(px((float) w.x - layout::knobDiameter(w.kind) * 0.5f - 2.5f),
                             px((float) w.y - layout::knobDiameter(w.kind) * 0.5f - 2.5f),
                             px((float) layout::knobDiameter(w.kind) + 5.0f),
                             px((float) layout::knobDiameter(w.kind) + 5.0f));
    sink(height, knobs, 3.0f, 1.5f);

    // The screen bezel: a rounded lip standing proud of the plate, a wide sloping wall inside
    // it, then a last steep drop to the glass.
    const auto screen = units(layout::kScreen);
    sink(height, rounded(screen.expanded(13.0f), 8.0f), -3.0f, 1.5f);
    sink(height, rounded(screen.expanded(6.5f), 6.0f), 13.0f, 4.0f);
    sink(height, rounded(screen.expanded(1.5f), 4.0f), 12.0f, 1.0f);

    // Screws: domed heads in a countersink, each with a cross slot.
    const float r = px(kScrewRadius);
    juce::Path countersinks, slots;
    for (const auto& s : kScrews)
    {
        countersinks.addPath(circle(px(s.x), px(s.y), r + 2.0f));
        for (float a : { s.turn, s.turn + juce::MathConstants<float>::halfPi })
        {
            juce::Path bar;
            bar.addRectangle(-r * 0.62f, -1.3f, r * 1.24f, 2.6f);
            slots.addPath(bar, juce::AffineTransform::rotation(a).translated(px(s.x), px(s.y)));
        }
    }
    slots.setUsingNonZeroWinding(true);
    sink(height, countersinks, 2.0f, 0.8f);
    for (const auto& s : kScrews)
        for (int y = (int) (px(s.y) - r - 1.0f); y <= (int) (px(s.y) + r + 1.0f); ++y)
            for (int x = (int) (px(s.x) - r - 1.0f); x <= (int) (px(s.x) + r + 1.0f); ++x)
            {
                const float d = std::hypot((float) x + 0.5f - px(s.x), (float) y + 0.5f - px(s.y)) / r;
                if (d < 1.0f)
                    height.at(x, y) += 2.0f + 4.0f * std::sqrt(1.0f - d * d);
            }
    sink(height, slots, 3.0f, 0.6f);
    return height;
}

// The plate's brushing: fine streaks along x, each row its own.
Plane brushing()
{
    Plane tex(kW, kH);
    Noise noise(0xb5u);
    float previous = 0.0f;
    for (int y = 0; y < kH; ++y)
    {
        const auto longStreaks = noise.line(kW, 90.0f);
        const auto shortStreaks = noise.line(kW, 6.0f);
        const float row = noise.normal();
        const float offset = 0.6f * row + 0.4f * previous;
        previous = row;
        for (int x = 0; x < kW; ++x)
            tex.at(x, y) = 0.35f * offset + 0.8f * longStreaks[(size_t) x] + 0.35f * shortStreaks[(size_t) x];
    }
    return tex;
}

// Where the plate gives way to glass, bezel paint, the screen floor and screw steel.
struct SurfaceMaps
{
    Plane glass, bezel, screen, screw;
    Plane sheen;  // reflection across each window, brightest at its top
};

SurfaceMaps surfaces()
{
    juce::Path glass, bezel, screen, screws;
    SurfaceMaps m;
    m.sheen = Plane(kW, kH);
    for (const auto& w : lcdWindows())
    {
        addRounded(glass, w, 2.5f);
        for (int y = (int) px(w.getY()); y < (int) px(w.getBottom()); ++y)
        {
            const float v = ((float) y - px(w.getY())) / px(w.getHeight());
            for (int x = (int) px(w.getX()); x < (int) px(w.getRight()); ++x)
            {
                const float u = ((float) x - px(w.getX())) / px(w.getWidth());
                m.sheen.at(x, y) = 0.04f * (1.0f - v) * (1.0f - v) * (0.6f + 0.4f * (1.0f - u));
            }
        }
    }
    const auto s = units(layout::kScreen);
    addRounded(bezel, s.expanded(13.5f), 8.5f);
    addRounded(screen, s.expanded(0.5f), 3.0f);
    for (const auto& sc : kScrews)
        screws.addEllipse(px(sc.x - kScrewRadius - 0.3f), px(sc.y - kScrewRadius - 0.3f),
                          px(2.0f * kScrewRadius + 0.6f), px(2.0f * kScrewRadius + 0.6f));
    m.glass = coverage(kW, kH, glass);
    m.bezel = coverage(kW, kH, bezel);
    m.screen = coverage(kW, kH, screen);
    m.screw = coverage(kW, kH, screws);
    return m;
}

} // namespace

juce::Image renderFace()
{
    const Plane height = plateHeights();
    const Plane light = castLight(height, 48, 1.5f);
    const Plane broad = blurred(height, 7.0f);  // what the surroundings average to: occlusion
    const Plane tex = brushing();
    const SurfaceMaps maps = surfaces();

    const Finish plate { rgb8(52, 55, 55), 0.10f, 10.0f, 0.0f };
    const Finish chamfer { rgb8(118, 121, 121), 0.35f, 10.0f, 0.0f };
    const Finish glass { rgb8(12, 15, 14), 0.45f, 90.0f, 0.0f };
    const Finish bezel { rgb8(18, 19, 19), 0.22f, 22.0f, 0.0f };
    const Finish floor { rgb8(6, 7, 7), 0.10f, 30.0f, 0.0f };
    const Finish steel { rgb8(120, 120, 117), 0.55f, 40.0f, 0.35f };

    Canvas out(kW, kH);
    const float diagonal = std::hypot((float) kW, (float) kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            const Vec3 n = normalAt(height, x, y);
            const float lit = light.at(x, y);
            const float t = tex.at(x, y);

            // Brushed metal: the streaks vary its colour a little and its sheen a lot. A soft
            // reflection of the lamp lies across the upper left of the plate.
            Finish brushed = plate;
            brushed.albedo = plate.albedo * (1.0f + 0.02f * t);
            brushed.specular = plate.specular * (1.0f + 0.5f * t);
            // Machined edges cut through the anodising to bare, bright aluminium.
            const float cut = smoothstep(0.35f, 1.3f, std::hypot(n.x, n.y) / n.z);
            brushed.albedo = mix(brushed.albedo, chamfer.albedo, cut);
            brushed.specular += cut * chamfer.specular;
            const float fx = (float) x / kW - 0.3f, fy = (float) y / kH - 0.1f;
            const float softbox = 0.035f * std::exp(-fx * fx / 0.12f - fy * fy / 0.35f) * (1.0f + 0.6f * t) * lit;
            Rgb c = shade(brushed, n, lit) + Rgb { softbox, softbox, softbox };

            auto layer = [&](const Plane& where, const Finish& f, Rgb extra = {}) {
                const float m = where.at(x, y);
                if (m > 0.0f)
                    c = mix(c, shade(f, n, lit) + extra, m);
            };
            layer(maps.bezel, bezel);
            layer(maps.screen, floor);
            const float sheen = maps.sheen.at(x, y);
            layer(maps.glass, glass, Rgb { sheen, sheen * 1.05f, sheen * 1.02f });
            layer(maps.screw, steel);

            // Occlusion in corners and at the foot of walls.
            const float occlusion = std::max(0.0f, broad.at(x, y) - height.at(x, y));
            c = c * (1.0f - std::min(0.35f, 0.05f * occlusion));

            // The lamp is near the top left: the plate falls off towards the bottom right,
            // and the corners darken a little.
            const float fromLamp = std::hypot((float) x + 0.2f * kW, (float) y + 0.35f * kH) / diagonal;
            const float u = 2.0f * (float) x / kW - 1.0f, v = 2.0f * (float) y / kH - 1.0f;
            const float vignette = 1.0f - 0.22f * smoothstep(0.45f, 1.0f, std::sqrt(0.5f * (u * u + v * v)));
            c = c * ((1.25f - 0.45f * fromLamp) * vignette);
            out.over(x, y, c, 1.0f);
        }
    return toImage(out, false);
}

} // namespace cv::ui

// Key sprites: ivory caps (TRIM a dark one) with soft rounded edges and a slight dish, in
// three states: up, pressed down by one unit, and lit with a warm amber glow from inside.
// The caption is drawn by the panel, centred on the key.

#include "tools/imagegen/Images.h"
#include "tools/imagegen/Raster.h"
#include "ui/Layout.h"

#include <cmath>

namespace cv::ui
{
namespace
{
constexpr int kSuper = 2;

struct Family
{
    const char* sprite;
    layout::Box key;    // one key that wears it
    float side, ends;   // margin around the cap, units
    bool dark;          // the TRIM cap
    bool lit;           // has a lit image
    bool lamp;          // carries an indicator window (no caption to light)
};

const layout::Box& keyBox(const char* key)
{
    return layout::findKey(key)->bounds;
}

// Margins leave room for the shadow and, where rectangles overlap, keep neighbours' caps
// four units apart.
const Family kFamilies[] = {
    { "bigkey", keyBox("listen"), 3.0f, 3.0f, false, true, false },
    { "refkey", keyBox("ref"), 3.0f, 3.0f, false, true, false },
    { "cmpkey", keyBox("compare"), 3.0f, 3.0f, false, true, false },
    { "trimkey", keyBox("trim"), 3.0f, 4.0f, true, false, false },
    { "widekey", keyBox("overview"), 3.0f, 3.0f, false, true, false },
    { "storekey", keyBox("store"), 6.0f, 8.0f, false, true, false },
    { "snapkey", layout::snapKey(0), 8.0f, 8.0f, false, true, false },
    { "monkey", keyBox("mono"), 6.0f, 4.0f, false, true, false },
    { "bandkey", layout::bandKey(0), 7.0f, 5.0f, false, true, false },
    { "modkey", layout::moduleKey(0), 4.0f, 4.0f, false, true, true },
};

const Family* family(const juce::String& sprite)
{
    for (const auto& f : kFamilies)
        if (sprite == f.sprite)
            return &f;
    return nullptr;
}

enum State { kUp, kDown, kLit };

Plane mottle(int w, int h)
{
    Noise n(0x1702u);
    Plane p(w, h);
    for (auto& v : p.v)
        v = n.normal();
    blur(p, 1.5f * kSuper);
    return p;
}

juce::Image renderKey(const Family& f, State state)
{
    const int w = (int) px((float) f.key.w) * kSuper, h = (int) px((float) f.key.h) * kSuper;
    const float s = px(1.0f) * kSuper;  // pixels per unit here
    // The cap rides half a unit high when up and half a unit low when down, as the caption does.
    auto cap = juce::Rectangle<float>(0.0f, 0.0f, (float) f.key.w, (float) f.key.h).reduced(f.side, f.ends);
    cap = (state == kDown ? cap.reduced(0.25f).translated(0.0f, 0.5f) : cap.translated(0.0f, -0.5f)) * s;
    const float corner = std::min(3.5f * s, 0.24f * std::min(cap.getWidth(), cap.getHeight()));

    const Plane mask = coverage(w, h, roundedRect(cap.getX(), cap.getY(), cap.getWidth(), cap.getHeight(), corner));
    const auto core = cap.reduced(1.6f * s);
    const Plane inner = blurred(coverage(w, h, roundedRect(core.getX(), core.getY(), core.getWidth(), core.getHeight(),
                                                           std::max(1.0f, corner - 1.6f * s))),
                                1.1f * s);
    const float capHeight = 5.0f * kSuper;

    Plane height(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float ex = ((float) x - cap.getCentreX()) / (0.5f * cap.getWidth());
            const float ey = ((float) y - cap.getCentreY()) / (0.5f * cap.getHeight());
            const float dish = 0.9f * kSuper * std::max(0.0f, 1.0f - (ex * ex + ey * ey));
            const float in = smoothstep(0.0f, 1.0f, inner.at(x, y));
            height.at(x, y) = capHeight * (0.3f * mask.at(x, y) + 0.7f * in) - dish * in;
        }

    // Shadow on the plate: long while up, tight when pressed.
    Plane shadow = state == kDown ? shifted(mask, (int) (0.3f * s), (int) (0.6f * s)) : shifted(mask, (int) (0.8f * s), (int) (1.6f * s));
    blur(shadow, (state == kDown ? 0.7f : 1.3f) * s);
    const Plane contact = blurred(mask, 0.4f * s);

    // The glow of a lit key.
    const Plane halo = state == kLit ? blurred(mask, 1.4f * s) : Plane();

    // Nothing reaches past three units from the cap: neighbours whose rectangles overlap this
    // one keep their caps clear of its shadow and glow.
    const auto reach = cap.expanded(3.0f * s);
    const Plane clip = coverage(w, h, roundedRect(reach.getX(), reach.getY(), reach.getWidth(), reach.getHeight(),
                                                  corner + 3.0f * s));

    // The indicator window of a captionless key.
    Plane window;
    if (f.lamp)
    {
        const auto lens = juce::Rectangle<float>(0.0f, 0.0f, 14.0f * s, 3.4f * s).withCentre(cap.getCentre());
        window = coverage(w, h, roundedRect(lens.getX(), lens.getY(), lens.getWidth(), lens.getHeight(), 1.7f * s));
    }

    const Plane grain = mottle(w, h);
    const Rgb ivory = rgb8(236, 231, 214), charcoal = rgb8(34, 36, 36), amber = rgb8(240, 146, 58);
    const Rgb glow = rgb8(255, 140, 30);

    Canvas c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float m = mask.at(x, y), margin = (1.0f - m) * clip.at(x, y);
            c.over(x, y, {}, std::min(1.0f, 0.42f * shadow.at(x, y) + 0.25f * contact.at(x, y)) * margin);
            if (state == kLit)
                c.over(x, y, glow, 0.5f * halo.at(x, y) * margin);
            if (m <= 0.0f)
                continue;

            Finish finish { f.dark ? charcoal : ivory, f.dark ? 0.32f : 0.17f, f.dark ? 30.0f : 18.0f, 0.0f };
            finish.albedo = finish.albedo * (1.0f + 0.012f * grain.at(x, y));
            const float in = inner.at(x, y);
            if (state == kLit)
                finish.albedo = amber;
            if (state == kDown)
                finish.albedo = finish.albedo * 0.88f;
            Rgb col = shade(finish, normalAt(height, x, y), 1.0f);
            if (state == kLit)
                col = col + rgb8(26, 46, 36) * in;  // light from under the cap, hottest in the middle
            if (state == kDown)
            {
                // Sunk into its well, the cap's top edge lies in the well's shadow.
                const float fromTop = ((float) y - cap.getY()) / s;
                col = col * (1.0f - 0.22f * smoothstep(2.5f, 0.0f, fromTop));
            }

            if (f.lamp && window.at(x, y) > 0.0f)
            {
                const Finish lens { state == kLit ? rgb8(255, 226, 160) : rgb8(58, 44, 30), 0.6f, 60.0f, 0.0f };
                Rgb lensColour = shade(lens, normalAt(height, x, y), 1.0f);
                if (state == kLit)
                    lensColour = lensColour + rgb8(60, 40, 10);
                col = mix(col, lensColour, window.at(x, y));
            }
            c.over(x, y, col, m);
        }
    return toImage(downsampled(c, kSuper), true);
}

} // namespace

juce::Rectangle<float> keyCap(const juce::String& sprite, juce::Rectangle<float> keyBounds)
{
    const auto* f = family(sprite);
    return f != nullptr ? keyBounds.reduced(f->side, f->ends) : keyBounds;
}

std::vector<NamedImage> renderKeys()
{
    std::vector<NamedImage> images;
    for (const auto& f : kFamilies)
    {
        const juce::String prefix(f.sprite);
        images.push_back({ prefix + "_up", renderKey(f, kUp) });
        images.push_back({ prefix + "_down", renderKey(f, kDown) });
        if (f.lit)
            images.push_back({ prefix + "_lit", renderKey(f, kLit) });
    }
    return images;
}

} // namespace cv::ui

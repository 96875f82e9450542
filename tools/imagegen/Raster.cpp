/*
 * Builds lit, shadowed, anti-aliased artwork in floating point and turns it into 8-bit images.
 * Shapes become coverage planes through the framework's path renderer. Height planes give normals
 * through normalAt and cast shadows through castLight, and both feed shade, which mixes ambient,
 * diffuse, highlight and reflected room for a Finish. Colour is laid into a premultiplied Canvas
 * with over, optionally averaged down from a supersampled size, and converted by toImage. All
 * lighting reads the shared kToLight and kHalfway, and Noise is seeded explicitly so a seed always
 * yields the same values.
 */
#include "tools/imagegen/Raster.h"

#include <algorithm>
#include <cmath>

namespace cv::ui
{

// Every pixel starts at fill; storage is row by row, so pixel (x, y) sits at index y * w + x.
Plane::Plane(int width, int height, float fill) : w(width), h(height), v((size_t) (width * height), fill) {}

float Plane::clamped(int x, int y) const
{
    // Out-of-range coordinates repeat the nearest edge pixel, so x = -1 reads column 0 and x = w
    // reads column w - 1, and neighbour lookups near the border need no special case.
    return at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
}

Canvas::Canvas(int width, int height)
    : w(width), h(height), r(width, height), g(width, height), b(width, height), a(width, height)
{
}

void Canvas::over(int x, int y, Rgb c, float alpha)
{
    if (alpha <= 0.0f)
        return;
    // Premultiplied source-over: each channel takes the straight colour scaled by alpha, and the
    // old value keeps 1 - alpha. For example alpha 0.25 over an opaque pixel gives a = 0.25 + 0.75
    // = 1.
    const float keep = 1.0f - alpha;
    r.at(x, y) = c.r * alpha + r.at(x, y) * keep;
    g.at(x, y) = c.g * alpha + g.at(x, y) * keep;
    b.at(x, y) = c.b * alpha + b.at(x, y) * keep;
    a.at(x, y) = alpha + a.at(x, y) * keep;
}

Vec3 normalised(Vec3 v)
{
    // A zero vector has no direction, so it falls back to straight out of the panel, the normal of
    // a flat surface.
    const float len = std::sqrt(dot(v, v));
    return len > 0.0f ? Vec3 { v.x / len, v.y / len, v.z / len } : Vec3 { 0.0f, 0.0f, 1.0f };
}

Vec3 normalAt(const Plane& height, int x, int y)
{
    // Central differences of the edge-clamped heights give the slope; at a border the missing
    // neighbour repeats the pixel itself, which halves the difference there.
    const float dx = 0.5f * (height.clamped(x + 1, y) - height.clamped(x - 1, y));
    const float dy = 0.5f * (height.clamped(x, y + 1) - height.clamped(x, y - 1));
    // Heights are in pixels, so a slope of one pixel per pixel tilts the normal 45 degrees away
    // from the uphill side.
    return normalised({ -dx, -dy, 1.0f });
}

namespace
{
// A flat surface facing the viewer shows exactly its albedo.
constexpr float kAmbient = 0.32f;
// With a flat normal the diffuse term is kToLight.z times lightAmount, so kAmbient + kDiffuse *
// kToLight.z reaches 1 in full light; in full shadow the same surface falls to 0.32 of its albedo.
const float kDiffuse = (1.0f - kAmbient) / kToLight.z;
} // namespace

Rgb shade(const Finish& f, Vec3 n, float lightAmount)
{
    const float diffuse = std::max(0.0f, dot(n, kToLight)) * lightAmount;
    // The highlight uses the half vector between light and viewer and adds white whatever the
    // albedo; a higher shininess narrows it.
    const float highlight = f.specular * std::pow(std::max(0.0f, dot(n, kHalfway)), f.shininess) * lightAmount;
    Rgb c = f.albedo * (kAmbient + kDiffuse * diffuse) + Rgb { highlight, highlight, highlight };
    if (f.reflect > 0.0f)
    {
        // The viewer looks straight down the z axis.
        const Vec3 mirrored { 2.0f * n.z * n.x, 2.0f * n.z * n.y, 2.0f * n.z * n.z - 1.0f };
        // mirrored is the view direction (0, 0, 1) reflected about n, so a flat surface sees
        // straight out. The room keeps 55 percent of its strength in full shadow.
        c = c + room(mirrored) * (f.reflect * (0.55f + 0.45f * lightAmount));
    }
    return c;
}

Rgb room(Vec3 dir)
{
    // Elevation of the reflected ray: towards the top of the panel and out of it.
    const float up = -dir.y * 0.85f + dir.z * 0.45f;
    // A flat reflection, dir (0, 0, 1), gives up = 0.45, past the 0.12 blend edge, so the result
    // is sky * 0.8625; rays tilted towards the top of the panel brighten towards full sky.
    const Rgb sky { 0.78f, 0.80f, 0.82f };
    const Rgb band { 0.05f, 0.05f, 0.055f };
    const Rgb floor { 0.24f, 0.23f, 0.22f };
    if (up > 0.0f)
        return mix(band, sky * (0.75f + 0.25f * std::min(up, 1.0f)), smoothstep(0.0f, 0.12f, up));
    // The edges run high to low, so t goes from 0 at -0.05 to 1 at -0.45: the dark band holds just
    // below the horizon and fades into the floor further down.
    return mix(band, floor, smoothstep(-0.05f, -0.45f, up));
}

Plane castLight(const Plane& height, int maxSteps, float softness)
{
    // The light direction splits into a unit step across the plane (sx, sy) and the height gained
    // per unit of that step; rise comes to about 0.92, so shadows fall about as long as their
    // blocker is tall.
    const float planar = std::sqrt(kToLight.x * kToLight.x + kToLight.y * kToLight.y);
    const float sx = kToLight.x / planar, sy = kToLight.y / planar;
    const float rise = kToLight.z / planar;  // height the ray gains per pixel
    // Once a ray is above the tallest height nothing further along can block it, which bounds each
    // walk.
    const float top = *std::max_element(height.v.begin(), height.v.end());

    // Every pixel walks the same whole-pixel steps towards the light.
    std::vector<int> stepX((size_t) maxSteps + 1), stepY((size_t) maxSteps + 1);
    // Offsets are rounded once and shared by every pixel; consecutive entries can repeat when a
    // direction component is under one pixel per step.
    for (int t = 0; t <= maxSteps; ++t)
    {
        stepX[(size_t) t] = (int) std::lround(sx * (float) t);
        stepY[(size_t) t] = (int) std::lround(sy * (float) t);
    }

    Plane light(height.w, height.h, 1.0f);
    for (int y = 0; y < height.h; ++y)
        for (int x = 0; x < height.w; ++x)
        {
            const float h0 = height.at(x, y);
            float blocked = 0.0f;
            for (int t = 1; t <= maxSteps; ++t)
            {
                const float ray = h0 + rise * (float) t;
                // A walk also ends when it leaves the plane, so light from beyond the edge always
                // arrives unobstructed.
                if (ray > top)
                    break;
                const int qx = x + stepX[(size_t) t], qy = y + stepY[(size_t) t];
                if (qx < 0 || qy < 0 || qx >= height.w || qy >= height.h)
                    break;
                blocked = std::max(blocked, height.at(qx, qy) - ray);
            }
            // blocked is the deepest point the terrain rises above the ray; with softness 4, a
            // blocker 2 pixels above gives 0.5 and 4 or more gives 0.
            light.at(x, y) = 1.0f - clamp01(blocked / softness);
        }
    blur(light, 0.8f * softness);
    return light;
}

Plane coverage(int w, int h, const juce::Path& path)
{
    juce::Image mask(juce::Image::SingleChannel, w, h, true);
    {
        // The Graphics context lives in its own scope so it has finished with the mask before the
        // bitmap is read.
        juce::Graphics g(mask);
        g.setColour(juce::Colours::white);
        g.fillPath(path);
    }
    Plane p(w, h);
    const juce::Image::BitmapData data(mask, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
    {
        // pixelStride steps over any bytes between pixels; each coverage byte becomes 0..1.
        const auto* line = data.getLinePointer(y);
        for (int x = 0; x < w; ++x)
            p.at(x, y) = (float) line[x * data.pixelStride] / 255.0f;
    }
    return p;
}

juce::Path roundedRect(float x, float y, float w, float h, float corner)
{
    juce::Path p;
    p.addRoundedRectangle(x, y, w, h, corner);
    return p;
}

juce::Path circle(float cx, float cy, float radius)
{
    juce::Path p;
    p.addEllipse(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
    return p;
}

namespace
{
// One box pass of fractional radius along a run of n values.
void boxRun(float* data, int n, float radius, std::vector<float>& scratch)
{
    // The integer part of the radius is a full-weight window, and the fraction weights the one
    // sample just outside each side, giving total weight 2r + 1 + 2 * frac; radius 0.618 gives r =
    // 0 and norm = 1 / 2.236.
    const int r = (int) radius;
    const float frac = radius - (float) r;
    const float norm = 1.0f / ((float) (2 * r + 1) + 2.0f * frac);
    // Results overwrite data while later outputs still need the original values, hence the copy;
    // scratch is reused across calls.
    scratch.resize((size_t) n);
    for (int i = 0; i < n; ++i)
        scratch[(size_t) i] = data[i];
    auto at = [&](int i) { return scratch[(size_t) std::clamp(i, 0, n - 1)]; };

    float sum = 0.0f;
    for (int i = -r; i <= r; ++i)
        sum += at(i);
    for (int i = 0; i < n; ++i)
    {
        data[i] = (sum + frac * (at(i - r - 1) + at(i + r + 1))) * norm;
        // Slides the window one step: the sample entering on the right is added, the one leaving
        // on the left dropped.
        sum += at(i + r + 1) - at(i - r);
    }
}

// One box pass down every column at once, row by row, so memory is read in order.
void boxColumns(Plane& p, float radius)
{
    const int r = (int) radius;
    const float frac = radius - (float) r;
    const float norm = 1.0f / ((float) (2 * r + 1) + 2.0f * frac);
    // A whole-plane copy, so rows already written are never read back as input; rows past either
    // end clamp to the edge rows.
    const Plane src = p;
    auto row = [&](int y) { return &src.v[(size_t) (std::clamp(y, 0, p.h - 1) * p.w)]; };

    std::vector<float> sum((size_t) p.w, 0.0f);
    for (int y = -r; y <= r; ++y)
        for (int x = 0; x < p.w; ++x)
            sum[(size_t) x] += row(y)[x];
    for (int y = 0; y < p.h; ++y)
    {
        const float *before = row(y - r - 1), *after = row(y + r + 1), *leaving = row(y - r);
        float* out = &p.v[(size_t) (y * p.w)];
        for (int x = 0; x < p.w; ++x)
        {
            out[x] = (sum[(size_t) x] + frac * (before[x] + after[x])) * norm;
            sum[(size_t) x] += after[x] - leaving[x];
        }
    }
}
} // namespace

void blur(Plane& p, float sigma)
{
    if (sigma <= 0.0f)
        return;
    // Three passes of width 2r + 1 add up to the variance sigma^2.
    const float radius = 0.5f * (std::sqrt(4.0f * sigma * sigma + 1.0f) - 1.0f);
    // A box of width 2r + 1 has variance ((2r + 1)^2 - 1) / 12, so three passes give r * (r + 1);
    // for sigma 1 the radius is about 0.618.
    std::vector<float> scratch;
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int y = 0; y < p.h; ++y)
            boxRun(&p.v[(size_t) (y * p.w)], p.w, radius, scratch);
        boxColumns(p, radius);
    }
}

Plane blurred(Plane p, float sigma)
{
    blur(p, sigma);
    return p;
}

Plane shifted(const Plane& p, int dx, int dy, float fill)
{
    Plane out(p.w, p.h, fill);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
        {
            // Output (x, y) reads source (x - dx, y - dy), so positive dx moves content right and
            // positive dy moves it down.
            const int sx = x - dx, sy = y - dy;
            if (sx >= 0 && sy >= 0 && sx < p.w && sy < p.h)
                out.at(x, y) = p.at(sx, sy);
        }
    return out;
}

float smoothstep(float e0, float e1, float x)
{
    // 3t^2 - 2t^3 eases both ends and gives 0.5 at the midpoint.
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

float clamp01(float x)
{
    return std::clamp(x, 0.0f, 1.0f);
}

float Noise::uniform()
{
    // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 24 bits over 2^24 give a value in [0, 1) that a float holds exactly.
    return (float) (z >> 40) / 16777216.0f;
}

// Each uniform has mean 0.5 and variance 1/12; four sum to mean 2 and variance 1/3, so subtracting
// 2 and scaling by the square root of 3 gives unit variance, bounded at about plus or minus 3.46.
float Noise::normal()
{
    // Sum of four uniforms, scaled to unit deviation.
    return (uniform() + uniform() + uniform() + uniform() - 2.0f) * 1.7320508f;
}

std::vector<float> Noise::line(int n, float smoothing)
{
    // Smoothed with a margin on both sides, so the ends are as random as the middle.
    const int margin = (int) (3.0f * smoothing) + 1;
    // For smoothing 2 the margin is 7 and the vector holds n + 14 samples; smoothing is used
    // directly as the box radius of each pass.
    std::vector<float> v((size_t) (n + 2 * margin));
    for (auto& x : v)
        x = normal();
    std::vector<float> scratch;
    for (int pass = 0; pass < 3; ++pass)
        boxRun(v.data(), (int) v.size(), smoothing, scratch);
    // Removing margin samples at the front and resizing to n drops the same count from the back.
    v.erase(v.begin(), v.begin() + margin);
    v.resize((size_t) n);
    double sq = 0.0;
    for (float x : v)
        sq += (double) x * x;
    // Smoothing shrinks the spread, so the samples are rescaled to a root mean square of 1; an
    // all-zero line or n = 0 gets scale 0 instead of a division by zero.
    const float scale = sq > 0.0 ? (float) (1.0 / std::sqrt(sq / n)) : 0.0f;
    for (auto& x : v)
        x *= scale;
    return v;
}

Canvas downsampled(const Canvas& c, int factor)
{
    // Integer division drops leftover edge pixels: 1001 pixels wide at factor 4 becomes 250,
    // ignoring the last column.
    Canvas out(c.w / factor, c.h / factor);
    const float norm = 1.0f / (float) (factor * factor);
    const Plane* from[] = { &c.r, &c.g, &c.b, &c.a };
    Plane* to[] = { &out.r, &out.g, &out.b, &out.a };
    for (int ch = 0; ch < 4; ++ch)
        for (int y = 0; y < out.h; ++y)
            for (int x = 0; x < out.w; ++x)
            {
                float sum = 0.0f;
                for (int j = 0; j < factor; ++j)
                    for (int i = 0; i < factor; ++i)
                        sum += from[ch]->at(x * factor + i, y * factor + j);
                to[ch]->at(x, y) = sum * norm;
            }
    return out;
}

juce::Image toImage(const Canvas& c, bool withAlpha)
{
    juce::Image image(withAlpha ? juce::Image::ARGB : juce::Image::RGB, c.w, c.h, true);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    // Dither by half a step so smooth glows and shadows do not band.
    Noise dither(0x5eed);
    // Adding a value in [0, 1) before truncation rounds each pixel up with probability equal to
    // its fraction, so averages keep their level; the fixed seed repeats the same dither every
    // time.
    auto byte = [&](float v) { return (juce::uint8) std::clamp((int) (v * 255.0f + dither.uniform()), 0, 255); };
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
        {
            if (withAlpha)
            {
                // The framework stores premultiplied pixels, as the canvas does.
                const auto alpha = byte(c.a.at(x, y));
                auto* px = reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(x, y));
                // Colour bytes are capped at the alpha byte, since independent dithering could
                // otherwise push a premultiplied channel above its alpha.
                px->setARGB(alpha, std::min(byte(c.r.at(x, y)), alpha), std::min(byte(c.g.at(x, y)), alpha),
                            std::min(byte(c.b.at(x, y)), alpha));
            }
            else
            {
                auto* px = reinterpret_cast<juce::PixelRGB*>(data.getPixelPointer(x, y));
                px->setARGB(255, byte(c.r.at(x, y)), byte(c.g.at(x, y)), byte(c.b.at(x, y)));
            }
        }
    return image;
}

} // namespace cv::ui

#pragma once
// The small raster kit the panel images are made with: float planes (height, coverage,
// colour), the framework's anti-aliased renderer for shapes, blurs, and one light that every
// image shares, so the faceplate, knobs, keys and lamps are lit from the same top-left lamp.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace cv::ui
{

// One float channel.
struct Plane
{
    Plane() = default;
    Plane(int width, int height, float fill = 0.0f);

    float& at(int x, int y) { return v[(size_t) (y * w + x)]; }
    float at(int x, int y) const { return v[(size_t) (y * w + x)]; }
    // Clamped to the edge.
    float clamped(int x, int y) const;

    int w = 0, h = 0;
    std::vector<float> v;
};

struct Rgb
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

inline Rgb operator+(Rgb a, Rgb b) { return { a.r + b.r, a.g + b.g, a.b + b.b }; }
inline Rgb operator*(Rgb a, float k) { return { a.r * k, a.g * k, a.b * k }; }
inline Rgb operator*(Rgb a, Rgb b) { return { a.r * b.r, a.g * b.g, a.b * b.b }; }
inline Rgb mix(Rgb a, Rgb b, float t) { return a * (1.0f - t) + b * t; }
constexpr Rgb rgb8(int r, int g, int b) { return { (float) r / 255.0f, (float) g / 255.0f, (float) b / 255.0f }; }

// A colour picture with premultiplied alpha.
struct Canvas
{
    Canvas(int width, int height);

    // Lays a straight (not premultiplied) colour of the given coverage over one pixel.
    void over(int x, int y, Rgb c, float alpha);

    int w, h;
    Plane r, g, b, a;
};

struct Vec3
{
    float x, y, z;
};

Vec3 normalised(Vec3 v);
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The one light: up and to the left of the panel, about 42 degrees above it. Image y runs
// downwards, so "up" is negative y.
inline const Vec3 kToLight = normalised({ -0.48f, -0.62f, 0.72f });
inline const Vec3 kHalfway = normalised({ kToLight.x, kToLight.y, kToLight.z + 1.0f });

// How a surface takes the light.
struct Finish
{
    Rgb albedo;
    float specular = 0.2f;   // strength of the light's highlight
    float shininess = 20.0f; // tightness of that highlight
    float reflect = 0.0f;    // strength of the room reflected in polished metal
};

// Unit surface normal of a height field (heights in pixels).
Vec3 normalAt(const Plane& height, int x, int y);

// A lit colour: ambient plus diffuse light, the highlight, and the room seen in polished metal.
// lightAmount is 1 in full light and 0 in a cast shadow.
Rgb shade(const Finish& f, Vec3 n, float lightAmount);

// The room as polished metal reflects it, seen along a direction: a bright sky above the
// horizon, a dark band just below it, a dim floor.
Rgb room(Vec3 dir);

// How much of the light reaches each pixel of a height field: 1 in full light, 0 where
// something higher stands between the pixel and the light. Softened by blurring.
Plane castLight(const Plane& height, int maxSteps, float softness);

// Anti-aliased coverage of a path, rasterised by the framework's renderer.
Plane coverage(int w, int h, const juce::Path& path);
juce::Path roundedRect(float x, float y, float w, float h, float corner);
juce::Path circle(float cx, float cy, float radius);

// A blur of roughly Gaussian shape with the given standard deviation (three box passes).
void blur(Plane& p, float sigma);
Plane blurred(Plane p, float sigma);
// The plane moved by whole pixels (vacated pixels take the fill value).
Plane shifted(const Plane& p, int dx, int dy, float fill = 0.0f);

float smoothstep(float e0, float e1, float x);
float clamp01(float x);

// Deterministic noise, so every build renders the same bytes.
class Noise
{
public:
    explicit Noise(std::uint32_t seed) : state(seed) {}
    float uniform();        // 0..1
    float normal();         // roughly unit Gaussian
    // White noise smoothed along a line: one value per sample, about unit deviation.
    std::vector<float> line(int n, float smoothing);

private:
    std::uint64_t state;
};

// The canvas averaged down by a whole factor (supersampled drawings).
Canvas downsampled(const Canvas& c, int factor);
// Straight 8-bit image: ARGB with alpha, RGB without.
juce::Image toImage(const Canvas& c, bool withAlpha);

} // namespace cv::ui

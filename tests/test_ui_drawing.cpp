// The drawing kit: embedded images, sprites, fonts and tracked text.

#include "tests/ui_support.h"
#include "ui/Layout.h"

#include <cmath>

#include <cstdlib>

namespace
{

using UiDrawing = UiTest;

// The expected decoded size in pixels of one embedded image, which cv::ui::asset looks up by the
// name shown here.
struct ImageSize
{
    const char* name;
    int w, h;
};

// Thirty-eight entries. The face is 2560 x 1600 and each key sprite is twice its key in panel
// units. The knob films stack 61 square frames vertically: 7808 / 128 = 61 and 6100 / 100 = 61.
const ImageSize kImages[] = {
    { "face", 2560, 1600 },        { "knobM", 128, 7808 },        { "knobS", 100, 6100 },
    { "lamp_on", 70, 70 },         { "lamp_off", 70, 70 },        { "toggle_0", 112, 112 },
    { "toggle_1", 112, 112 },      { "toggle_2", 112, 112 },      { "screen_glass", 1808, 952 },
    { "bigkey_up", 232, 116 },     { "bigkey_down", 232, 116 },   { "bigkey_lit", 232, 116 },
    { "refkey_up", 232, 84 },      { "refkey_down", 232, 84 },    { "refkey_lit", 232, 84 },
    { "cmpkey_up", 264, 116 },     { "cmpkey_down", 264, 116 },   { "cmpkey_lit", 264, 116 },
    { "trimkey_up", 152, 84 },     { "trimkey_down", 152, 84 },   { "widekey_up", 272, 84 },
    { "widekey_down", 272, 84 },   { "widekey_lit", 272, 84 },    { "storekey_up", 124, 76 },
    { "storekey_down", 124, 76 },  { "storekey_lit", 124, 76 },   { "snapkey_up", 84, 76 },
    { "snapkey_down", 84, 76 },    { "snapkey_lit", 84, 76 },     { "monkey_up", 148, 84 },
    { "monkey_down", 148, 84 },    { "monkey_lit", 148, 84 },     { "bandkey_up", 136, 80 },
    { "bandkey_down", 136, 80 },   { "bandkey_lit", 136, 80 },    { "modkey_up", 92, 80 },
    { "modkey_down", 92, 80 },     { "modkey_lit", 92, 80 },
};

// For each image, the test checks three things: asset returns it at its listed size, its resource
// exists under the name plus "_png", and the table still has all its rows.
TEST_F(UiDrawing, AllThirtyEightImagesAreEmbeddedAtTheirPixelSizes)
{
    // The count guards the table itself, so a row deleted by mistake fails here rather than
    // silently shrinking the loop.
    ASSERT_EQ(std::size(kImages), 38u);
    for (const auto& expected : kImages)
    {
        // asset takes the bare name, while hasResource below takes the resource name, which adds
        // the "_png" suffix.
        const auto image = cv::ui::asset(expected.name);
        ASSERT_TRUE(image.isValid()) << expected.name;
        EXPECT_EQ(image.getWidth(), expected.w) << expected.name;
        EXPECT_EQ(image.getHeight(), expected.h) << expected.name;
        EXPECT_TRUE(cv::ui::hasResource(juce::String(expected.name) + "_png")) << expected.name;
    }
    // The trim key has only up and down states, so a lit resource for it must not exist.
    EXPECT_FALSE(cv::ui::hasResource("trimkey_lit_png"));
}

TEST_F(UiDrawing, ImagesAreDecodedOnceAndShared)
{
    // The same pixel pointer from two separate lookups shows that asset hands out one shared
    // decoded bitmap rather than decoding on every call.
    EXPECT_EQ(cv::ui::asset("lamp_on").getPixelData(), cv::ui::asset("lamp_on").getPixelData());
}

TEST_F(UiDrawing, SpritesAreNotFlatPlaceholders)
{
    // A lit lamp is brighter at its lens than a dark one; the face varies across the plate.
    const auto on = cv::ui::asset("lamp_on").getPixelAt(35, 35), off = cv::ui::asset("lamp_off").getPixelAt(35, 35);
    // Colour brightness runs from 0 to 1, and (35, 35) is the middle of the 70-pixel lamp, so the
    // lit lens must be at least 0.3 brighter there.
    EXPECT_GT(on.getBrightness(), off.getBrightness() + 0.3f);
    const auto face = cv::ui::asset("face");
    // Two far-apart points on the face must differ, which rules out a single flat fill.
    EXPECT_NE(face.getPixelAt(400, 1220), face.getPixelAt(2400, 180));
}

TEST_F(UiDrawing, MissingResourceGivesNullImageAndSpriteDrawsNothing)
{
    // An unknown name yields a null image rather than failing.
    const auto missing = cv::ui::asset("no_such_image");
    EXPECT_TRUE(missing.isNull());
    EXPECT_FALSE(cv::ui::hasResource("no_such_image_png"));

    juce::Image canvas(juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g(canvas);
        // Drawing a null image must leave the canvas untouched.
        cv::ui::drawSprite(g, missing, { 20.0f, 20.0f }, 1.0f);
        // With a last argument of zero, even a valid sprite must leave nothing on the canvas.
        cv::ui::drawSprite(g, cv::ui::asset("lamp_on"), { 20.0f, 20.0f }, 0.0f);
    }
    // Every pixel is checked, and ASSERT stops at the first one with any alpha.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(canvas.getPixelAt(x, y).getAlpha(), 0);
}

TEST_F(UiDrawing, SpriteIsDrawnAtHalfSizeCentredAndLeavesFullOpacity)
{
    // The 70-pixel lamp covers 35 units around the centre: its glow reaches past the lens,
    // but nothing lands beyond 17.5 units.
    juce::Image canvas(juce::Image::ARGB, 80, 80, true);
    {
        juce::Graphics g(canvas);
        // Centred at (40, 40) and drawn at half size, the lamp spans 22.5 to 57.5 on each axis.
        // Points 19 units from the centre, at 59 and 21, are therefore outside it.
        cv::ui::drawSprite(g, cv::ui::asset("lamp_on"), { 40.0f, 40.0f }, 0.5f);
        g.setColour(juce::Colours::white);
        // This fill happens after the sprite in the same Graphics context. If drawSprite left a
        // reduced opacity behind, the white would land with alpha below 255.
        g.fillRect(0, 0, 4, 4);
    }
    EXPECT_GT(canvas.getPixelAt(40, 40).getAlpha(), 0);
    EXPECT_EQ(canvas.getPixelAt(40 + 19, 40).getAlpha(), 0);
    EXPECT_EQ(canvas.getPixelAt(40, 40 - 19).getAlpha(), 0);
    EXPECT_EQ(canvas.getPixelAt(1, 1).getAlpha(), 255);  // the fill after it was not faded
}

// Frame n of a vertical film is the square whose top edge is n times the width. For example, frame
// 30 of knobM covers rows 3840 to 3967.
juce::Image frameOf(const juce::Image& film, int frame)
{
    const int side = film.getWidth();
    return film.getClippedImage({ 0, frame * side, side, side });
}

// The direction of the cream pointer in a knob frame, degrees clockwise from straight up.
float pointerAngle(const juce::Image& frame)
{
    // The centre of the square frame. The sums below hold the summed offsets of pointer pixels
    // from it, measured at pixel centres.
    const float c = 0.5f * (float) frame.getWidth();
    float sx = 0.0f, sy = 0.0f;
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
        {
            const auto p = frame.getPixelAt(x, y);
            // The red threshold keeps bright warm pixels, and the red-minus-blue margin drops the
            // neutral silver ring.
            if (p.getRed() > 170 && p.getRed() - p.getBlue() > 20)  // cream, not the silver chamfer
            {
                sx += (float) x + 0.5f - c;
                sy += (float) y + 0.5f - c;
            }
        }
    // Image y grows downward, so -sy points up, and atan2(sx, -sy) measures clockwise from up. A
    // pointer straight to the right gives sx > 0, sy = 0, and so 90 degrees. A frame with no cream
    // pixels gives atan2(0, 0), which is 0.
    return juce::radiansToDegrees(std::atan2(sx, -sy));
}

// The expected angle is -150 + 5 x frame: frame 0 is -150, frame 30 is 0 (straight up) and frame
// 60 is +150. The 61 frames therefore sweep 300 degrees, and each is checked to within 2 degrees.
TEST(UiImages, KnobPointerTurnsFiveDegreesPerFrameAndFrame30PointsUp)
{
    for (const char* name : { "knobM", "knobS" })
    {
        const auto film = cv::ui::asset(name);
        for (int frame : { 0, 12, 30, 45, 60 })
            EXPECT_NEAR(pointerAngle(frameOf(film, frame)), -150.0f + 5.0f * (float) frame, 2.0f) << name << " " << frame;
    }
}

TEST(UiImages, KnobLightAndShadowStayPutWhileItTurns)
{
    // Outside the spun top (skirt, chamfer and shadow on the plate) every frame is the same.
    const auto film = cv::ui::asset("knobM");
    // Frame 37 sits far enough from frame 0 that the pointers differ clearly, while the
    // surroundings must match.
    const auto frame0 = frameOf(film, 0), frame37 = frameOf(film, 37);
    // BitmapData reads the stored bytes directly, whereas getPixelAt converts to an
    // unpremultiplied Colour, which could round the two frames differently.
    const juce::Image::BitmapData first(frame0, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData other(frame37, juce::Image::BitmapData::readOnly);
    auto raw = [](const juce::Image::BitmapData& data, int x, int y) {
        return *reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(x, y));
    };
    // The centre of a 128-pixel knobM frame.
    const float c = 64.0f;
    int compared = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            // Pixels within 60 x 0.74 = 44.4 pixels of the centre belong to the turning top and
            // are skipped.
            if (std::hypot((float) x + 0.5f - c, (float) y + 0.5f - c) < 60.0f * 0.74f)
                continue;
            // The stored, premultiplied pixels: only the half-step dither may differ.
            const auto p = raw(first, x, y), q = raw(other, x, y);
            // The test adds the red and alpha differences and allows a total of at most 2.
            ASSERT_LE(std::abs(p.getRed() - q.getRed()) + std::abs(p.getAlpha() - q.getAlpha()), 2) << x << ", " << y;
            ++compared;
        }
    // The frame has 16384 pixels and the skipped disc about 6190, leaving roughly 10200 compared.
    // The floor catches a radius or size change that would leave almost nothing to compare.
    EXPECT_GT(compared, 8000);
}

TEST(UiImages, LitModuleKeyReadsAmber)
{
    // The mean counts only fully opaque pixels, so the key's soft edge does not pull it toward
    // transparent black. An image with none gives NaN, and both checks below then fail.
    auto mean = [](const juce::Image& image) {
        double r = 0.0, b = 0.0, n = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto p = image.getPixelAt(x, y); p.getAlpha() == 255)
                {
                    r += p.getRed();
                    b += p.getBlue();
                    n += 1.0;
                }
        return std::pair<double, double> { r / n, b / n };
    };
    const auto [upRed, upBlue] = mean(cv::ui::asset("modkey_up"));
    const auto [litRed, litBlue] = mean(cv::ui::asset("modkey_lit"));
    EXPECT_LT(upRed - upBlue, 40.0);    // ivory
    EXPECT_GT(litRed - litBlue, 120.0); // amber
}

// Where a key's rectangle overlaps the one placed before it, its image must leave the earlier
// cap uncovered in every state.
TEST(UiImages, OverlappingKeysKeepClearOfTheirNeighboursCaps)
{
    // below is the key placed earlier, whose up-state cap must stay visible; above is the key
    // placed after it, whose image is checked in every state.
    struct Pair
    {
        const char* below;
        cv::layout::Box belowBox;
        const char* above;
        cv::layout::Box aboveBox;
    };
    std::vector<Pair> pairs;
    // Each snap key is paired with the next one; afterwards STORE is paired with snap key 3, which
    // overlaps it.
    for (int k = 0; k + 1 < cv::layout::kNumSnapKeys; ++k)
        pairs.push_back({ "snapkey", cv::layout::snapKey(k), "snapkey", cv::layout::snapKey(k + 1) });
    pairs.push_back({ "storekey", cv::layout::findKey("store")->bounds, "snapkey", cv::layout::snapKey(3) });
    for (int k = 0; k + 1 < cv::layout::kNumBandKeys; ++k)
        pairs.push_back({ "bandkey", cv::layout::bandKey(k), "bandkey", cv::layout::bandKey(k + 1) });
    // The monitor keys in the order they are placed, giving three neighbouring pairs.
    const char* monitors[] = { "mono", "side", "small", "loud" };
    for (int k = 0; k + 1 < 4; ++k)
        pairs.push_back({ "monkey", cv::layout::findKey(monitors[k])->bounds, "monkey",
                          cv::layout::findKey(monitors[k + 1])->bounds });

    for (const auto& pair : pairs)
    {
        // Only the up state of the lower key serves as the cap mask.
        const auto cap = cv::ui::asset(juce::String(pair.below) + "_up");
        for (const char* state : { "_up", "_down", "_lit" })
        {
            // Each state of the upper key must keep clear, because any of them can be showing over
            // the neighbour.
            const auto top = cv::ui::asset(juce::String(pair.above) + state);
            int overlapping = 0;
            for (int y = 0; y < cap.getHeight(); ++y)
                for (int x = 0; x < cap.getWidth(); ++x)
                {
                    // The same panel point in the upper key's image.
                    const int tx = x + 2 * (pair.belowBox.x - pair.aboveBox.x);
                    // The images are at twice panel scale, so the panel offset between the boxes
                    // doubles. If the lower box starts 10 units left of the upper one, tx = x -
                    // 20.
                    const int ty = y + 2 * (pair.belowBox.y - pair.aboveBox.y);
                    // Only near-opaque cap pixels (alpha 250 or more) that fall inside the upper
                    // image are tested.
                    if (cap.getPixelAt(x, y).getAlpha() < 250 || tx < 0 || ty < 0 || tx >= top.getWidth()
                        || ty >= top.getHeight())
                        continue;
                    ++overlapping;
                    // At those points the upper key's image must be fully transparent.
                    ASSERT_EQ(top.getPixelAt(tx, ty).getAlpha(), 0) << pair.above << state << " over " << pair.below;
                }
            // A pair with no shared opaque pixels would pass trivially, so at least one overlap is
            // required.
            EXPECT_GT(overlapping, 0) << pair.above << " over " << pair.below;
        }
    }
}

TEST(UiFonts, FallbackSettingMakesEveryFamilyMissing)
{
    const juce::StringArray families { "Helvetica Neue", "Menlo", "Arial" };
    // The third argument is the fallback setting; nullptr means it is not set, and the family is
    // then found by exact name.
    EXPECT_TRUE(cv::ui::installedAmong("Helvetica Neue", families, nullptr));
    EXPECT_TRUE(cv::ui::installedAmong("Menlo", families, ""));  // set but empty: no effect
    EXPECT_FALSE(cv::ui::installedAmong("Menlo", families, "1"));
    EXPECT_FALSE(cv::ui::installedAmong("Arial", families, "0"));  // any non-empty value
    EXPECT_FALSE(cv::ui::installedAmong("helvetica neue", families, nullptr));  // exact names only
    EXPECT_FALSE(cv::ui::installedAmong("Futura", families, nullptr));
}

TEST(UiFonts, InstalledFollowsThisMachine)
{
    // The same environment variable that installedAmong receives. Only a non-empty value forces
    // the fallback.
    const char* setting = std::getenv("CORVANE_FONT_FALLBACK");
    const bool forced = setting != nullptr && *setting != '\0';
    const auto families = juce::Font::findAllTypefaceNames();
    ASSERT_FALSE(families.isEmpty());
    // The first family on this machine counts as installed unless the fallback is forced.
    EXPECT_EQ(cv::ui::installed(families[0]), !forced);
    EXPECT_FALSE(cv::ui::installed("No Such Family 7C"));
}

TEST(UiFonts, HelveticaFallsBackToArialAtReducedHeight)
{
    struct Case
    {
        const char* style;
        const char* fallbackStyle;
    };
    // Bold styles, including Condensed Black and a lowercase "bold", fall back to Arial Bold;
    // every other style falls back to Regular.
    const Case cases[] = { { "Bold", "Bold" }, { "Condensed Black", "Bold" }, { "Medium", "Regular" },
                           { "bold", "Bold" }, { "Regular", "Regular" } };
    for (const auto& c : cases)
    {
        // The first argument says whether Helvetica Neue is available. When it is, the style and
        // height pass through unchanged.
        const auto neue = cv::ui::helveticaFor(true, c.style, 10.0f);
        EXPECT_EQ(neue.getTypefaceName(), "Helvetica Neue");
        EXPECT_EQ(neue.getTypefaceStyle(), c.style);
        EXPECT_FLOAT_EQ(neue.getHeight(), 10.0f);

        const auto arial = cv::ui::helveticaFor(false, c.style, 10.0f);
        EXPECT_EQ(arial.getTypefaceName(), "Arial");
        EXPECT_EQ(arial.getTypefaceStyle(), c.fallbackStyle) << c.style;
        // Arial stands in at 0.934 of the asked height, so 10 becomes 9.34.
        EXPECT_FLOAT_EQ(arial.getHeight(), 9.34f);
    }
    EXPECT_EQ(cv::ui::monoFontFor(true, 10.4f).getTypefaceName(), "Menlo");
    // The monospaced fallback keeps the asked height and always uses the Regular style.
    const auto consolas = cv::ui::monoFontFor(false, 10.4f);
    EXPECT_EQ(consolas.getTypefaceName(), "Consolas");
    EXPECT_EQ(consolas.getTypefaceStyle(), "Regular");
    EXPECT_FLOAT_EQ(consolas.getHeight(), 10.4f);
}

TEST(UiFonts, ThePanelFontsMatchWhatIsInstalled)
{
    // helvetica and monoFont choose their family by asking installed on this machine.
    const bool neue = cv::ui::installed("Helvetica Neue"), menlo = cv::ui::installed("Menlo");
    EXPECT_EQ(cv::ui::helvetica("Medium", 9.2f).getTypefaceName(), neue ? "Helvetica Neue" : "Arial");
    EXPECT_FLOAT_EQ(cv::ui::helvetica("Medium", 10.0f).getHeight(), neue ? 10.0f : 9.34f);
    EXPECT_EQ(cv::ui::monoFont(10.4f).getTypefaceName(), menlo ? "Menlo" : "Consolas");
}

TEST_F(UiDrawing, FallbackFamiliesResolveToTheEmbeddedLiberationFaces)
{
    // Under the UiTest fixture, asking for Arial or Consolas yields the embedded Liberation
    // typefaces checked below.
    const auto regular = juce::Font("Arial", "Regular", 12.0f).getTypefacePtr();
    const auto bold = juce::Font("Arial", "Bold", 12.0f).getTypefacePtr();
    const auto mono = juce::Font("Consolas", "Regular", 12.0f).getTypefacePtr();
    ASSERT_NE(regular, nullptr);
    EXPECT_EQ(regular->getName(), "Liberation Sans");
    EXPECT_EQ(regular->getStyle(), "Regular");
    EXPECT_EQ(bold->getName(), "Liberation Sans");
    EXPECT_EQ(bold->getStyle(), "Bold");
    EXPECT_EQ(mono->getName(), "Liberation Mono");

    // Arial's metrics: its advances for "MIXDOWN" add up to 4.944 em, and a font height of
    // 100 is ascent plus descent, 1.117 em.
    const juce::Font font("Arial", "Regular", 100.0f);
    // 100 x 4.944 / 1.117 is about 442.6 units, checked to within 1.5.
    EXPECT_NEAR(font.getStringWidthFloat("MIXDOWN"), 100.0f * 4.944f / 1.117f, 1.5f);
    // Monospaced: every glyph is as wide as every other.
    const juce::Font consolas("Consolas", "Regular", 20.0f);
    EXPECT_FLOAT_EQ(consolas.getStringWidthFloat("iiii"), consolas.getStringWidthFloat("WWWW"));
}

TEST_F(UiDrawing, TrackedTextSpreadsLettersAndKeepsTheFont)
{
    // The lambda draws "SNAPSHOTS" with the given tracking, returns the image, and reports through
    // after the font the context holds once drawTracked returns.
    auto render = [](float tracking, juce::Font& after) {
        juce::Image image(juce::Image::ARGB, 300, 30, true);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.setFont(cv::ui::helvetica("Bold", 14.0f));
        cv::ui::drawTracked(g, "SNAPSHOTS", { 0.0f, 0.0f, 300.0f, 30.0f }, juce::Justification::centredLeft, tracking);
        after = g.getCurrentFont();
        return image;
    };
    // The lambda returns the rightmost column holding any ink, or -1 for a blank image.
    auto rightmostInk = [](const juce::Image& image) {
        int right = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y).getAlpha() > 0)
                    right = std::max(right, x);
        return right;
    };
    juce::Font plainAfter, trackedAfter;
    const int plain = rightmostInk(render(0.0f, plainAfter));
    const int tracked = rightmostInk(render(0.2f, trackedAfter));
    // Nine letters have eight gaps, and 8 x 0.2 x 14 = 22.4 units; the margin of 15 allows for
    // rounding in the glyph edges.
    EXPECT_GT(tracked, plain + 15);  // eight gaps of 0.2 x 14 units
    // drawTracked must hand the context back with the font it had, without the extra kerning it
    // used.
    EXPECT_EQ(trackedAfter.getExtraKerningFactor(), 0.0f);
    EXPECT_EQ(trackedAfter, cv::ui::helvetica("Bold", 14.0f));
}

} // namespace

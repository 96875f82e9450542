// The widget kit: knobs, toggles, choice windows, keys and lamps against real host parameters.

#include "tests/ui_support.h"

#include <cmath>

namespace
{

using UiWidgets = UiTest;

// Builds the 50×50 knob that the drag and wheel tests below use. Its centre (25, 25) is where
// drag() presses. The parameter may be null, which leaves the knob unbound.
std::unique_ptr<cv::ui::FilmKnob> smallKnob(juce::RangedAudioParameter* p)
{
    auto knob = std::make_unique<cv::ui::FilmKnob>(cv::ui::asset("knobS"), 46);
    knob->setBounds(0, 0, 50, 50);
    knob->setParam(p);
    return knob;
}

// Presses at the knob's centre, drags by (dx, dy) and releases.
void drag(cv::ui::FilmKnob& knob, float dx, float dy, bool shift = false)
{
    // This is the centre of the 50×50 bounds that smallKnob() sets, so every drag starts in the
    // middle of the knob.
    const juce::Point<float> down { 25.0f, 25.0f };
    // Shift is added on top of the left button, so the same drag can be measured with and without
    // the fine mode.
    const auto mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier
                                         | (shift ? juce::ModifierKeys::shiftModifier : 0));
    knob.mouseDown(mouse(knob, down, down, mods));
    // The move arrives as a single drag event straight to the final offset. A result therefore
    // depends only on the total (dx, dy), never on the steps in between.
    knob.mouseDrag(mouse(knob, down + juce::Point<float>(dx, dy), down, mods));
    knob.mouseUp(mouse(knob, down + juce::Point<float>(dx, dy), down, mods));
}

void wheel(juce::Component& c, float deltaY)
{
    // Only deltaY is set. deltaX and the other fields stay zero from the value-initialisation.
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    c.mouseWheelMove(click(c, { 5.0f, 5.0f }), details);
}

TEST_F(UiWidgets, KnobShowsTheFilmFrameOfItsValue)
{
    auto* in = param("in");
    auto knob = smallKnob(in);
    const auto& film = knob->film;
    const int side = film.getWidth();
    // The film is a vertical strip of square frames: frame f starts at y = f × side. At this size,
    // painting the knob copies one frame pixel for pixel.
    knob->setSize(side, side);  // one film pixel per widget pixel

    // Which of the 61 frames the painted widget shows, by comparing pixels with each.
    auto shownFrame = [&] {
        const auto painted = snapshot(*knob);
        int best = -1;
        double bestDiff = 1e300;
        // Nearest-frame search: the frame with the smallest pixel difference from the painted
        // widget wins. Ties keep the lower frame.
        for (int f = 0; f < 61; ++f)
        {
            const double diff = difference(painted, film.getClippedImage({ 0, f * side, side, side }));
            if (diff < bestDiff)
            {
                bestDiff = diff;
                best = f;
            }
        }
        return best;
    };

    // Normalised value to frame is value × 60 over 61 frames, so 0.25 shows frame 15 and 1.0 the
    // last frame, 60.
    const std::pair<float, int> cases[] = { { 0.0f, 0 }, { 0.5f, 30 }, { 1.0f, 60 }, { 0.25f, 15 } };
    for (const auto& [normalised, frame] : cases)
    {
        in->setValueNotifyingHost(normalised);
        // The knob's value follows the host parameter after setValueNotifyingHost alone, with no
        // call on the knob in between.
        EXPECT_FLOAT_EQ(knob->value, normalised);
        EXPECT_EQ(knob->frame(), frame);
        EXPECT_EQ(shownFrame(), frame) << normalised;
    }
    // Neighbouring frames differ: the pointer turns 5 degrees per frame.
    EXPECT_GT(difference(film.getClippedImage({ 0, 29 * side, side, side }), film.getClippedImage({ 0, 30 * side, side, side })),
              1000.0);

    knob->setParam(nullptr);
    // With the parameter removed, frame() no longer reads any value.
    EXPECT_EQ(knob->frame(), 30);  // unbound knobs rest at the middle
}

TEST_F(UiWidgets, SteppedKnobMovesOneStepPer22Pixels)
{
    struct Case
    {
        float dx, dy;
        bool shift;
        int steps;
    };
    // The cases fit this rule: vertical pixels count in full and horizontal ones at half weight,
    // and the travel divided by 22 rounds to the nearest step, halves up. So 11 up (0.5 of a step)
    // gives one step and 10 gives none. 22 right counts as 11 and gives one, 21 right gives none.
    // 33 up (1.5) gives two. Shift does not slow stepped knobs. 11 down from choice 0 stays at 0.
    const Case cases[] = { { 0, -10, false, 0 }, { 0, -11, false, 1 }, { 22, 0, false, 1 }, { 21, 0, false, 0 },
                           { 0, -33, false, 2 }, { 0, -11, true, 1 },   { 0, 11, false, 0 } };
    auto* slope = param("eq_lp_sl");  // four steps
    auto knob = smallKnob(slope);
    for (const auto& c : cases)
    {
        // Each case starts from choice 0, so the expected value is the step count itself.
        knob->setChoice(0);
        drag(*knob, c.dx, c.dy, c.shift);
        EXPECT_EQ(knob->choice(), c.steps) << c.dx << ", " << c.dy << (c.shift ? " shift" : "");
    }
}

TEST_F(UiWidgets, ContinuousKnobTravelsTheRangeIn220PixelsOr900WithShift)
{
    struct Case
    {
        float start, dx, dy;
        bool shift;
        float expected;
    };
    // In the same units: 220 pixels up cover the whole range and 220 right only half of it. With
    // shift, 900 cover the range. Drags past either end clamp: from 0.5, 300 down would pass 0 and
    // 400 up would pass 1.
    const Case cases[] = { { 0.0f, 0, -220, false, 1.0f }, { 0.0f, 0, -110, false, 0.5f },
                           { 0.0f, 220, 0, false, 0.5f },  { 0.0f, 0, -900, true, 1.0f },
                           { 0.0f, 0, -450, true, 0.5f },  { 0.5f, 0, 300, false, 0.0f },
                           { 0.5f, 0, -400, false, 1.0f } };
    auto* in = param("in");
    auto knob = smallKnob(in);
    for (const auto& c : cases)
    {
        // Each case sets its start value first, so no case depends on where the previous drag left
        // the parameter.
        in->setValueNotifyingHost(c.start);
        drag(*knob, c.dx, c.dy, c.shift);
        EXPECT_NEAR(in->getValue(), c.expected, 1e-5f) << c.dx << ", " << c.dy << (c.shift ? " shift" : "");
    }
}

TEST_F(UiWidgets, WheelMovesContinuousKnobsAndAccumulatesOnStepped)
{
    auto* in = param("in");
    auto knob = smallKnob(in);
    wheel(*knob, 0.1f);
    // The two results fit a move of a quarter of the range per unit of deltaY: 0.5 + 0.1 × 0.25 =
    // 0.525, then 0.525 − 0.3 × 0.25 = 0.45.
    EXPECT_NEAR(in->getValue(), 0.525f, 1e-5f);
    wheel(*knob, -0.3f);
    EXPECT_NEAR(in->getValue(), 0.45f, 1e-5f);

    auto* slope = param("eq_lp_sl");  // default choice 1
    knob->setParam(slope);
    wheel(*knob, 0.1f);
    EXPECT_EQ(knob->choice(), 1);  // 6 x 0.1 has not reached a step yet
    wheel(*knob, 0.1f);
    // The second notch brings the accumulator to 1.2, which passes one step. The remainder is
    // dropped, as the next line checks.
    EXPECT_EQ(knob->choice(), 2);
    EXPECT_EQ(knob->wheelAccum, 0.0f);
    // 3.0 accumulates 18, yet the choice still moves by only one.
    wheel(*knob, 3.0f);  // a big notch is still one step
    EXPECT_EQ(knob->choice(), 3);
    // A negative notch accumulates the other way and steps down once −1.2 passes −1.
    wheel(*knob, -0.2f);
    EXPECT_EQ(knob->choice(), 2);

    cv::ui::ChoiceWindow window;
    // The window is bound to the same parameter that the knob left at choice 2. It needs the same
    // two 0.1 notches for one step.
    window.setParam(slope);
    wheel(window, 0.1f);
    EXPECT_EQ(window.choice(), 2);
    wheel(window, 0.1f);
    EXPECT_EQ(window.choice(), 3);
}

TEST_F(UiWidgets, HostEditsStayBalancedOnEveryPath)
{
    auto* in = param("in");
    auto* out = param("out");

    {   // press, drag, release: one edit around every change of the drag
        // EditCounter watches the gestures the host gets for one parameter. balanced() is checked
        // after every path below, so no gesture may be left open.
        EditCounter edits(in);
        auto knob = smallKnob(in);
        const juce::Point<float> down { 25.0f, 25.0f };
        knob->mouseDown(mouse(*knob, down, down));
        // Thirty one-pixel moves, each a change of its own, plus the wheel notch give the 31
        // changes of a single gesture.
        for (int dy = 1; dy <= 30; ++dy)
            knob->mouseDrag(mouse(*knob, down + juce::Point<float>(0.0f, (float) -dy), down));
        // The wheel opens no gesture of its own while the press's gesture is still open.
        wheel(*knob, 0.1f);  // joins the open edit
        EXPECT_TRUE(knob->editOpen);
        knob->mouseUp(mouse(*knob, down, down));
        EXPECT_EQ(edits.begins, 1);
        EXPECT_EQ(edits.changes, 31);
        EXPECT_TRUE(edits.balanced());
        EXPECT_FALSE(knob->editOpen);
    }
    {   // rebinding during a drag ends the old edit before the new parameter is attached
        EditCounter oldEdits(in), newEdits(out);
        auto knob = smallKnob(in);
        // The press opens a gesture on the old parameter. setParam must close it before it
        // attaches the new parameter, or that gesture would never end.
        knob->mouseDown(click(*knob, { 25.0f, 25.0f }));
        knob->setParam(out);
        EXPECT_TRUE(oldEdits.balanced());
        EXPECT_EQ(oldEdits.ends, 1);
        EXPECT_FALSE(knob->editOpen);
        // The drag goes 20 pixels up from the press point, so the new parameter really changes and
        // gets its own begin and end.
        knob->mouseDrag(mouse(*knob, { 25.0f, 5.0f }, { 25.0f, 25.0f }));  // a complete edit on the new one
        knob->mouseUp(mouse(*knob, { 25.0f, 5.0f }, { 25.0f, 25.0f }));
        EXPECT_EQ(newEdits.begins, 1);
        EXPECT_TRUE(newEdits.balanced());
    }
    {   // a double-click ends the press's edit, then restores the default as one edit
        // The start value is set away from the default, so that restoring the default is a real
        // change.
        in->setValueNotifyingHost(0.9f);
        EditCounter edits(in);
        auto knob = smallKnob(in);
        const auto at = juce::Point<float>(25.0f, 25.0f);
        knob->mouseDown(click(*knob, at));
        // The last argument is a click count of 2. The press's gesture and the default's own
        // gesture make the two begins.
        knob->mouseDoubleClick(mouse(*knob, at, at, juce::ModifierKeys::leftButtonModifier, 2));
        knob->mouseUp(click(*knob, at));
        EXPECT_NEAR(in->getValue(), in->getDefaultValue(), 1e-6f);
        EXPECT_EQ(edits.begins, 2);
        EXPECT_TRUE(edits.balanced());
    }
    {   // destroying a knob in the middle of a drag ends its edit
        EditCounter edits(in);
        auto knob = smallKnob(in);
        knob->mouseDown(click(*knob, { 25.0f, 25.0f }));
        knob->mouseDrag(mouse(*knob, { 25.0f, 0.0f }, { 25.0f, 25.0f }));
        // Destroying the knob mid-drag must close the gesture, or balanced() would fail with one
        // begin and no end.
        knob.reset();
        EXPECT_EQ(edits.begins, 1);
        EXPECT_TRUE(edits.balanced());
    }
    {   // toggles, windows, wheel and setChoice write complete edits
        auto* hp = param("eq_hp_on");
        EditCounter edits(hp);
        cv::ui::Toggle toggle(2, true);
        toggle.setBounds(0, 0, 56, 56);
        toggle.setParam(hp);
        // There is no mouseUp: each press of a toggle writes a complete gesture (begin, change,
        // end) on its own.
        toggle.mouseDown(click(toggle, { 28.0f, 10.0f }));
        toggle.mouseDown(click(toggle, { 28.0f, 10.0f }));
        EXPECT_EQ(edits.begins, 2);
        EXPECT_EQ(edits.changes, 2);
        EXPECT_TRUE(edits.balanced());
    }
    {   // an unbound knob opens nothing
        // A null parameter: press, double-click and release must all work without a parameter to
        // write to.
        auto knob = smallKnob(nullptr);
        knob->mouseDown(click(*knob, { 25.0f, 25.0f }));
        EXPECT_FALSE(knob->editOpen);
        knob->mouseDoubleClick(click(*knob, { 25.0f, 25.0f }));
        knob->mouseUp(click(*knob, { 25.0f, 25.0f }));
    }
}

TEST_F(UiWidgets, DoubleClickRestoresTheDefaultOfAnyBoundWidget)
{
    auto* slope = param("eq_hp_sl");  // default choice 2
    cv::ui::ChoiceWindow window;
    window.setParam(slope);
    // The choice is moved off the default before the counter starts, so that only the
    // double-click's gesture is counted.
    window.setChoice(0);
    EditCounter edits(slope);
    window.mouseDoubleClick(click(window, { 1.0f, 1.0f }));
    EXPECT_EQ(window.choice(), 2);
    EXPECT_EQ(edits.begins, 1);
    EXPECT_TRUE(edits.balanced());

    int calls = 0;
    cv::ui::ChoiceWindow unbound;
    // This window has a setter but no parameter. A double-click then calls nothing, because only a
    // bound parameter supplies a default.
    unbound.count = 3;
    unbound.setter = [&](int) { ++calls; };
    unbound.mouseDoubleClick(click(unbound, { 1.0f, 1.0f }));
    EXPECT_EQ(calls, 0);
}

TEST_F(UiWidgets, ChoiceFollowsStepsOrGetterAndIsClamped)
{
    cv::ui::ChoiceWindow window;
    int chosen = 7;
    window.count = 4;
    // The getter returns 7, which is outside 0..3. choice() clamps the getter as well as
    // setChoice's argument.
    window.getter = [&] { return chosen; };
    window.setter = [&](int i) { chosen = i; };
    EXPECT_EQ(window.choice(), 3);  // the getter's 7 clamped to count - 1
    window.setChoice(-5);
    EXPECT_EQ(chosen, 0);
    window.setChoice(12);
    EXPECT_EQ(chosen, 3);

    cv::ui::ChoiceWindow two;
    two.count = 0;  // fewer than three choices means two
    two.setter = [&](int i) { chosen = i; };
    two.setChoice(5);
    EXPECT_EQ(chosen, 1);

    auto* in = param("in");  // continuous: never changed by setChoice, always choice 0
    cv::ui::ChoiceWindow gain;
    gain.setParam(in);
    in->setValueNotifyingHost(0.8f);
    EXPECT_EQ(gain.choice(), 0);
    // The parameter is not stepped, so setChoice(3) writes nothing and the 0.8 stays.
    gain.setChoice(3);
    EXPECT_FLOAT_EQ(in->getValue(), 0.8f);
}

TEST_F(UiWidgets, TwoPositionToggleFlipsOnEveryClick)
{
    int choice = 0, calls = 0;
    cv::ui::Toggle toggle(2, true);
    toggle.setBounds(0, 0, 56, 56);
    toggle.count = 2;
    toggle.getter = [&] { return choice; };
    toggle.setter = [&](int i) { choice = i; ++calls; };
    // Top, bottom and middle clicks all flip a two-position toggle. Where the click lands does not
    // matter.
    for (float y : { 5.0f, 5.0f, 50.0f, 50.0f, 28.0f })
    {
        const int before = choice;
        toggle.mouseDown(click(toggle, { 28.0f, y }));
        EXPECT_EQ(choice, 1 - before) << y;
    }
    EXPECT_EQ(calls, 5);

    // With choice 0 at the bottom, choice 0 shows the lever down.
    cv::ui::Toggle bottomFirst(2, false);
    bottomFirst.getter = [&] { return choice; };
    choice = 0;
    EXPECT_EQ(bottomFirst.position(), 1);
}

TEST_F(UiWidgets, ThreePositionToggleStepsTowardTheClickedHalf)
{
    // The INTENSITY toggle: choice 0 at the bottom.
    int choice = 1;
    cv::ui::Toggle toggle(3, false);
    toggle.setBounds(0, 0, 56, 56);
    toggle.count = 3;
    toggle.getter = [&] { return choice; };
    toggle.setter = [&](int i) { choice = i; };
    // Bottom-first with three positions maps position p to choice 2 − p. Choice 1 is therefore the
    // middle, position 1.
    EXPECT_EQ(toggle.position(), 1);

    // On a 56-pixel toggle the halves split at 28: y = 27 is upper and y = 28 lower.
    toggle.mouseDown(click(toggle, { 28.0f, 27.0f }));  // upper half: up one position
    EXPECT_EQ(toggle.position(), 0);
    EXPECT_EQ(choice, 2);
    toggle.mouseDown(click(toggle, { 28.0f, 28.0f }));  // lower half: down one
    toggle.mouseDown(click(toggle, { 28.0f, 50.0f }));
    EXPECT_EQ(toggle.position(), 2);
    toggle.mouseDown(click(toggle, { 28.0f, 50.0f }));  // already at the bottom: stays
    EXPECT_EQ(toggle.position(), 2);
    EXPECT_EQ(choice, 0);
}

TEST_F(UiWidgets, ToggleDragMovesAPositionPast9Pixels)
{
    int choice = 0;  // the top position: choice 0 sits at the top
    cv::ui::Toggle toggle(3, true);
    toggle.setBounds(0, 0, 56, 56);
    toggle.count = 3;
    toggle.getter = [&] { return choice; };
    toggle.setter = [&](int i) { choice = i; };

    const juce::Point<float> down { 28.0f, 10.0f };
    // dragStart records the position at the press. Drag offsets are measured from that position,
    // not from the current one.
    toggle.mouseDown(click(toggle, down));  // at the top already: stays at the top
    EXPECT_EQ(toggle.dragStart, 0);
    toggle.mouseDrag(mouse(toggle, down + juce::Point<float>(0.0f, 9.0f), down));
    EXPECT_EQ(toggle.position(), 0);
    // The 9-pixel drag left the lever in place. 10 pixels moves it one position.
    toggle.mouseDrag(mouse(toggle, down + juce::Point<float>(0.0f, 10.0f), down));
    EXPECT_EQ(toggle.position(), 1);
    toggle.mouseDrag(mouse(toggle, down + juce::Point<float>(0.0f, 40.0f), down));
    EXPECT_EQ(toggle.position(), 2);
    toggle.mouseDrag(mouse(toggle, down + juce::Point<float>(0.0f, -10.0f), down));
    EXPECT_EQ(toggle.position(), 0);  // back past the start, clamped
}

TEST_F(UiWidgets, ToggleShowsItsLeverPosition)
{
    int choice = 0;
    cv::ui::Toggle three(3, true);
    three.setBounds(0, 0, 112, 112);  // one sprite pixel per widget pixel
    three.count = 3;
    three.getter = [&] { return choice; };
    for (choice = 0; choice < 3; ++choice)
        EXPECT_LT(difference(snapshot(three), three.sprites[choice]), 1.0) << choice;

    cv::ui::Toggle two(2, true);
    two.setBounds(0, 0, 112, 112);
    two.count = 2;
    two.getter = [&] { return choice; };
    choice = 1;
    // A two-position toggle at choice 1 shows sprites[2], the bottom sprite, skipping the middle
    // sprite.
    EXPECT_LT(difference(snapshot(two), two.sprites[2]), 1.0);  // never the centred lever
}

TEST_F(UiWidgets, ChoiceWindowMenuTicksTheCurrentChoice)
{
    auto* slope = param("eq_hp_sl");
    cv::ui::ChoiceWindow window;
    window.setParam(slope);
    const auto menu = window.menu();
    juce::PopupMenu::MenuItemIterator it(menu);
    juce::StringArray texts;
    int ticked = 0;
    while (it.next())
    {
        texts.add(it.getItem().text);
        if (it.getItem().isTicked)
            ticked = it.getItem().itemID;
    }
    // The menu lists exactly the parameter's value strings, in order.
    EXPECT_EQ(texts, slope->getAllValueStrings());
    // PopupMenu item IDs start at 1 because 0 is not a usable item ID. Choice c therefore has ID c
    // + 1.
    EXPECT_EQ(ticked, 3);  // choice 2 has id 3

    // Choosing the ticked item again writes nothing to a parameter...
    EditCounter edits(slope);
    // ticked − 1 is the current choice. Setting a parameter to the choice it already holds opens
    // no gesture.
    window.setChoice(ticked - 1);
    EXPECT_EQ(edits.begins, 0);
    EXPECT_EQ(edits.changes, 0);

    // ...but calls a window's setter again.
    int calls = 0, chosen = 1;
    cv::ui::ChoiceWindow style;
    style.items = { "Clean", "Warm", "Punchy", "Deep" };
    style.count = 4;
    style.getter = [&] { return chosen; };
    style.setter = [&](int i) { chosen = i; ++calls; };
    // The getter already reports 1, yet a window without a parameter still calls its setter.
    style.setChoice(1);
    EXPECT_EQ(calls, 1);
}

TEST_F(UiWidgets, ChoiceWindowShowsCaptionAndValue)
{
    cv::ui::ChoiceWindow window;
    window.setParam(param("eq_hp_sl"));
    // The text is the parameter's value string, with "caption: " in front once a caption is set.
    EXPECT_EQ(window.text(), "24 dB/oct");
    window.caption = "Slope";
    EXPECT_EQ(window.text(), "Slope: 24 dB/oct");

    int chosen = 8;
    cv::ui::ChoiceWindow genre;
    genre.items = { "House", "Deep House" };
    genre.count = 9;
    genre.getter = [&] { return chosen; };
    // The getter's 8 is inside count 9 but past the two items, so the text is empty rather than an
    // item.
    EXPECT_EQ(genre.text(), "");  // beyond the items: empty
    chosen = 1;
    EXPECT_EQ(genre.text(), "Deep House");

    // Without a parameter or items a click opens nothing and says nothing.
    int hovers = 0;
    cv::ui::ChoiceWindow empty;
    empty.onHover = [&](cv::ui::ParamWidget&) { ++hovers; };
    // Without a parameter or items the press does nothing, not even call onHover.
    empty.mouseDown(click(empty, { 1.0f, 1.0f }));
    EXPECT_EQ(hovers, 0);
}

TEST_F(UiWidgets, HoverIsCalledOnEntryAndAfterEveryChange)
{
    auto* in = param("in");
    auto knob = smallKnob(in);
    int hovers = 0, leaves = 0;
    knob->onHover = [&](cv::ui::ParamWidget& w) {
        EXPECT_EQ(&w, knob.get());
        ++hovers;
    };
    knob->onLeave = [&] { ++leaves; };
    // Entering calls onHover once. Each later change through the widget calls it again.
    knob->mouseEnter(click(*knob, {}));
    EXPECT_EQ(hovers, 1);
    wheel(*knob, 0.1f);
    EXPECT_EQ(hovers, 2);
    knob->mouseExit(click(*knob, {}));
    EXPECT_EQ(leaves, 1);
}

TEST_F(UiWidgets, KeyDrawsDownElseLitElseUp)
{
    struct Case
    {
        const char* sprite;
        bool pressed, lit;
        const char* expected;
    };
    const Case cases[] = {
        { "bigkey", false, false, "up" },  { "bigkey", false, true, "lit" },   { "bigkey", true, false, "down" },
        { "bigkey", true, true, "down" },  { "trimkey", false, true, "up" },   { "trimkey", true, true, "down" },
    };
    for (const auto& c : cases)
    {
        cv::ui::Key key(c.sprite, "KEY", cv::ui::ink::dark);
        key.pressed = c.pressed;
        key.lit = c.lit;
        // Asset names are the sprite name plus the state, such as "bigkey_lit".
        const juce::String name = juce::String(c.sprite) + "_" + c.expected;
        // Pixel data pointers are compared, not pixels, so the key must hand out the asset image
        // itself for the chosen state. "trimkey" has no lit image (checked below), so lit alone
        // still shows "up".
        EXPECT_EQ(key.image().getPixelData(), cv::ui::asset(name).getPixelData()) << name;
    }
    cv::ui::Key trim("trimkey", "TRIM", cv::ui::ink::print);
    EXPECT_TRUE(trim.litImage.isNull());
    // An empty sprite name loads no images, and the key draws only its caption.
    cv::ui::Key plain("", "X", cv::ui::ink::dark);
    EXPECT_TRUE(plain.upImage.isNull());
}

TEST_F(UiWidgets, KeyCaptionSinksOneUnitWhenPressed)
{
    // No sprite: only the caption is drawn.
    cv::ui::Key key("", "LISTEN", juce::Colours::white);
    key.setBounds(0, 0, 116, 58);
    const auto up = snapshot(key);
    key.pressed = true;
    const auto down = snapshot(key);
    double inked = 0.0;
    for (int y = 0; y + 1 < 58; ++y)
        for (int x = 0; x < 116; ++x)
        {
            // The pressed drawing is the up drawing moved down by exactly one pixel. The last row
            // is skipped because its shifted pixel is outside the image.
            ASSERT_EQ(down.getPixelAt(x, y + 1), up.getPixelAt(x, y)) << x << ", " << y;
            inked += up.getPixelAt(x, y).getAlpha();
        }
    // This makes sure the caption really draws ink, so the shift comparison is not made between
    // two blank images.
    EXPECT_GT(inked, 1000.0);
}

TEST_F(UiWidgets, KeyPressAndReleaseRunTheCallbacks)
{
    cv::ui::Key key("monkey", "MONO", cv::ui::ink::dark);
    key.setBounds(0, 0, 74, 42);
    bool pressedDuringCallback = false;
    int presses = 0, releases = 0, hovers = 0;
    // This records pressed from inside the callback, which checks that the key is already pressed
    // when onPress runs.
    key.onPress = [&](const juce::MouseEvent&) { ++presses; pressedDuringCallback = key.pressed; };
    key.onRelease = [&](const juce::MouseEvent&) { ++releases; };
    key.onHover = [&] { ++hovers; };
    key.mouseEnter(click(key, {}));
    key.mouseDown(click(key, { 10.0f, 10.0f }));
    EXPECT_TRUE(pressedDuringCallback);
    key.mouseUp(click(key, { 10.0f, 10.0f }));
    EXPECT_FALSE(key.pressed);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(hovers, 1);
    key.mouseExit(click(key, {}));  // no leave handler: nothing happens
}

TEST_F(UiWidgets, LampBlendsOnOverOffAndLetsClicksThrough)
{
    cv::ui::Lamp lamp;
    lamp.setBounds(0, 0, 36, 36);
    bool self = true, children = true;
    // Both flags false means neither the lamp nor any child takes clicks, so they reach whatever
    // lies beneath.
    lamp.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);

    auto lens = [&](float level) {
        lamp.level = level;
        // The centre pixel of the 36×36 lamp is sampled. Brightness must rise strictly from level
        // 0 through 0.5 to 1.
        return snapshot(lamp).getPixelAt(18, 18).getBrightness();
    };
    const float off = lens(0.0f), half = lens(0.5f), on = lens(1.0f);
    EXPECT_LT(off, half);
    EXPECT_LT(half, on);
}

} // namespace

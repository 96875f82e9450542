#pragma once
// Reading saved trees (snapshots, presets, host state): outside input, so every
// value is checked before it is used.

#include "listen/Note.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <vector>
#include <cmath>

namespace cv::state
{

// An attribute as a finite number, or the fallback when it is missing or not finite.
inline double number(const juce::ValueTree& tree, const juce::Identifier& name, double fallback)
{
    if (! tree.hasProperty(name))
        return fallback;
    const double v = (double) tree.getProperty(name);
    return std::isfinite(v) ? v : fallback;
}

// Longest text taken from a saved tree (headline, note, label, preset or basis name).
inline constexpr int kMaxTextLength = 10000;
// Most notes taken from a saved tree.
inline constexpr std::size_t kMaxNotes = 100;
// Largest magnitude a saved working amount may have; beyond it reads as 0.
inline constexpr double kMaxAmount = 1.0e6;

// An attribute as text of at most kMaxTextLength characters, or the fallback when it is missing.
inline juce::String text(const juce::ValueTree& tree, const juce::Identifier& name, const juce::String& fallback = {})
{
    if (! tree.hasProperty(name))
        return fallback;
    return tree.getProperty(name).toString().substring(0, kMaxTextLength);
}

// An attribute as an integer limited to lo..hi, or the fallback when it is missing or not finite.
inline int integer(const juce::ValueTree& tree, const juce::Identifier& name, int fallback, int lo, int hi)
{
    const double v = number(tree, name, fallback);
    return (int) std::lround(juce::jlimit((double) lo, (double) hi, v));
}

// An attribute as a switch: true above 0.5, the fallback when missing or not finite.
inline bool flag(const juce::ValueTree& tree, const juce::Identifier& name, bool fallback)
{
    return number(tree, name, fallback ? 1.0 : 0.0) > 0.5;
}

// Nine comma-separated integers read C-style (leading spaces skipped, stop at the
// first non-digit); false unless there are exactly nine pieces.
inline bool orderPieces(const juce::String& text, std::array<int, 9>& out)
{
    juce::StringArray pieces;
    pieces.addTokens(text, ",", "");
    if (pieces.size() != 9)
        return false;
    for (int i = 0; i < 9; ++i)
    {
        const auto piece = pieces[i].trimStart();
        const auto digits = piece.initialSectionContainingOnly("0123456789");
        out[(size_t) i] = digits.isEmpty() ? 0 : (int) juce::jmin<juce::int64>(digits.getLargeIntValue(), 1 << 20);
    }
    return true;
}

// The nine entries joined by ",".
inline juce::String orderString(const std::array<int, 9>& order)
{
    juce::StringArray pieces;
    for (int m : order)
        pieces.add(juce::String(m));
    return pieces.joinIntoString(",");
}

// A working amount as saved: 0 when not finite or beyond kMaxAmount, as it reads back.
inline double savedAmount(float v)
{
    return std::abs(v) <= kMaxAmount ? (double) v : 0.0;
}

// The working amounts as attributes: "amKnown", "amBc", "amMb0".."amMb2", "amClip".
inline void writeAmounts(juce::ValueTree& tree, bool known, float bc, const float (&mb)[3], float clip)
{
    tree.setProperty("amKnown", known, nullptr);
    tree.setProperty("amBc", savedAmount(bc), nullptr);
    for (int k = 0; k < 3; ++k)
        tree.setProperty("amMb" + juce::String(k), savedAmount(mb[k]), nullptr);
    tree.setProperty("amClip", savedAmount(clip), nullptr);
}

// The working amounts read back (false and 0 when missing, not finite or beyond kMaxAmount).
inline void readAmounts(const juce::ValueTree& tree, bool& known, float& bc, float (&mb)[3], float& clip)
{
    const auto amount = [&tree](const juce::Identifier& name) { return (float) savedAmount((float) number(tree, name, 0.0)); };
    known = flag(tree, "amKnown", false);
    bc = amount("amBc");
    for (int k = 0; k < 3; ++k)
        mb[k] = amount("amMb" + juce::String(k));
    clip = amount("amClip");
}

// Genre, style, intensity, recipes and the use of the reference as attributes.
template <typename Settings>
void writeSettings(juce::ValueTree& tree, const Settings& s)
{
    tree.setProperty("genre", s.genre, nullptr);
    tree.setProperty("style", s.style, nullptr);
    tree.setProperty("intensity", s.intensity, nullptr);
    tree.setProperty("recipes", s.recipes, nullptr);
    tree.setProperty("useRef", s.useRef, nullptr);
}

// Appends one "NOTE" child ("mod", "text", and "hand" 1 for a note changed by hand since) per
// note, in order.
inline void appendNotes(juce::ValueTree& tree, const std::vector<Note>& notes)
{
    for (const auto& note : notes)
    {
        juce::ValueTree child("NOTE");
        child.setProperty("mod", note.mod, nullptr);
        child.setProperty("text", note.text, nullptr);
        if (note.changedByHand)
            child.setProperty("hand", 1, nullptr);
        tree.addChild(child, -1, nullptr);
    }
}

// The notes of the first kMaxNotes "NOTE" children, in order; a module index out
// of range reads as the nearer end of -1..8.
inline std::vector<Note> readNotes(const juce::ValueTree& tree)
{
    std::vector<Note> notes;
    for (const auto& child : tree)
        if (child.hasType("NOTE") && notes.size() < kMaxNotes)
            notes.push_back({ integer(child, "mod", -1, -1, 8), text(child, "text"), flag(child, "hand", false) });
    return notes;
}

} // namespace cv::state

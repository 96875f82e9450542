#pragma once
#include <juce_core/juce_core.h>

#include <vector>

namespace cv
{

// One line of what LISTEN found: the module it is about (-1 for general) and its text.
struct Note
{
    int mod = -1;
    juce::String text;
    // The user changed the module's own settings after the note was written: it tells what LISTEN
    // chose, no longer what is in force. Kept until the next plan or fit replaces the notes.
    bool changedByHand = false;
};

// Marks every note on a module as changed by hand; true when one of them was not marked yet.
inline bool markChangedByHand(std::vector<Note>& notes, int module)
{
    bool marked = false;
    for (auto& note : notes)
        if (note.mod == module && ! note.changedByHand)
            marked = note.changedByHand = true;
    return marked;
}

} // namespace cv

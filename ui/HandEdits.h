#pragma once
// The user's own changes to a module after its notes were written (by a plan or a fit, a recalled
// snapshot or preset, or a restored project), found from one refresh tick to the next and kept as a
// mark on the module's notes (cv::Note::changedByHand), which the host state, snapshots and presets
// save with them. Message thread only.

#include "params/AllP.h"

class CorvaneProcessor;

namespace cv::ui
{

class HandEdits
{
public:
    // One refresh tick, with every parameter as it reads now. A module whose own settings (its switch
    // included) moved since the last tick while the notes stayed was changed by hand: a plan, a recall
    // and a restore replace the notes whenever they move settings, and count notesVersion up with
    // them. Marks that module's notes in the processor; true when it marked one.
    bool follow(CorvaneProcessor& processor, const AllP& now);

private:
    AllP last;
    int lastVersion = 0;
    bool primed = false; // last holds a tick's parameters
};

} // namespace cv::ui

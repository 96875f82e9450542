// The screen's draggable nodes and its pointer handling. Every edit is a host edit: opened on
// mouse-down, one value per drag step, closed on mouse-up. The screen remembers which
// parameters it opened, so a drag cut short (a second button, a page change, the editor
// closing) still closes each of them exactly once.

#include "ui/Screen.h"

#include "plugin/PluginProcessor.h"
#include "ui/Widgets.h"

#include <cmath>

namespace cv::ui
{

namespace
{

constexpr float kPickRadius = 10.0f;
constexpr float kDynEqMaxRange = 12.0f;

// The parameters behind a node: horizontal (always) and vertical (or null).
struct NodeParams
{
    const char* horizontal = nullptr;
    const char* vertical = nullptr;
};

NodeParams nodeParams(int page, int id)
{
    static constexpr const char* fid[7] = { "eq_hp_f", "eq_ls_f", "eq_b1_f", "eq_b2_f", "eq_b3_f", "eq_hs_f", "eq_lp_f" };
    static constexpr const char* gid[7] = { nullptr, "eq_ls_g", "eq_b1_g", "eq_b2_g", "eq_b3_g", "eq_hs_g", nullptr };
    static constexpr const char* deF[4] = { "de_1_f", "de_2_f", "de_3_f", "de_4_f" };
    static constexpr const char* deRange[4] = { "de_1_rng", "de_2_rng", "de_3_rng", "de_4_rng" };

    if (page == Page::Eq && id >= 0 && id < 7)
        return { fid[id], gid[id] };
    if (page == Page::DynEq && id >= 0 && id < 4)
        return { deF[id], deRange[id] };
    if (page == Page::Resonance && (id == 20 || id == 21))
        return { id == 20 ? "rs_lo" : "rs_hi", nullptr };
    if (page == Page::Multiband && (id == 10 || id == 11))
        return { id == 10 ? "mb_x1" : "mb_x2", nullptr };
    return {};
}

// Gain of EQ node id 1 to 5 (low shelf, bells, high shelf) and its channel.
float eqNodeGain(const cv::EqP& eq, int id)
{
    return id == 1 ? eq.ls_g : id == 5 ? eq.hs_g : eq.b_g[id - 2];
}

int eqNodeChannel(const cv::EqP& eq, int id)
{
    return id == 1 ? eq.ls_ms : id == 5 ? eq.hs_ms : eq.b_ms[id - 2];
}

float eqNodeFreq(const cv::EqP& eq, int id)
{
    switch (id)
    {
        case 0: return eq.hp_f;
        case 1: return eq.ls_f;
        case 5: return eq.hs_f;
        case 6: return eq.lp_f;
        default: return eq.b_f[id - 2];
    }
}

constexpr int kSideChannel = 2;

} // namespace

// ---- nodes -------------------------------------------------------------------------------

void Screen::collectNodes()
{
    // A page change ends a drag: its host edits close, the node is let go.
    if (! openEdits.empty() && page != editPage)
    {
        endEdits();
        dragged = -1;
    }

    nodes.clear();
    const float centre = plot.getCentreY();
    const float edgeY = plot.getBottom() - 10.0f;
    switch (page)
    {
        case Page::Eq:
            for (int id = 0; id < 7; ++id)
            {
                const bool cut = id == 0 || id == 6;
                const bool active = id == 0 ? params.eq.hp_on
                                    : id == 6 ? params.eq.lp_on
                                              : std::abs(eqNodeGain(params.eq, id)) > 0.05f;
                const bool sideBand = ! cut && eqNodeChannel(params.eq, id) == kSideChannel;
                const float y = cut ? centre : gainY(eqNodeGain(params.eq, id), kModuleRange);
                nodes.push_back({ { freqX(eqNodeFreq(params.eq, id)), y }, id, kEqNodeNames[id],
                                  ! active ? ink::lcdDim : sideBand ? ink::side : ink::curve });
            }
            break;
        case Page::DynEq:
            for (int b = 0; b < 4; ++b)
            {
                const auto& d = params.de.band[b];
                nodes.push_back({ { freqX(d.f), gainY(d.rng, kModuleRange) }, b, juce::String(b + 1),
                                  ! d.on ? ink::lcdDim : d.ms == kSideChannel ? ink::side : ink::curve });
            }
            break;
        case Page::Resonance:
            nodes.push_back({ { freqX(params.rs.lo), edgeY }, 20, "LO", ink::cut });
            nodes.push_back({ { freqX(params.rs.hi), edgeY }, 21, "HI", ink::cut });
            break;
        case Page::Multiband:
            nodes.push_back({ { freqX(params.mb.x1), edgeY }, 10, "X1", ink::curve });
            nodes.push_back({ { freqX(params.mb.x2), edgeY }, 11, "X2", ink::curve });
            break;
        default: break;
    }
}

int Screen::pickNode(juce::Point<float> p) const
{
    for (int i = (int) nodes.size() - 1; i >= 0; --i)
        if (nodes[(size_t) i].pos.getDistanceFrom(p) < kPickRadius)
            return i;
    return -1;
}

// ---- host edits ----------------------------------------------------------------------------

juce::RangedAudioParameter* Screen::findParam(const char* id) const
{
    return id == nullptr ? nullptr : processor.apvts.getParameter(id);
}

void Screen::beginEdit(const char* id)
{
    auto* p = findParam(id);
    if (p == nullptr || std::find(openEdits.begin(), openEdits.end(), p) != openEdits.end())
        return;
    p->beginChangeGesture();
    openEdits.push_back(p);
    editPage = page;
}

void Screen::setParam(const char* id, float value)
{
    if (auto* p = findParam(id))
        p->setValueNotifyingHost(p->convertTo0to1(value));
}

void Screen::endEdits()
{
    // Taken out first, so a host that calls back into the screen cannot end one twice.
    auto open = std::move(openEdits);
    openEdits.clear();
    for (auto* p : open)
        p->endChangeGesture();
}

// ---- pointer -------------------------------------------------------------------------------

void Screen::mouseMove(const juce::MouseEvent& e)
{
    if (page != Page::Presets)
    {
        hoverHelp(e.position);
        return;
    }
    // When a window in front of the screen comes or goes (a menu, the save dialog), the framework
    // repeats the last pointer position it saw, which the pointer may have long left: on the
    // display a move counts where the pointer really is, and away from the screen it only takes
    // the highlight off (the help window keeps what a save or a failure said).
    const auto at = isShowing() ? pointerOnScreen() : std::optional<juce::Point<float>>(e.position);
    if (at)
        presetsMouseMove(*at);
    else
        setHover(-1);
}

void Screen::hoverHelp(juce::Point<float> p)
{
    const int picked = pickNode(p);
    setMouseCursor(picked >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);

    for (const auto& r : noteRects)
        if (r.contains(p))
        {
            setMouseCursor(juce::MouseCursor::PointingHandCursor);
            if (onHelp)
                onHelp("REPORT", "Click to open this module.");
            return;
        }

    if (! onHelp)
        return;
    if (picked < 0)
    {
        onHelp("SCREEN", onOverview() ? "The live balance against the target, the meters, and what LISTEN found. "
                                        "Click a chain line to open its module."
                                      : "What this module is doing now, and why LISTEN set it this way.");
        return;
    }
    const juce::String text = page == Page::Eq
                                  ? "Drag across for frequency, up and down for gain. Double-click to zero the gain."
                              : page == Page::DynEq ? "Drag across for frequency, up and down for the most it may cut or boost."
                                                    : "Drag across to move this edge.";
    onHelp("NODE " + nodes[(size_t) picked].label, text);
}

void Screen::presetsMouseMove(juce::Point<float> p)
{
    const int found = hitAt(p);
    setHover(found);
    setMouseCursor(found >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // A move where the last one was is the framework's repeat, not the user pointing anew: it
    // leaves the help window to what an action just reported there ("saved", a failure).
    if (! onHelp || p == helpGivenAt)
        return;
    helpGivenAt = p;
    const auto help = itemHelp(found >= 0 ? &hits[(size_t) found] : nullptr);
    onHelp(help.first, help.second);
}

int Screen::hitAt(juce::Point<float> p) const
{
    int found = -1;
    for (int i = 0; i < (int) hits.size(); ++i)
        if (hits[(size_t) i].area.contains(p))
            found = i;
    return found;
}

void Screen::setHover(int item)
{
    if (item == hoverHit)
        return;
    hoverHit = item;
    repaint();
}

std::optional<juce::Point<float>> Screen::pointerOnScreen() const
{
    const auto& desktop = juce::Desktop::getInstance();
    const auto at = desktop.getMainMouseSource().getScreenPosition();
    if (! isShowing() || desktop.findComponentAt(at.roundToInt()) != this)
        return std::nullopt;
    return getLocalPoint(nullptr, at);
}

void Screen::hoverAtPointer()
{
    const auto at = pointerOnScreen();
    setHover(at ? hitAt(*at) : -1);
}

void Screen::mouseExit(const juce::MouseEvent&)
{
    setHover(-1);
    if (onIdle)
        onIdle();
}

void Screen::mouseDown(const juce::MouseEvent& e)
{
    // A second button or a press after a drag that never saw its mouse-up: close what is open.
    endEdits();

    if (page == Page::Presets)
    {
        presetsMouseDown(e);
        return;
    }

    for (size_t i = 0; i < noteRects.size(); ++i)
        if (noteRects[i].contains(e.position))
        {
            if (onOpenModule)
                onOpenModule(noteMods[i]);
            return;
        }

    dragged = pickNode(e.position);
    if (dragged < 0)
        return;
    const int id = nodes[(size_t) dragged].id;
    if ((page == Page::Eq || page == Page::DynEq) && onSelectBand)
        onSelectBand(id);
    // The callback may have changed the page or the nodes.
    if (dragged < 0 || dragged >= (int) nodes.size() || nodes[(size_t) dragged].id != id)
    {
        dragged = -1;
        return;
    }
    const auto ids = nodeParams(page, id);
    beginEdit(ids.horizontal);
    beginEdit(ids.vertical);
}

void Screen::presetsMouseDown(const juce::MouseEvent& e)
{
    for (const auto& hit : hits)
        if (hit.area.contains(e.position))
        {
            const Hit item = hit; // the action may rebuild hits
            clickItem(item, e.mods.isPopupMenu() || e.mods.isCtrlDown());
            presetsScannedAt = 0;
            repaint();
            return;
        }
}

void Screen::mouseDrag(const juce::MouseEvent& e)
{
    if (dragged < 0 || dragged >= (int) nodes.size())
        return;
    dragNode(e.position);
}

void Screen::dragNode(juce::Point<float> p)
{
    const Node node = nodes[(size_t) dragged];
    const auto ids = nodeParams(page, node.id);
    const float f = freqAtX(p.x);
    const float g = gainAtY(p.y);

    setParam(ids.horizontal, f);
    if (page == Page::Eq)
    {
        if (ids.vertical != nullptr)
            setParam(ids.vertical, std::round(10.0f * g) / 10.0f);
        if (onHelp)
            onHelp("BAND " + node.label, formatHz(f) + (ids.vertical != nullptr ? "   " + dbText(g) : juce::String()));
    }
    else if (page == Page::DynEq)
    {
        setParam(ids.vertical, std::round(2.0f * std::min(g, kDynEqMaxRange)) / 2.0f);
        if (onHelp)
            onHelp("BAND " + juce::String(node.id + 1), formatHz(f) + "   range " + dbText(g));
    }

    processor.readParams(params);
    collectNodes();
    repaint();
}

void Screen::mouseUp(const juce::MouseEvent&)
{
    endEdits();
    dragged = -1;
}

void Screen::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (page != Page::Eq)
        return;
    bool changed = false;
    for (const auto& node : nodes)
    {
        if (node.id < 1 || node.id > 5 || node.pos.getDistanceFrom(e.position) >= kPickRadius)
            continue;
        const char* id = nodeParams(page, node.id).vertical;
        auto* p = findParam(id);
        if (p == nullptr)
            continue;
        // The double-click's own mouse-down has already opened this gain's edit: set it there.
        if (std::find(openEdits.begin(), openEdits.end(), p) != openEdits.end())
        {
            setParam(id, 0.0f);
        }
        else
        {
            p->beginChangeGesture();
            setParam(id, 0.0f);
            p->endChangeGesture();
        }
        changed = true;
    }
    if (! changed)
        return;
    processor.readParams(params);
    collectNodes();
    repaint();
}

void Screen::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (page != Page::Presets)
        return;
    presetScroll += wheel.deltaY < 0.0f ? 1 : -1;
    presetScroll = juce::jlimit(0, std::max(presetNames.size() - 6, 0), presetScroll);
    repaint();
}

} // namespace cv::ui

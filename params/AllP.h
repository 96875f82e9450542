/*
 * Holds a whole parameter set as plain members grouped by module, each starting at its catalogue
 * default except the dynamic EQ frequencies. visitParams hands every member, with its ID, to one
 * callback in a fixed order that equals the row order of kSpecs. Callers that pair the k-th member
 * with kSpecs[k] by counting depend on that order staying in step. hashParams runs the same walk
 * to fold a set into one number, so two sets compare by fingerprint without naming any member.
 */
#pragma once
// params/: the bottom layer, the plain parameter set and its catalogue; it depends on nothing else in the project.
// The whole parameter set as plain values, one member per catalogue row.
// Plain data: copied byte for byte between threads, modules and the solver.

#include <cstdint>
#include <cstring>

namespace cv
{

// EQ settings. The int members are choice indices: hp_sl 2 selects "24 dB/oct", and an _ms value
// of 1 selects Mid. The three bell arrays are indexed by band 0..2 for rows eq_b1 to eq_b3.
struct EqP
{
    bool hp_on = false;
    float hp_f = 22.0f;
    int hp_sl = 2;
    float ls_g = 0.0f, ls_f = 100.0f, ls_q = 0.6f;
    int ls_ms = 0;
    float b_g[3] { 0.0f, 0.0f, 0.0f };
    float b_f[3] { 250.0f, 1000.0f, 3500.0f };
    float b_q[3] { 0.8f, 0.8f, 0.8f };
    int b_ms[3] { 0, 0, 0 };
    float hs_g = 0.0f, hs_f = 9000.0f, hs_q = 0.6f;
    int hs_ms = 0;
    bool lp_on = false;
    float lp_f = 18000.0f;
    int lp_sl = 1;
};

// One dynamic EQ band. type is an index into Bell, Low shelf and High shelf, and ms is an index
// into Stereo, Mid and Side.
struct DeBand
{
    bool on = false;
    int type = 0;
    float f = 1000.0f;   // a fresh set starts every band at 1 kHz (the host defaults differ)
    float q = 1.5f, thr = -30.0f, rng = -3.0f, att = 10.0f, rel = 120.0f;
    int ms = 0;
};

// band[b] holds the rows whose IDs start with de_ followed by band number b + 1.
struct DeP
{
    DeBand band[4];
};

struct RsP
{
    float depth = 4.0f, sharp = 50.0f, sel = 50.0f, speed = 50.0f, lo = 200.0f, hi = 12000.0f;
    int ms = 0;
};

struct BcP
{
    float thr = -18.0f, rat = 2.0f, att = 10.0f, rel = 300.0f;
    int relmode = 1;
    int knee = 1;
    float sc = 90.0f, rng = 12.0f, mk = 0.0f, mix = 100.0f;
};

struct MbBand
{
    float thr = -20.0f, rat = 2.0f, att = 10.0f, rel = 150.0f, g = 0.0f;
};

// The crossovers x1 and x2 split three bands. Each band's braced initialiser lists thr, rat, att,
// rel and g in member order, and replaces the per-member defaults.
struct MbP
{
    float x1 = 120.0f, x2 = 5000.0f;
    MbBand lo { -20.0f, 2.0f, 25.0f, 200.0f, 0.0f };
    MbBand mi { -20.0f, 2.0f, 10.0f, 150.0f, 0.0f };
    MbBand hi { -20.0f, 2.0f, 2.0f, 80.0f, 0.0f };
};

struct TrP
{
    float x = 150.0f, la = 0.0f, ls = 0.0f, ha = 0.0f, hs = 0.0f;
};

struct SaP
{
    int type = 0;
    float drive = 6.0f, tone = 0.0f, x = 20.0f, mix = 100.0f, trim = 0.0f;
};

struct StP
{
    float mono = 120.0f, x1 = 250.0f, x2 = 3000.0f, wl = 100.0f, wm = 100.0f, wh = 100.0f, bal = 0.0f;
};

struct ClP
{
    float ceil = -1.0f, soft = 50.0f, drive = 0.0f;
};

// on[m] is the switch of module m in ModuleIndex order, from eq_on to cl_on. mode is a Mode index,
// with 0 for hand-off.
struct AllP
{
    float in = 0.0f;
    float out = 0.0f;
    int mode = 0;
    bool on[9] {};
    EqP eq;
    DeP de;
    RsP rs;
    BcP bc;
    MbP mb;
    TrP tr;
    SaP sa;
    StP st;
    ClP cl;
};

// Calls f(id, member) for all 129 members in catalogue row order; member is a
// float&, int& or bool& (const when p is const).
template <typename P, typename F>
void visitParams(P& p, F&& f)
{
    // The static name tables let the per-band loops below index IDs instead of building strings.
    // Each table is laid out band by band, in the same field order as the calls that read it.
    static const char* const onIds[9] = { "eq_on", "de_on", "rs_on", "bc_on", "mb_on",
                                          "tr_on", "sa_on", "st_on", "cl_on" };
    static const char* const bg[3] = { "eq_b1_g", "eq_b2_g", "eq_b3_g" };
    static const char* const bf[3] = { "eq_b1_f", "eq_b2_f", "eq_b3_f" };
    static const char* const bq[3] = { "eq_b1_q", "eq_b2_q", "eq_b3_q" };
    static const char* const bm[3] = { "eq_b1_ms", "eq_b2_ms", "eq_b3_ms" };
    static const char* const mb[15] = { "mb_lo_thr", "mb_lo_rat", "mb_lo_att", "mb_lo_rel", "mb_lo_g",
                                        "mb_mi_thr", "mb_mi_rat", "mb_mi_att", "mb_mi_rel", "mb_mi_g",
                                        "mb_hi_thr", "mb_hi_rat", "mb_hi_att", "mb_hi_rel", "mb_hi_g" };
    static const char* const de[36] = {
        "de_1_on", "de_1_type", "de_1_f", "de_1_q", "de_1_thr", "de_1_rng", "de_1_att", "de_1_rel", "de_1_ms",
        "de_2_on", "de_2_type", "de_2_f", "de_2_q", "de_2_thr", "de_2_rng", "de_2_att", "de_2_rel", "de_2_ms",
        "de_3_on", "de_3_type", "de_3_f", "de_3_q", "de_3_thr", "de_3_rng", "de_3_att", "de_3_rel", "de_3_ms",
        "de_4_on", "de_4_type", "de_4_f", "de_4_q", "de_4_thr", "de_4_rng", "de_4_att", "de_4_rel", "de_4_ms"
    };

    f("in", p.in);
    f("out", p.out);
    f("mode", p.mode);
    for (int i = 0; i < 9; ++i)
        f(onIds[i], p.on[i]);

    auto& e = p.eq;
    f("eq_hp_on", e.hp_on);
    f("eq_hp_f", e.hp_f);
    f("eq_hp_sl", e.hp_sl);
    f("eq_ls_g", e.ls_g);
    f("eq_ls_f", e.ls_f);
    f("eq_ls_q", e.ls_q);
    f("eq_ls_ms", e.ls_ms);
    for (int b = 0; b < 3; ++b)
    {
        f(bg[b], e.b_g[b]);
        f(bf[b], e.b_f[b]);
        f(bq[b], e.b_q[b]);
        f(bm[b], e.b_ms[b]);
    }
    f("eq_hs_g", e.hs_g);
    f("eq_hs_f", e.hs_f);
    f("eq_hs_q", e.hs_q);
    f("eq_hs_ms", e.hs_ms);
    f("eq_lp_on", e.lp_on);
    f("eq_lp_f", e.lp_f);
    f("eq_lp_sl", e.lp_sl);

    for (int b = 0; b < 4; ++b)
    {
        auto& d = p.de.band[b];
        // Each band has nine IDs, so band index 2 starts at de[18], "de_3_on".
        const char* const* ids = de + b * 9;
        f(ids[0], d.on);
        f(ids[1], d.type);
        f(ids[2], d.f);
        f(ids[3], d.q);
        f(ids[4], d.thr);
        f(ids[5], d.rng);
        f(ids[6], d.att);
        f(ids[7], d.rel);
        f(ids[8], d.ms);
    }

    auto& r = p.rs;
    f("rs_depth", r.depth);
    f("rs_sharp", r.sharp);
    f("rs_sel", r.sel);
    f("rs_speed", r.speed);
    f("rs_lo", r.lo);
    f("rs_hi", r.hi);
    f("rs_ms", r.ms);

    auto& c = p.bc;
    f("bc_thr", c.thr);
    f("bc_rat", c.rat);
    f("bc_att", c.att);
    f("bc_rel", c.rel);
    f("bc_relmode", c.relmode);
    f("bc_knee", c.knee);
    f("bc_sc", c.sc);
    f("bc_rng", c.rng);
    f("bc_mk", c.mk);
    f("bc_mix", c.mix);

    f("mb_x1", p.mb.x1);
    f("mb_x2", p.mb.x2);
    // decltype keeps the pointers const when p is const, so the same loop compiles for const and
    // non-const sets.
    decltype(&p.mb.lo) bands[3] = { &p.mb.lo, &p.mb.mi, &p.mb.hi };
    for (int b = 0; b < 3; ++b)
    {
        auto& m = *bands[b];
        // Each band has five IDs, so mi (b = 1) starts at mb[5], "mb_mi_thr".
        const char* const* ids = mb + b * 5;
        f(ids[0], m.thr);
        f(ids[1], m.rat);
        f(ids[2], m.att);
        f(ids[3], m.rel);
        f(ids[4], m.g);
    }

    f("tr_x", p.tr.x);
    f("tr_la", p.tr.la);
    f("tr_ls", p.tr.ls);
    f("tr_ha", p.tr.ha);
    f("tr_hs", p.tr.hs);

    f("sa_type", p.sa.type);
    f("sa_drive", p.sa.drive);
    f("sa_tone", p.sa.tone);
    f("sa_x", p.sa.x);
    f("sa_mix", p.sa.mix);
    f("sa_trim", p.sa.trim);

    f("st_mono", p.st.mono);
    f("st_x1", p.st.x1);
    f("st_x2", p.st.x2);
    f("st_wl", p.st.wl);
    f("st_wm", p.st.wm);
    f("st_wh", p.st.wh);
    f("st_bal", p.st.bal);

    f("cl_ceil", p.cl.ceil);
    f("cl_soft", p.cl.soft);
    f("cl_drive", p.cl.drive);
}

// Equality fingerprint of a whole parameter set: 64-bit FNV-1a over the
// single-precision bit pattern of every member in row order (choices as their
// index in float, switches as 1 or 0). Never shown, never stored.
inline std::uint64_t hashParams(const AllP& p)
{
    // Each member's whole 32-bit pattern is xored in, then multiplied, with unsigned wraparound
    // giving the product modulo 2^64. Equal members always give equal fingerprints. However, 0.0f
    // and -0.0f are equal as numbers but differ in bits, so they give different fingerprints.
    std::uint64_t h = 0x14650fb0739d0383ull;
    visitParams(p, [&h](const char*, const auto& member) {
        const float f = (float) member;
        std::uint32_t bits;
        // memcpy reads the float's bits without breaking the type aliasing rules.
        std::memcpy(&bits, &f, sizeof bits);
        h = (h ^ (std::uint64_t) bits) * 0x100000001b3ull;
    });
    return h;
}

} // namespace cv

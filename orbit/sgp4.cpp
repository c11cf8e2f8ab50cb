// SGP4 and its deep-space part, after the equations of "Revisiting
// Spacetrack Report #3" (2006). The names of the quantities are those of the
// report, so that each line can be read against its equations; the order
// of the operations is the report's, which the verification set's figures
// come from.
#include "orbit/sgp4.h"

#include <cmath>
#include <numbers>

#include "environment/earth_rotation.h"

namespace vesperlanthorn::orbit {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double twopi = 2.0 * std::numbers::pi;
constexpr double deg2rad = pi / 180.0;
// The exponent of Kepler's third law as used below: a = (xke / n)^(2/3), with a in Earth radii and
// n in rad/min.
constexpr double x2o3 = 2.0 / 3.0;
constexpr double re = wgs72::radius;
constexpr double j2 = wgs72::j2;
constexpr double j3 = wgs72::j3;
constexpr double j4 = wgs72::j4;
constexpr double j3oj2 = j3 / j2;
// 1/min in Earth radii: sqrt(mu / re^3) * 60
const double xke = 60.0 / std::sqrt(re * re * re / wgs72::mu);
// Turns the propagation's velocity unit, xke Earth radii a minute, into km/s: about 6378.135 *
// 0.0743669 / 60 = 7.905. It must stay below xke, as the variables of a file are initialised in
// the order they are written.
const double vkmpersec = re * xke / 60.0;

// The lunar-solar terms that depend on the elements at epoch (the report's
// DSCOM), kept for the secular rates and the periodics.
struct LunarSolar {
    double snodm, cnodm, sinim, cosim, sinomm, cosomm, day, em, emsq, gam, rtemsq;
    // The s and z values are those of the body dscom is working on, so after it returns they are
    // the Moon's. The ss and sz values are the copy taken of the Sun's before the second pass
    // overwrote them.
    double s1, s2, s3, s4, s5, s6, s7, ss1, ss2, ss3, ss4, ss5, ss6, ss7;
    double sz1, sz2, sz3, sz11, sz12, sz13, sz21, sz22, sz23, sz31, sz32, sz33;
    double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
    double nm;
};

// Works out the Sun's and the Moon's pull on the orbit at the epoch by running the same geometry
// twice. It fills d for dsinit and the periodic coefficients and phases in s for dpper. The epoch
// is in days since 1949 December 31. The eccentricity must be below 1 and np above 0, since both
// sqrt(1 - e^2) and np are divided by.
void dscom(double epoch, double ep, double argpp, double tc, double inclp, double nodep, double np,
           LunarSolar& d, Sgp4Satellite& s) {
    constexpr double zes = 0.01675, zel = 0.05490;
    constexpr double c1ss = 2.9864797e-6, c1l = 4.7968065e-7;
    constexpr double zsinis = 0.39785416, zcosis = 0.91744867;
    constexpr double zcosgs = 0.1945905, zsings = -0.98088458;

    d.nm = np;
    d.em = ep;
    d.snodm = std::sin(nodep);
    d.cnodm = std::cos(nodep);
    d.sinomm = std::sin(argpp);
    d.cosomm = std::cos(argpp);
    d.sinim = std::sin(inclp);
    d.cosim = std::cos(inclp);
    d.emsq = d.em * d.em;
    const double betasq = 1.0 - d.emsq;
    d.rtemsq = std::sqrt(betasq);

    // the Moon's node and the Sun's and Moon's mean longitudes, days from 1900
    d.day = epoch + 18261.5 + tc / 1440.0;
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * d.day, twopi);
    const double stem = std::sin(xnodce);
    const double ctem = std::cos(xnodce);
    // The cosine of the Moon's inclination to the equator, which swings with its node. It stays
    // between 0.878 and 0.949, so the sine below is at least 0.31 and the divisions by it are well
    // defined.
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    // The positive root is the right one: the sine above stays under 0.29 in size, so the angle is
    // far from 90 degrees.
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    d.gam = 5.8351514 + 0.0019443680 * d.day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    // zx changes meaning here, from a sine-like component to the angle itself. atan2 takes both
    // components so that the quadrant survives.
    zx = std::atan2(zx, zy);
    zx = d.gam + zx - xnodce;
    const double zcosgl = std::cos(zx);
    const double zsingl = std::sin(zx);

    // first the Sun, then the Moon
    double zcosg = zcosgs, zsing = zsings, zcosi = zcosis, zsini = zsinis;
    // zcosh and zsinh are the cosine and sine of the satellite's node measured from the body's
    // node. The Sun's is the equinox, so the satellite's own node serves unchanged on the first
    // pass.
    double zcosh = d.cnodm, zsinh = d.snodm, cc = c1ss;
    const double xnoi = 1.0 / d.nm;
    for (int body = 0; body < 2; ++body) {
        const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
        const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
        const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
        const double a8 = zsing * zsini;
        const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
        const double a10 = zcosg * zsini;
        const double a2 = d.cosim * a7 + d.sinim * a8;
        const double a4 = d.cosim * a9 + d.sinim * a10;
        const double a5 = -d.sinim * a7 + d.cosim * a8;
        const double a6 = -d.sinim * a9 + d.cosim * a10;

        // The a terms are relative to the satellite's node and orbit plane; the x terms turn them
        // by the argument of perigee, so that they refer to the perigee direction.
        const double x1 = a1 * d.cosomm + a2 * d.sinomm;
        const double x2 = a3 * d.cosomm + a4 * d.sinomm;
        const double x3 = -a1 * d.sinomm + a2 * d.cosomm;
        const double x4 = -a3 * d.sinomm + a4 * d.cosomm;
        const double x5 = a5 * d.sinomm;
        const double x6 = a6 * d.sinomm;
        const double x7 = a5 * d.cosomm;
        const double x8 = a6 * d.cosomm;

        d.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
        d.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
        d.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
        d.z1 = 3.0 * (a1 * a1 + a2 * a2) + d.z31 * d.emsq;
        d.z2 = 6.0 * (a1 * a3 + a2 * a4) + d.z32 * d.emsq;
        d.z3 = 3.0 * (a3 * a3 + a4 * a4) + d.z33 * d.emsq;
        d.z11 = -6.0 * a1 * a5 + d.emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
        d.z12 = -6.0 * (a1 * a6 + a3 * a5) + d.emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
        d.z13 = -6.0 * a3 * a6 + d.emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
        d.z21 = 6.0 * a2 * a5 + d.emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
        d.z22 = 6.0 * (a4 * a5 + a2 * a6) + d.emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
        d.z23 = 6.0 * a4 * a6 + d.emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
        // The second step for z1 to z3: it doubles the values set above and adds a share of z31 to
        // z33, so it has to follow both. Run twice, it would double them again.
        d.z1 = d.z1 + d.z1 + betasq * d.z31;
        d.z2 = d.z2 + d.z2 + betasq * d.z32;
        d.z3 = d.z3 + d.z3 + betasq * d.z33;
        // The strength of the pull: the body's constant over the mean motion, so slower and higher
        // orbits feel more. s2, s4 and s1 are built from it in this order. s1 carries the
        // eccentricity as a factor, so a circular orbit gets no periodic change of eccentricity
        // from it.
        d.s3 = cc * xnoi;
        d.s2 = -0.5 * d.s3 / d.rtemsq;
        d.s4 = d.s3 * d.rtemsq;
        d.s1 = -15.0 * d.em * d.s4;
        d.s5 = x1 * x3 + x2 * x4;
        d.s6 = x2 * x3 + x1 * x4;
        d.s7 = x2 * x4 - x1 * x3;

        // End of the Sun's pass: save its results, then load the Moon's angles and constant for
        // the second one. The new zcosh and zsinh are cos and sin of the satellite's node minus
        // the Moon's, by the angle difference formulas.
        if (body == 0) {
            d.ss1 = d.s1; d.ss2 = d.s2; d.ss3 = d.s3; d.ss4 = d.s4;
            d.ss5 = d.s5; d.ss6 = d.s6; d.ss7 = d.s7;
            d.sz1 = d.z1; d.sz2 = d.z2; d.sz3 = d.z3;
            d.sz11 = d.z11; d.sz12 = d.z12; d.sz13 = d.z13;
            d.sz21 = d.z21; d.sz22 = d.z22; d.sz23 = d.z23;
            d.sz31 = d.z31; d.sz32 = d.z32; d.sz33 = d.z33;
            zcosg = zcosgl;
            zsing = zsingl;
            zcosi = zcosil;
            zsini = zsinil;
            zcosh = zcoshl * d.cnodm + zsinhl * d.snodm;
            zsinh = d.snodm * zcoshl - d.cnodm * zsinhl;
            cc = c1l;
        }
    }

    // The mean anomalies of the Moon and the Sun at the epoch. dpper carries them forward from
    // here at their constant rates.
    s.zmol = std::fmod(4.7199672 + 0.22997150 * d.day - d.gam, twopi);
    s.zmos = std::fmod(6.2565837 + 0.017201977 * d.day, twopi);

    // the Sun's periodic coefficients
    s.se2 = 2.0 * d.ss1 * d.ss6;
    s.se3 = 2.0 * d.ss1 * d.ss7;
    s.si2 = 2.0 * d.ss2 * d.sz12;
    s.si3 = 2.0 * d.ss2 * (d.sz13 - d.sz11);
    s.sl2 = -2.0 * d.ss3 * d.sz2;
    s.sl3 = -2.0 * d.ss3 * (d.sz3 - d.sz1);
    s.sl4 = -2.0 * d.ss3 * (-21.0 - 9.0 * d.emsq) * zes;
    s.sgh2 = 2.0 * d.ss4 * d.sz32;
    s.sgh3 = 2.0 * d.ss4 * (d.sz33 - d.sz31);
    s.sgh4 = -18.0 * d.ss4 * zes;
    s.sh2 = -2.0 * d.ss2 * d.sz22;
    s.sh3 = -2.0 * d.ss2 * (d.sz23 - d.sz21);
    // the Moon's
    s.ee2 = 2.0 * d.s1 * d.s6;
    s.e3 = 2.0 * d.s1 * d.s7;
    s.xi2 = 2.0 * d.s2 * d.z12;
    s.xi3 = 2.0 * d.s2 * (d.z13 - d.z11);
    s.xl2 = -2.0 * d.s3 * d.z2;
    s.xl3 = -2.0 * d.s3 * (d.z3 - d.z1);
    s.xl4 = -2.0 * d.s3 * (-21.0 - 9.0 * d.emsq) * zel;
    s.xgh2 = 2.0 * d.s4 * d.z32;
    s.xgh3 = 2.0 * d.s4 * (d.z33 - d.z31);
    s.xgh4 = -18.0 * d.s4 * zel;
    s.xh2 = -2.0 * d.s2 * d.z22;
    s.xh3 = -2.0 * d.s2 * (d.z23 - d.z21);
}

// The lunar-solar periodics at `t` minutes (the report's DPPER, after the
// epoch: the values at the epoch are not subtracted, as in the report).
void dpper(const Sgp4Satellite& s, double t, double& ep, double& inclp, double& nodep, double& argpp,
           double& mp) {
    // zns and znl are the mean motions of the Sun and the Moon in rad/min, zes and zel their
    // eccentricities. They have to agree with the daily rates in dscom: 1.19459e-5 * 1440 =
    // 0.017202, the Sun's rate there.
    constexpr double zns = 1.19459e-5, zes = 0.01675, znl = 1.5835218e-4, zel = 0.05490;

    double zm = s.zmos + zns * t;
    // The true anomaly to first order in the eccentricity, M + 2 e sin M. For the Moon the
    // correction reaches 0.11 rad, about 6 degrees.
    double zf = zm + 2.0 * zes * std::sin(zm);
    double sinzf = std::sin(zf);
    // f2 and f3 are -cos(2f)/4 and -sin(2f)/4 written with sin f and cos f, so both stay within
    // 0.25 of zero. They carry the terms that go through two cycles in each of the body's
    // revolutions.
    double f2 = 0.5 * sinzf * sinzf - 0.25;
    double f3 = -0.5 * sinzf * std::cos(zf);
    const double ses = s.se2 * f2 + s.se3 * f3;
    const double sis = s.si2 * f2 + s.si3 * f3;
    const double sls = s.sl2 * f2 + s.sl3 * f3 + s.sl4 * sinzf;
    const double sghs = s.sgh2 * f2 + s.sgh3 * f3 + s.sgh4 * sinzf;
    const double shs = s.sh2 * f2 + s.sh3 * f3;

    zm = s.zmol + znl * t;
    zf = zm + 2.0 * zel * std::sin(zm);
    sinzf = std::sin(zf);
    f2 = 0.5 * sinzf * sinzf - 0.25;
    f3 = -0.5 * sinzf * std::cos(zf);
    const double sel = s.ee2 * f2 + s.e3 * f3;
    const double sil = s.xi2 * f2 + s.xi3 * f3;
    const double sll = s.xl2 * f2 + s.xl3 * f3 + s.xl4 * sinzf;
    const double sghl = s.xgh2 * f2 + s.xgh3 * f3 + s.xgh4 * sinzf;
    const double shll = s.xh2 * f2 + s.xh3 * f3;

    const double pe = ses + sel;
    const double pinc = sis + sil;
    const double pl = sls + sll;
    // pgh and ph are not yet changes of perigee and node: ph still has the sine of the inclination
    // as a factor. The two branches below take it out in different ways.
    double pgh = sghs + sghl;
    double ph = shs + shll;

    inclp = inclp + pinc;
    ep = ep + pe;
    // Taken after the inclination has been changed, so both branches work with the perturbed one.
    const double sinip = std::sin(inclp);
    const double cosip = std::cos(inclp);
    // 0.2 rad is about 11.5 degrees. From there on the node's change is found by dividing by sin
    // i; below it that quotient grows without bound as i nears 0. An inclination that the
    // periodics made negative also takes the other branch, and sgp4Propagate turns it positive
    // afterwards.
    if (inclp >= 0.2) {
        ph = ph / sinip;
        pgh = pgh - cosip * ph;
        argpp = argpp + pgh;
        nodep = nodep + ph;
        mp = mp + pl;
    } else {
        // Lyddane's form, for small inclinations
        const double sinop = std::sin(nodep);
        const double cosop = std::cos(nodep);
        // Instead of the node itself, perturb sin i sin(node) and sin i cos(node), which stay
        // smooth at zero inclination. atan2 then gives the node back without a division by sin i.
        double alfdp = sinip * sinop;
        double betdp = sinip * cosop;
        const double dalf = ph * cosop + pinc * cosip * sinop;
        const double dbet = -ph * sinop + pinc * cosip * cosop;
        alfdp = alfdp + dalf;
        betdp = betdp + dbet;
        nodep = std::fmod(nodep, twopi);
        // The sum M + argument of perigee + cos i * node stays well defined where the node and the
        // perigee separately do not. It is perturbed as a whole, and the perigee is solved from it
        // at the end.
        double xls = mp + argpp + cosip * nodep;
        const double dls = pl + pgh - pinc * nodep * sinip;
        xls = xls + dls;
        const double xnoh = nodep;
        nodep = std::atan2(alfdp, betdp);
        // atan2 answers within half a turn of zero, so bring the node to the turn of its old
        // value: 6.20 before and -0.08 after become 6.20 and 6.203. The node is multiplied by cos
        // i in the line for argpp, where a jump of 2 pi would no longer be a whole turn.
        if (std::fabs(xnoh - nodep) > pi) {
            if (nodep < xnoh) {
                nodep = nodep + twopi;
            } else {
                nodep = nodep - twopi;
            }
        }
        mp = mp + pl;
        // Has to come last: the perigee is what remains of the sum once the new mean anomaly and
        // node are known.
        argpp = xls - mp - cosip * nodep;
    }
}

// The deep-space secular rates and the resonance terms (the report's DSINIT).
void dsinit(const LunarSolar& d, double ecco, double eccsq, double xpidot, Sgp4Satellite& s) {
    // Needs d as dscom left it, and gsto, mo, nodeo, argpo, mdot and nodedot already set in s;
    // sgp4Init sees to that order.
    constexpr double q22 = 1.7891679e-6, q31 = 2.1460748e-6, q33 = 2.2123015e-7;
    constexpr double root22 = 1.7891679e-6, root44 = 7.3636953e-9, root54 = 2.1765803e-9;
    constexpr double rptim = 4.37526908801129966e-3;  // rad/min, the Earth's rotation
    constexpr double root32 = 3.7393792e-7, root52 = 1.1428639e-7;
    constexpr double znl = 1.5835218e-4, zns = 1.19459e-5;

    const double nm = d.nm;
    const double em = d.em;
    const double emsq = d.emsq;
    const double sinim = d.sinim, cosim = d.cosim;
    const double inclm = s.inclo;

    s.irez = 0;
    // In periods, the one-day window is 1200 to 1800 minutes and the half-day one about 680 to 761
    // minutes, the latter with an eccentricity of at least 0.5. The windows do not overlap, so the
    // order of the two tests is free.
    if (nm < 0.0052359877 && nm > 0.0034906585) s.irez = 1;
    if (nm >= 8.26e-3 && nm <= 9.24e-3 && em >= 0.5) s.irez = 2;

    // the Sun's secular terms
    const double ses = d.ss1 * zns * d.ss5;
    const double sis = d.ss2 * zns * (d.sz11 + d.sz13);
    const double sls = -zns * d.ss3 * (d.sz1 + d.sz3 - 14.0 - 6.0 * emsq);
    const double sghs = d.ss4 * zns * (d.sz31 + d.sz33 - 6.0);
    double shs = -zns * d.ss2 * (d.sz21 + d.sz23);
    // 5.2359877e-2 rad is 3 degrees. That close to the equator, in either direction, the node's
    // term is dropped, because the division by sin i that follows would blow it up.
    if (inclm < 5.2359877e-2 || inclm > pi - 5.2359877e-2) shs = 0.0;
    if (sinim != 0.0) shs = shs / sinim;
    // Uses shs after its division by sin i: the node's motion, projected on the orbit plane, is
    // taken off the perigee's.
    const double sgs = sghs - cosim * shs;

    // the Moon's
    s.dedt = ses + d.s1 * znl * d.s5;
    s.didt = sis + d.s2 * znl * (d.z11 + d.z13);
    s.dmdt = sls - znl * d.s3 * (d.z1 + d.z3 - 14.0 - 6.0 * emsq);
    const double sghl = d.s4 * znl * (d.z31 + d.z33 - 6.0);
    double shll = -znl * d.s2 * (d.z21 + d.z23);
    if (inclm < 5.2359877e-2 || inclm > pi - 5.2359877e-2) shll = 0.0;
    s.domdt = sgs + sghl;
    s.dnodt = shs;
    // The Moon's node term gets its division here, shared between perigee and node. An inclination
    // of exactly zero skips it, and shll is already 0 there.
    if (sinim != 0.0) {
        s.domdt = s.domdt - cosim / sinim * shll;
        s.dnodt = s.dnodt + shll / sinim;
    }

    // Without a resonance the coefficients, xlamo and xfact keep their zeros. dspace returns on
    // the same test, so it does not read them.
    if (s.irez == 0) return;
    const double theta = std::fmod(s.gsto, twopi);  // at the epoch
    // One over the semi-major axis in Earth radii, the factor that each higher degree of the
    // gravity field adds once more.
    const double aonv = std::pow(nm / xke, x2o3);

    if (s.irez == 2) {
        // half-day resonance, with the eccentricity of the epoch
        const double cosisq = cosim * cosim;
        const double e = ecco;
        const double esq = eccsq;
        const double eoc = e * esq;
        const double g201 = -0.306 - (e - 0.64) * 0.440;
        double g211, g310, g322, g410, g422, g520, g521, g532, g533;
        // The g values are fitted polynomials in the eccentricity, and the pieces do not all
        // change at the same place: 0.65 here, 0.715 within g520 and 0.7 for g521, g532 and g533.
        // With e = 0.68, g211 comes from the second set, g520 from the quadratic and g533 from the
        // first set.
        if (e <= 0.65) {
            g211 = 3.616 - 13.2470 * e + 16.2900 * esq;
            g310 = -19.302 + 117.3900 * e - 228.4190 * esq + 156.5910 * eoc;
            g322 = -18.9068 + 109.7927 * e - 214.6334 * esq + 146.5816 * eoc;
            g410 = -41.122 + 242.6940 * e - 471.0940 * esq + 313.9530 * eoc;
            g422 = -146.407 + 841.8800 * e - 1629.014 * esq + 1083.4350 * eoc;
            g520 = -532.114 + 3017.977 * e - 5740.032 * esq + 3708.2760 * eoc;
        } else {
            g211 = -72.099 + 331.819 * e - 508.738 * esq + 266.724 * eoc;
            g310 = -346.844 + 1582.851 * e - 2415.925 * esq + 1246.113 * eoc;
            g322 = -342.585 + 1554.908 * e - 2366.899 * esq + 1215.972 * eoc;
            g410 = -1052.797 + 4758.686 * e - 7193.992 * esq + 3651.957 * eoc;
            g422 = -3581.690 + 16178.110 * e - 24462.770 * esq + 12422.520 * eoc;
            if (e > 0.715) {
                g520 = -5149.66 + 29936.92 * e - 54087.36 * esq + 31324.56 * eoc;
            } else {
                g520 = 1464.74 - 4664.75 * e + 3763.64 * esq;
            }
        }
        if (e < 0.7) {
            g533 = -919.22770 + 4988.6100 * e - 9064.7700 * esq + 5542.21 * eoc;
            g521 = -822.71072 + 4568.6173 * e - 8491.4146 * esq + 5337.524 * eoc;
            g532 = -853.66600 + 4690.2500 * e - 8624.7700 * esq + 5341.4 * eoc;
        } else {
            g533 = -37995.780 + 161616.52 * e - 229838.20 * esq + 109377.94 * eoc;
            g521 = -51752.104 + 218913.95 * e - 309468.16 * esq + 146349.42 * eoc;
            g532 = -40023.880 + 170470.89 * e - 242699.48 * esq + 115605.82 * eoc;
        }
        const double sini2 = sinim * sinim;
        const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
        const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
        const double f441 = 35.0 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 = 9.84375 * sinim *
                            (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) +
                             0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
        const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                     6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
        const double f542 = 29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
        const double f543 = 29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
        const double xno2 = nm * nm;
        const double ainv2 = aonv * aonv;
        // temp1 gathers powers of 1/a as it goes down: squared for the d22 terms, then cubed for
        // d32, the fourth for d44 and the fifth for d52 and d54. The blocks therefore cannot be
        // reordered. The factor 2 in temp goes with the terms in which dspace uses twice the
        // longitude.
        double temp1 = 3.0 * xno2 * ainv2;
        double temp = temp1 * root22;
        s.d2201 = temp * f220 * g201;
        s.d2211 = temp * f221 * g211;
        temp1 = temp1 * aonv;
        temp = temp1 * root32;
        s.d3210 = temp * f321 * g310;
        s.d3222 = temp * f322 * g322;
        temp1 = temp1 * aonv;
        temp = 2.0 * temp1 * root44;
        s.d4410 = temp * f441 * g410;
        s.d4422 = temp * f442 * g422;
        temp1 = temp1 * aonv;
        temp = temp1 * root52;
        s.d5220 = temp * f522 * g520;
        s.d5232 = temp * f523 * g532;
        temp = 2.0 * temp1 * root54;
        s.d5421 = temp * f542 * g521;
        s.d5433 = temp * f543 * g533;
        // The resonance angle is M + 2 node - 2 theta, slow because the satellite makes two
        // revolutions while the Earth turns once. dspace undoes this same sum to get the mean
        // anomaly back, so the two must be changed together.
        s.xlamo = std::fmod(s.mo + s.nodeo + s.nodeo - theta - theta, twopi);
        // The rate of that angle without the mean motion itself: s.no is taken off because dspace
        // adds the integrated mean motion in its place.
        s.xfact = s.mdot + s.dmdt + 2.0 * (s.nodedot + s.dnodt - rptim) - s.no;
    } else {
        // one-day (synchronous) resonance
        const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
        const double g310 = 1.0 + 2.0 * emsq;
        const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
        const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
        const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
        double f330 = 1.0 + cosim;
        f330 = 1.875 * f330 * f330 * f330;
        // del1 first holds the common factor 3 n^2 / a^2 that del2 and del3 are built from. Its
        // own final value has to be written after them.
        s.del1 = 3.0 * nm * nm * aonv * aonv;
        s.del2 = 2.0 * s.del1 * f220 * g200 * q22;
        s.del3 = 3.0 * s.del1 * f330 * g300 * q33 * aonv;
        s.del1 = s.del1 * f311 * g310 * q31 * aonv;
        // The one-day angle is M + node + perigee - theta, which nearly stands still for a
        // synchronous orbit. dspace undoes this sum too.
        s.xlamo = std::fmod(s.mo + s.nodeo + s.argpo - theta, twopi);
        s.xfact = s.mdot + xpidot - rptim + s.dmdt + s.domdt + s.dnodt - s.no;
    }
}

// The deep-space secular terms and the resonance integration at `t`
// minutes (the report's DSPACE). The integrator always starts at the epoch,
// in steps of 720 minutes: the record stays constant, and a time gives the
// same result whatever was asked before it.
void dspace(const Sgp4Satellite& s, double t, double& em, double& argpm, double& inclm, double& mm,
            double& nodem, double& nm) {
    constexpr double fasx2 = 0.13130908, fasx4 = 2.8843198, fasx6 = 0.37448087;
    constexpr double g22 = 5.7686396, g32 = 0.95240898, g44 = 1.8014998, g52 = 1.0508330, g54 = 4.4108898;
    constexpr double rptim = 4.37526908801129966e-3;
    // step2 is 720^2 / 2, the factor of the second derivative in a Taylor step. It is a square, so
    // it serves steps in both directions.
    constexpr double stepp = 720.0, stepn = -720.0, step2 = 259200.0;

    const double theta = std::fmod(s.gsto + t * rptim, twopi);
    em = em + s.dedt * t;
    inclm = inclm + s.didt * t;
    argpm = argpm + s.domdt * t;
    nodem = nodem + s.dnodt * t;
    mm = mm + s.dmdt * t;

    if (s.irez == 0) return;
    double atime = 0.0;
    double xni = s.no;
    double xli = s.xlamo;
    // A time of 0 picks the backward step but never takes it: the loop ends in its first round
    // with ft = 0.
    const double delt = t > 0.0 ? stepp : stepn;
    double xndt = 0.0, xldot = 0.0, xnddt = 0.0, ft = 0.0;
    // Each round takes the rates at atime, then either stops with the remainder ft or makes a full
    // step. For t = 2000 it steps to 720 and 1440 and leaves ft = 560; for t = 720 it steps once
    // and leaves 0. The work therefore grows with the distance from the epoch.
    for (;;) {
        if (s.irez != 2) {
            xndt = s.del1 * std::sin(xli - fasx2) + s.del2 * std::sin(2.0 * (xli - fasx4)) +
                   s.del3 * std::sin(3.0 * (xli - fasx6));
            xldot = xni + s.xfact;
            xnddt = s.del1 * std::cos(xli - fasx2) + 2.0 * s.del2 * std::cos(2.0 * (xli - fasx4)) +
                    3.0 * s.del3 * std::cos(3.0 * (xli - fasx6));
            // The chain rule: the cosines give the change of xndt with the longitude, and xldot is
            // how fast the longitude moves.
            xnddt = xnddt * xldot;
        } else {
            // The perigee at the integrator's own time, not at t, since the rates belong to atime.
            const double xomi = s.argpo + s.argpdot * atime;
            const double x2omi = xomi + xomi;
            const double x2li = xli + xli;
            xndt = s.d2201 * std::sin(x2omi + xli - g22) + s.d2211 * std::sin(xli - g22) +
                   s.d3210 * std::sin(xomi + xli - g32) + s.d3222 * std::sin(-xomi + xli - g32) +
                   s.d4410 * std::sin(x2omi + x2li - g44) + s.d4422 * std::sin(x2li - g44) +
                   s.d5220 * std::sin(xomi + xli - g52) + s.d5232 * std::sin(-xomi + xli - g52) +
                   s.d5421 * std::sin(xomi + x2li - g54) + s.d5433 * std::sin(-xomi + x2li - g54);
            xldot = xni + s.xfact;
            xnddt = s.d2201 * std::cos(x2omi + xli - g22) + s.d2211 * std::cos(xli - g22) +
                    s.d3210 * std::cos(xomi + xli - g32) + s.d3222 * std::cos(-xomi + xli - g32) +
                    s.d5220 * std::cos(xomi + xli - g52) + s.d5232 * std::cos(-xomi + xli - g52) +
                    2.0 * (s.d4410 * std::cos(x2omi + x2li - g44) + s.d4422 * std::cos(x2li - g44) +
                           s.d5421 * std::cos(xomi + x2li - g54) + s.d5433 * std::cos(-xomi + x2li - g54));
            xnddt = xnddt * xldot;
        }
        if (std::fabs(t - atime) < stepp) {
            ft = t - atime;
            break;
        }
        xli = xli + xldot * delt + xndt * step2;
        xni = xni + xndt * delt + xnddt * step2;
        atime = atime + delt;
    }
    // A last Taylor step over ft, with the rates the loop took at atime just before it stopped.
    nm = xni + xndt * ft + xnddt * ft * ft * 0.5;
    const double xl = xli + xldot * ft + xndt * ft * ft * 0.5;
    // Undo the sums that xlamo was made of, now with the node, perigee and sidereal angle at t.
    // nodem and argpm must already have their secular changes, which the lines at the top gave
    // them.
    if (s.irez != 1) {
        mm = xl - 2.0 * nodem + 2.0 * theta;
    } else {
        mm = xl - nodem - argpm + theta;
    }
    const double dndt = nm - s.no;
    nm = s.no + dndt;
}

}  // namespace

Sgp4Satellite sgp4Init(const TwoLineElements& tle) {
    Sgp4Satellite s;
    s.satnum = tle.satnum;
    s.epochJd = tle.epochJd + tle.epochDay;
    s.bstar = tle.bstar;
    s.ecco = tle.eccentricity;
    s.inclo = tle.inclination * deg2rad;
    s.nodeo = tle.raan * deg2rad;
    s.argpo = tle.argPerigee * deg2rad;
    s.mo = tle.meanAnomaly * deg2rad;
    // Revolutions a day to rad/min: 10.82419157 becomes about 0.04723.
    const double noKozai = tle.meanMotion / (1440.0 / twopi);  // rad/min
    // Days since 1949 December 31 0h UTC, from the Julian date in one
    // double as the verification set's figures were made (rounded to some
    // 4e-10 days: the Moon's phase in a far orbit feels the difference).
    const double epoch = s.epochJd - 2433281.5;

    constexpr double temp4 = 1.5e-12;
    const double ss = 78.0 / re + 1.0;
    const double qzms2t = std::pow((120.0 - 78.0) / re, 4);

    // Brouwer's mean motion from Kozai's (the report's INITL)
    const double eccsq = s.ecco * s.ecco;
    const double omeosq = 1.0 - eccsq;
    const double rteosq = std::sqrt(omeosq);
    const double cosio = std::cos(s.inclo);
    const double cosio2 = cosio * cosio;
    const double ak = std::pow(xke / noKozai, x2o3);
    // Two rounds of the J2 correction take Kozai's mean motion to Brouwer's: ak is the uncorrected
    // axis, adel the corrected one, and del is then worked out again at adel. Where 3 cos^2 i = 1,
    // near 54.7 degrees, d1 is 0 and the mean motion stays as it was.
    const double d1 = 0.75 * j2 * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
    double del = d1 / (ak * ak);
    const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    s.no = noKozai / (1.0 + del);
    const double ao = std::pow(xke / s.no, x2o3);
    const double sinio = std::sin(s.inclo);
    const double po = ao * omeosq;
    const double con42 = 1.0 - 5.0 * cosio2;
    // Comes to 3 cos^2 i - 1.
    s.con41 = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    const double rp = ao * (1.0 - s.ecco);
    // Greenwich sidereal time of the epoch (UTC taken as UT1)
    s.gsto = environment::gmstIau1982(environment::JulianDate{epoch + 2433281.5, 0.0});

    // a perigee below 220 km: the drag series cut short
    s.simple = rp < 220.0 / re + 1.0;
    double sfour = ss;
    double qzms24 = qzms2t;
    const double perige = (rp - 1.0) * re;
    // below 156 km the atmosphere's s parameter follows the perigee
    if (perige < 156.0) {
        // sfour is a height in km here. The pieces join without a jump: a perigee of 156 km gives
        // the usual 78, and one of 98 km gives 20, the value kept below that.
        sfour = perige - 78.0;
        if (perige < 98.0) sfour = 20.0;
        qzms24 = std::pow((120.0 - sfour) / re, 4.0);
        // From km of height to Earth radii from the centre, the unit ao is in. It has to follow
        // the line above, which still needs the km.
        sfour = sfour / re + 1.0;
    }
    const double pinvsq = 1.0 / posq;
    const double tsi = 1.0 / (ao - sfour);
    s.eta = ao * s.ecco * tsi;
    const double etasq = s.eta * s.eta;
    const double eeta = s.ecco * s.eta;
    // The absolute value keeps the power of 3.5 below a real number should eta exceed 1.
    const double psisq = std::fabs(1.0 - etasq);
    const double coef = qzms24 * std::pow(tsi, 4.0);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double cc2 = coef1 * s.no *
                       (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                        0.375 * j2 * tsi / psisq * s.con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    // bstar enters here as a factor, so a set with zero bstar gets zero cc1 and with it zero
    // t2cof, nodecf, d2, d3 and d4. cc4 and cc5 do not contain it; sgp4Propagate multiplies them
    // by it.
    s.cc1 = s.bstar * cc2;
    double cc3 = 0.0;
    // cc3 divides by the eccentricity and, further down, xmcof by eeta, which goes with its
    // square. For orbits as good as circular both stay 0 instead.
    if (s.ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * j3oj2 * s.no * sinio / s.ecco;
    s.x1mth2 = 1.0 - cosio2;
    s.cc4 = 2.0 * s.no * coef1 * ao * omeosq *
            (s.eta * (2.0 + 0.5 * etasq) + s.ecco * (0.5 + 2.0 * etasq) -
             j2 * tsi / (ao * psisq) *
                 (-3.0 * s.con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                  0.75 * s.x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * s.argpo)));
    s.cc5 = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
    const double cosio4 = cosio2 * cosio2;
    // temp1 is the first-order J2 factor, temp2 the J2 squared one and temp3 the one for J4. The
    // three secular rates below are sums of these times polynomials in cos i.
    const double temp1 = 1.5 * j2 * pinvsq * s.no;
    const double temp2 = 0.5 * temp1 * j2 * pinvsq;
    const double temp3 = -0.46875 * j4 * pinvsq * pinvsq * s.no;
    s.mdot = s.no + 0.5 * temp1 * rteosq * s.con41 + 0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
    s.argpdot = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
                temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
    // Negative for inclinations below 90 degrees: the node of such an orbit drifts westwards.
    const double xhdot1 = -temp1 * cosio;
    s.nodedot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
    const double xpidot = s.argpdot + s.nodedot;
    s.omgcof = s.bstar * cc3 * std::cos(s.argpo);
    s.xmcof = 0.0;
    if (s.ecco > 1.0e-4) s.xmcof = -x2o3 * coef * s.bstar / eeta;
    s.nodecf = 3.5 * omeosq * xhdot1 * s.cc1;
    s.t2cof = 1.5 * s.cc1;
    // (an inclination of 180 degrees would divide by zero)
    if (std::fabs(cosio + 1.0) > 1.5e-12) {
        s.xlcof = -0.25 * j3oj2 * sinio * (3.0 + 5.0 * cosio) / (1.0 + cosio);
    } else {
        s.xlcof = -0.25 * j3oj2 * sinio * (3.0 + 5.0 * cosio) / temp4;
    }
    s.aycof = -0.5 * j3oj2 * sinio;
    // The epoch's values of two drag terms. sgp4Propagate subtracts them, so that these terms
    // start from 0 at the epoch.
    s.delmo = std::pow(1.0 + s.eta * std::cos(s.mo), 3);
    s.sinmao = std::sin(s.mo);
    s.x7thm1 = 7.0 * cosio2 - 1.0;

    if (twopi / s.no >= 225.0) {
        s.deepSpace = true;
        // A deep-space orbit goes without the higher drag terms as well, so this must be set
        // before the test of simple below. dscom comes before dsinit, which reads its results from
        // d.
        s.simple = true;
        LunarSolar d{};
        dscom(epoch, s.ecco, s.argpo, 0.0, s.inclo, s.nodeo, s.no, d, s);
        dsinit(d, s.ecco, eccsq, xpidot, s);
    }

    // When simple is set these stay 0, and sgp4Propagate skips their use on the same flag. d2, d3
    // and d4 go with the second, third and fourth power of cc1, each built on the one before.
    if (!s.simple) {
        const double cc1sq = s.cc1 * s.cc1;
        s.d2 = 4.0 * ao * tsi * cc1sq;
        const double temp = s.d2 * tsi * s.cc1 / 3.0;
        s.d3 = (17.0 * ao + sfour) * temp;
        s.d4 = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * s.cc1;
        s.t3cof = s.d2 + 2.0 * cc1sq;
        s.t4cof = 0.25 * (3.0 * s.d3 + s.cc1 * (12.0 * s.d2 + 10.0 * cc1sq));
        s.t5cof = 0.2 * (3.0 * s.d4 + 12.0 * s.cc1 * s.d3 + 6.0 * s.d2 * s.d2 + 15.0 * cc1sq * (2.0 * s.d2 + cc1sq));
    }

    Sgp4State atEpoch;
    // Comes last because it needs the whole record. The position is thrown away and just the error
    // kept. sgp4Propagate does not look at initError, so it is the caller who has to.
    s.initError = sgp4Propagate(s, 0.0, atEpoch);
    return s;
}

// The elements pass through secular drift and drag, the deep-space terms, the lunar-solar and
// long-period periodics, Kepler's equation and the short-period terms, and become vectors at the
// end. The record is not changed, so times can be asked for in any order, negative ones for before
// the epoch.
Sgp4Error sgp4Propagate(const Sgp4Satellite& s, double t, Sgp4State& state) {
    constexpr double temp4 = 1.5e-12;

    // secular gravity and atmospheric drag
    const double xmdf = s.mo + s.mdot * t;
    const double argpdf = s.argpo + s.argpdot * t;
    const double nodedf = s.nodeo + s.nodedot * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + s.nodecf * t2;
    // The three drag series: tempa scales the semi-major axis (squared, further down), tempe is
    // taken off the eccentricity and templ, times the mean motion, is added to the mean anomaly.
    double tempa = 1.0 - s.cc1 * t;
    double tempe = s.bstar * s.cc4 * t;
    double templ = s.t2cof * t2;
    if (!s.simple) {
        const double delomg = s.omgcof * t;
        const double delmtemp = 1.0 + s.eta * std::cos(xmdf);
        const double delm = s.xmcof * (delmtemp * delmtemp * delmtemp - s.delmo);
        const double temp = delomg + delm;
        // What the mean anomaly gains the perigee loses, so their sum is untouched. The sine in
        // tempe uses the new mm, so this has to come before it.
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - s.d2 * t2 - s.d3 * t3 - s.d4 * t4;
        tempe = tempe + s.bstar * s.cc5 * (std::sin(mm) - s.sinmao);
        templ = templ + s.t3cof * t3 + t4 * (s.t4cof + t * s.t5cof);
    }
    double nm = s.no;
    double em = s.ecco;
    double inclm = s.inclo;
    if (s.deepSpace) dspace(s, t, em, argpm, inclm, mm, nodem, nm);

    // Checked before the division and the fractional power below, which need a positive mean
    // motion.
    if (nm <= 0.0) return Sgp4Error::meanMotion;
    const double am = std::pow(xke / nm, x2o3) * tempa * tempa;
    // The mean motion that belongs to the axis after drag has shrunk it.
    nm = xke / std::pow(am, 1.5);
    em = em - tempe;
    if (em >= 1.0 || em < -0.001) return Sgp4Error::meanEccentricity;
    // Drag can push a nearly circular orbit's eccentricity slightly below zero. Down to -0.001
    // that is accepted and lifted to this floor.
    if (em < 1.0e-6) em = 1.0e-6;
    mm = mm + s.no * templ;
    double xlm = mm + argpm + nodem;
    nodem = std::fmod(nodem, twopi);
    argpm = std::fmod(argpm, twopi);
    xlm = std::fmod(xlm, twopi);
    // Rebuilt from the reduced angles, so that the three still add up to xlm but for whole turns.
    mm = std::fmod(xlm - argpm - nodem, twopi);

    // lunar-solar periodics
    double ep = em;
    double xincp = inclm;
    double argpp = argpm;
    double nodep = nodem;
    double mp = mm;
    double sinip = std::sin(inclm);
    double cosip = std::cos(inclm);
    double aycof = s.aycof;
    double xlcof = s.xlcof;
    double con41 = s.con41, x1mth2 = s.x1mth2, x7thm1 = s.x7thm1;
    if (s.deepSpace) {
        dpper(s, t, ep, xincp, nodep, argpp, mp);
        if (xincp < 0.0) {
            // A negative inclination is the same plane with the node on the opposite side: turning
            // the node by pi and the perigee back by pi describes the same orbit, and their sum
            // does not change.
            xincp = -xincp;
            nodep = nodep + pi;
            argpp = argpp - pi;
        }
        if (ep < 0.0 || ep > 1.0) return Sgp4Error::perturbedEccentricity;
        // long-period periodics with the perturbed inclination
        sinip = std::sin(xincp);
        cosip = std::cos(xincp);
        aycof = -0.5 * j3oj2 * sinip;
        if (std::fabs(cosip + 1.0) > 1.5e-12) {
            xlcof = -0.25 * j3oj2 * sinip * (3.0 + 5.0 * cosip) / (1.0 + cosip);
        } else {
            xlcof = -0.25 * j3oj2 * sinip * (3.0 + 5.0 * cosip) / temp4;
        }
    }
    // The eccentricity as two components along and across the node. They stay well defined for a
    // nearly circular orbit, whose perigee direction does not. The J3 term enters through aynl.
    const double axnl = ep * std::cos(argpp);
    double temp = 1.0 / (am * (1.0 - ep * ep));
    const double aynl = ep * std::sin(argpp) + temp * aycof;
    const double xl = mp + argpp + nodep + temp * xlcof * axnl;

    // Kepler's equation, in the variables of the long-period terms
    const double u = std::fmod(xl - nodep, twopi);
    double eo1 = u;
    // A start value that lets the loop in; the first round replaces it.
    double tem5 = 9999.9;
    double sineo1 = 0.0, coseo1 = 0.0;
    // Newton's method, at most ten rounds. The sine and cosine used afterwards are from before the
    // last correction, which is under 1e-12 when the loop ends by converging.
    for (int ktr = 1; std::fabs(tem5) >= 1.0e-12 && ktr <= 10; ++ktr) {
        sineo1 = std::sin(eo1);
        coseo1 = std::cos(eo1);
        tem5 = 1.0 - coseo1 * axnl - sineo1 * aynl;
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        // Limits a step to 0.95 rad, so that a small derivative at high eccentricity cannot throw
        // the iteration far off.
        if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 = eo1 + tem5;
    }

    // short-period periodics
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    // pl goes negative when the squared eccentricity el2 exceeds 1. The test has to precede the
    // square roots of pl and of 1 - el2 below.
    if (pl < 0.0) return Sgp4Error::semiLatusRectum;
    const double rl = am * (1.0 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    // The sine and cosine of twice the angle, formed from its uncorrected sine and cosine. The
    // short-period terms are evaluated at that angle, even after su has changed.
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * j2 * temp;
    const double temp2 = temp1 * temp;
    // The periodics have moved the inclination, so its polynomials are worked out anew. A
    // near-Earth orbit keeps the epoch's values from the record.
    if (s.deepSpace) {
        const double cosisq = cosip * cosip;
        con41 = 3.0 * cosisq - 1.0;
        x1mth2 = 1.0 - cosisq;
        x7thm1 = 7.0 * cosisq - 1.0;
    }
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
    su = su - 0.25 * temp2 * x7thm1 * sin2u;
    const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
    // Dividing by xke brings nm into the unit of rdotl and rvdotl; vkmpersec puts xke back in at
    // the end.
    const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / xke;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / xke;

    // orientation: the unit vectors along the radius and across it
    const double sinsu = std::sin(su);
    const double cossu = std::cos(su);
    const double snod = std::sin(xnode);
    const double cnod = std::cos(xnode);
    const double sini = std::sin(xinc);
    const double cosi = std::cos(xinc);
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;

    // mrt is in Earth radii, so 1 is 6378.135 km from the centre. This is the last error return,
    // and state is written just after it, which is how a failed call leaves it untouched.
    if (mrt < 1.0) return Sgp4Error::decayed;
    state.position = {mrt * ux * re, mrt * uy * re, mrt * uz * re};
    state.velocity = {(mvt * ux + rvdot * vx) * vkmpersec, (mvt * uy + rvdot * vy) * vkmpersec,
                      (mvt * uz + rvdot * vz) * vkmpersec};
    return Sgp4Error::none;
}

}  // namespace vesperlanthorn::orbit

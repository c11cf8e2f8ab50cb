#include "studies/sweep.h"

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <set>

#include <gtest/gtest.h>

#include "control/attitude_error.h"
#include "control/mode1.h"
#include "control/mode2.h"
#include "core/step/mode_steps.h"
#include "faults/injector.h"
#include "core/snapshot.h"
#include "core/stores.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"
#include "formats/error.h"

namespace vesperlanthorn::studies {

using formats::ToolError;
using formats::exitBadInput;
using simulation::DiffKind;
using simulation::StepPorts;
using simulation::classifyDifference;
using simulation::outputsDiffer;

namespace {

class Sweep : public ::testing::Test {
protected:
    void SetUp() override { testing::freshStores(); }

    // The findings of every site for one case, mode and variant.
    std::array<RunFinding, sweepSiteCount> sweep(std::uint32_t mode, const SweepCase& c,
                                                 Variant v, std::uint32_t steps = 30) {
        std::array<RunFinding, sweepSiteCount> f;
        sweepCase(mode, c, v, SweepSettings{steps, steps}, *load_, f);
        return f;
    }

    static std::size_t siteIndex(int category, int site) {
        for (std::size_t s = 0; s < sweepSiteCount; ++s) {
            if (faultSites()[s].category == category && faultSites()[s].site == site) return s;
        }
        ADD_FAILURE() << "no site " << category << "/" << site;
        return 0;
    }

    std::unique_ptr<StoreSnapshot> load_ = std::make_unique<StoreSnapshot>();
};

SweepCase caseOf(std::array<double, 4> in1, std::array<double, 3> in2,
                 std::array<double, 4> in3 = {1, 0, 0, 0},
                 std::array<double, 3> in4 = {1, 0, 0}, std::array<double, 3> in5 = {0, 0, -1}) {
    SweepCase c{CaseFamily::file, 0, 0, {}};
    c.in = {3, 0, 4, in1[0], in1[1], in1[2], in1[3], in2[0], in2[1], in2[2], in3[0], in3[1],
            in3[2], in3[3], in4[0], in4[1], in4[2], in5[0], in5[1], in5[2]};
    return c;
}

TEST_F(Sweep, EverySiteIsTheInjectorsWriteIntoCopyOneOfItsElement) {
    std::set<const ElementInfo*> elements;
    for (const FaultSite& site : faultSites()) {
        testing::freshStores();
        injectSiteFault(site.category, site.site);
        EXPECT_SAME_BITS(static_cast<double>(site.site), elementCopy(*site.element, 0))
            << site.element->name;
        EXPECT_SAME_BITS(0.0, elementCopy(*site.element, 1)) << site.element->name;
        elements.insert(site.element);
    }
    EXPECT_EQ(sweepSiteCount, elements.size());  // every Triple-store element once
}

TEST(SweepDifference, KindsAndNaNEquality) {
    const double pi = std::numbers::pi;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double payloadNaN = std::bit_cast<double>(0x7FF8000000000123ull);
    EXPECT_FALSE(outputsDiffer(nan, -payloadNaN));
    EXPECT_FALSE(outputsDiffer(-0.0, -0.0));
    EXPECT_TRUE(outputsDiffer(0.0, -0.0));
    EXPECT_TRUE(outputsDiffer(nan, 1.0));
    struct Row {
        int output;
        double twin, faulty;
        DiffKind kind;
    };
    const Row rows[] = {
        {8, 0.0, -0.0, DiffKind::zeroSign},  {0, -0.0, 0.0, DiffKind::zeroSign},
        {6, pi, -pi, DiffKind::piFlip},      {7, -pi, std::nextafter(pi, 0.0), DiffKind::piFlip},
        {0, pi, -pi, DiffKind::signFlip},    {2, 1e-3, -5.0, DiffKind::signFlip},
        {6, 0.5, -0.5, DiffKind::signFlip},  {1, 1.0, 2.0, DiffKind::other},
        {6, 0.0, pi, DiffKind::other},       {0, nan, 1.0, DiffKind::other},
        {0, -std::numeric_limits<double>::infinity(), 1.0, DiffKind::signFlip},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.kind, classifyDifference(r.output, r.twin, r.faulty))
            << r.output << " " << r.twin << " " << r.faulty;
    }
}

// The sites that nothing reads, and writes that change no bit, never leak.
TEST_F(Sweep, UnreadSitesAndNoOpWritesNeverChangeAnOutput) {
    const std::vector<SweepCase> cases = builtinCases();
    const std::size_t param0 = siteIndex(4, 11);
    const std::size_t parallelGap = siteIndex(4, 1);  // holds 1.0, the site number
    std::size_t unchanged = 0;
    for (std::size_t i = 0; i < cases.size(); i += 7) {
        for (std::uint32_t mode : {0u, 1u, 2u}) {
            for (Variant v : {Variant::fresh, Variant::warm}) {
                const auto f = sweep(mode, cases[i], v, 8);
                EXPECT_EQ(0, f[param0].difference.outputs) << "case " << i << " mode " << mode;
                EXPECT_FALSE(f[param0].unchanged);
                EXPECT_EQ(1u, f[param0].latent.count[3]);  // the write stays, hidden
                EXPECT_TRUE(f[parallelGap].unchanged);
                for (std::size_t s = 0; s < sweepSiteCount; ++s) {
                    if (!f[s].unchanged) continue;
                    ++unchanged;
                    EXPECT_EQ(0, f[s].difference.outputs) << faultSites()[s].element->name;
                    EXPECT_EQ(0u, f[s].latent.total()) << faultSites()[s].element->name;
                }
            }
        }
    }
    // Axis cases also hold site numbers in inputs (in0 = e_x meets site 1).
    EXPECT_GT(unchanged, cases.size() * 2 * 3 / 7 + 10);
}

// in1 = -identity, in2 = -e_z. Copy 1 of in1Elem1 := 10 makes copy 1 of
// B02 = r1·r3 − r0·r2 come out as (10·−0) − (−1·−0) = −0 where copies 2 and
// 3 give +0; the vote sees them equal and hands on copy 1's −0. The frame
// matrix element C(0,2) turns negative zero and so does the z angle.
TEST_F(Sweep, AVotedZeroTakesCopyOnesSign) {
    const SweepCase c = caseOf({-1.0, -0.0, -0.0, -0.0}, {-0.0, -0.0, -1.0});
    const std::size_t site = siteIndex(1, 10);
    ASSERT_EQ("in1Elem1", faultSites()[site].element->name);
    for (Variant v : {Variant::fresh, Variant::warm}) {
        const RunFinding f = sweep(1, c, v)[site];
        EXPECT_FALSE(f.unchanged);
        EXPECT_EQ(1u << 8, f.difference.outputs);  // out2_2 only
        EXPECT_EQ(1u << static_cast<int>(DiffKind::zeroSign), f.difference.kinds);
        EXPECT_EQ(1u, f.differingSteps);  // the next step's inputs overwrite the copy
        EXPECT_EQ(1u, f.differingValues);
        EXPECT_EQ(0u, f.latent.total());
    }
    // Mode 2, in3 = 90 degrees about x, in4 = e_y, in5 = e_x: copy 1 of the
    // scalar part := 5 leaves a voted zero of the x angle's numerator with
    // copy 1's sign.
    const SweepCase c2 = caseOf({1, 0, 0, 0}, {1, 0, 0}, {std::sqrt(0.5), std::sqrt(0.5), 0, 0},
                                {0, 1, 0}, {1, 0, 0});
    const RunFinding f2 = sweep(2, c2, Variant::fresh)[siteIndex(1, 5)];
    EXPECT_EQ(1u << 6, f2.difference.outputs);  // out2_0
    EXPECT_EQ(1u << static_cast<int>(DiffKind::zeroSign), f2.difference.kinds);
}

TEST_F(Sweep, ResultsDoNotDependOnTheNumberOfWorkers) {
    const std::vector<SweepCase> all = builtinCases();
    // Random cases and the leaking axis cases of the examples above.
    std::vector<SweepCase> cases(all.begin(), all.begin() + 5);
    for (std::size_t i : {200u + 0u, 200u + 43u, 200u + 86u, 200u + 562u}) cases.push_back(all[i]);
    const SweepSettings settings{6, 6};
    const SweepResult one = runSweep({1, 2}, cases, settings, 1);
    const SweepResult four = runSweep({1, 2}, cases, settings, 4);
    ASSERT_EQ(2u, one.size());
    std::size_t leaking = 0;
    for (std::size_t m = 0; m < 2; ++m) {
        for (std::size_t s = 0; s < sweepSiteCount; ++s) {
            const std::uint32_t mode = static_cast<std::uint32_t>(m + 1);
            EXPECT_EQ(sweepReportRow(mode, faultSites()[s], one[m][s], cases),
                      sweepReportRow(mode, faultSites()[s], four[m][s], cases));
            leaking += one[m][s].leakingRuns() > 0;
        }
    }
    EXPECT_GT(leaking, 3u);
}

// With flips instead of the injector's write: every site in every copy, the
// listed bits. A flip in copy 2 or 3 never leaks, since the vote returns
// copy 1 whenever copy 1 agrees with either other copy; in copy 1 a flip
// leaks only where a vote hands on copy 1's zero, most plainly when it is
// the sign bit of a zero.
TEST_F(Sweep, AFlipLeaksOnlyFromCopyOne) {
    const std::vector<int> bits{0, 52, 63};
    const std::vector<SweepWrite> writes = sweepWrites(bits);
    ASSERT_EQ(sweepSiteCount * 3 * bits.size(), writes.size());
    EXPECT_EQ(0, writes[1].copy);
    EXPECT_EQ(52, writes[1].bit);
    EXPECT_EQ(1, writes[3].copy);
    const std::vector<SweepCase> all = builtinCases();
    std::vector<SweepCase> cases(all.begin(), all.begin() + 3);
    for (std::size_t i : {200u + 0u, 200u + 43u, 200u + 86u, 200u + 562u}) cases.push_back(all[i]);
    const SweepResult result = runSweep({1, 2}, cases, SweepSettings{4, 4}, 3, writes);
    ASSERT_EQ(2u, result.size());
    std::size_t signLeaks = 0;
    for (const auto& perMode : result) {
        ASSERT_EQ(writes.size(), perMode.size());
        for (std::size_t w = 0; w < writes.size(); ++w) {
            const SiteTotals& t = perMode[w];
            EXPECT_EQ(0u, t.unchanged);
            if (t.leakingRuns() == 0) continue;
            const std::string what = std::string(faultSites()[writes[w].site].element->name) +
                                     " copy " + std::to_string(writes[w].copy + 1) + " bit " +
                                     std::to_string(writes[w].bit);
            EXPECT_EQ(0, writes[w].copy) << what;
            signLeaks += writes[w].bit == 63 ? 1 : 0;
        }
    }
    EXPECT_GT(signLeaks, 3u);
    // in1 = -identity, in2 = -e_z in mode 1: the sign of copy 1 of in1Elem1
    // (-0 to +0) reaches the z angle, as the injector's write of 10 does.
    const SweepCase c = caseOf({-1.0, -0.0, -0.0, -0.0}, {-0.0, -0.0, -1.0});
    const std::size_t site = siteIndex(1, 10);
    const SweepWrite flip{static_cast<std::uint16_t>(site), 0, 63};
    RunFinding f;
    sweepCase(1, c, Variant::fresh, SweepSettings{30, 30}, *load_, {&flip, 1}, {&f, 1});
    EXPECT_EQ(1u << 8, f.difference.outputs);  // out2_2
    EXPECT_EQ(1u << static_cast<int>(DiffKind::zeroSign), f.difference.kinds);
    EXPECT_EQ("2,in1Elem1,1,flip:63", sweepFaultRow(2, flip));
}

// The axis family reaches every branch of the attitude laws that inputs
// alone can reach with the parameters at their initial values.
TEST(SweepCases, AxisFamilyReachesEveryBranchOfTheAttitudeLaws) {
    testing::freshStores();
    modelInitialize();
    const Mode1Parameters parameters = mode1Parameters();
    std::set<char> referenceCases;
    std::set<double> targetFrameCases, primaryCases, secondaryCases;
    bool primaryOnly = false, both = false, limited = false;
    auto copies3 = [](const double* x) {
        VectorCopies v;
        for (int k = 0; k < 3; ++k) v.v[k][0] = v.v[k][1] = v.v[k][2] = x[k];
        return v;
    };
    auto copies4 = [](const double* x) {
        QuaternionCopies q;
        for (int k = 0; k < 4; ++k) q.q[k][0] = q.q[k][1] = q.q[k][2] = x[k];
        return q;
    };
    for (const SweepCase& c : builtinCases()) {
        if (c.family != CaseFamily::axis) continue;
        const Mode2Reference r = mode2ReferenceStage(copies3(&c.in[14]), copies3(&c.in[17]));
        referenceCases.insert(static_cast<char>(r.referenceCase));
        const Mode1Primary p = mode1PrimaryStage(copies4(&c.in[3]), copies3(&c.in[7]), parameters);
        targetFrameCases.insert(p.targetFrameCase);
        primaryCases.insert(p.primaryCase);
        (p.primaryOnly ? primaryOnly : both) = true;
        const Mode1Secondary s = mode1SecondaryStage(p, parameters.secondaryAxis);
        if (!p.primaryOnly) secondaryCases.insert(s.secondaryCase);
        const AttitudeAngles a = attitudeAngles(
            mode2ErrorStage(copies4(&c.in[10]), r.reference).errorQuaternion);
        limited = limited || std::fabs(a.angle1Argument) > 1.0;
    }
    EXPECT_EQ((std::set<char>{'T', 'X', 'Y', 'Z'}), referenceCases);
    EXPECT_EQ((std::set<double>{-1.0, 0.0, 1.0}), targetFrameCases);
    EXPECT_EQ((std::set<double>{-1.0, 0.0, 1.0}), primaryCases);
    EXPECT_EQ((std::set<double>{-1.0, 0.0, 1.0}), secondaryCases);
    EXPECT_TRUE(primaryOnly);
    EXPECT_TRUE(both);
    EXPECT_TRUE(limited);  // the pitch argument rounded past a limit
}

TEST(SweepCases, BuiltInCasesAreReproducibleAndFileRowsAreChecked) {
    const auto a = builtinCases();
    const auto b = builtinCases();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(randomCaseCount + 17u * 8u * 8u, a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int k = 0; k < caseInputCount; ++k) EXPECT_SAME_BITS(a[i].in[k], b[i].in[k]);
    }

    const std::string path = ::testing::TempDir() + "sweep-cases.csv";
    std::ofstream(path) << "in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,"
                           "in3_1,in3_2,in3_3,in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8\n"
                           "1,-0,0,1,0,0,0,1,0,0,1,0,0,0,1,0,0,0,0,-1,7,1,5\n"
                           "\n"
                           "1,0,0,1,0,0,0,1,0,0,1,0,0,0,1,0,0,0,0,-1,0,0,x\n";
    try {
        loadSweepCases(path);
        ADD_FAILURE() << "no error";
    } catch (const ToolError& e) {
        EXPECT_EQ(exitBadInput, e.exitStatus());
        EXPECT_NE(std::string::npos, std::string(e.what()).find(path + ":4: column 23 (in8)"))
            << e.what();
    }
    std::ofstream(path) << "in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,"
                           "in3_1,in3_2,in3_3,in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8\n"
                           "1,-0,0,1,0,0,0,1,0,0,1,0,0,0,1,0,0,0,0,-1,7,1,5\n";
    const auto cases = loadSweepCases(path);
    ASSERT_EQ(1u, cases.size());
    EXPECT_SAME_BITS(-0.0, cases[0].in[1]);
    EXPECT_SAME_BITS(-1.0, cases[0].in[19]);
    // The mode and fault inputs of the row play no part.
    const StepPorts p = casePorts(cases[0], 2.0);
    EXPECT_EQ(2.0, p.mode());
    EXPECT_EQ(0u, p.in7);
    EXPECT_EQ(0u, p.in8);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vesperlanthorn::studies

// Malformed argument lists and flags thrown at mexFunction: whatever comes,
// the entry answers with a sizes vector, a known identifier or a diagnostic
// in a record the host holds, and never reads through a forged address.
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "call_helpers_test.h"

namespace vesperlanthorn::testing {
namespace {

// Draws everything from one seeded generator, so an extra pick anywhere changes the rest of the
// run. The live record is borrowed from the fixture.
class Fuzzer {
public:
    explicit Fuzzer(std::uint64_t seed, const SimStruct* live) : gen_(seed), live_(live) {}

    int pick(int n) { return static_cast<int>(gen_() % static_cast<std::uint64_t>(n)); }

    // Both zeros pass as flag 0, while NaN and infinity fail the integer comparison. Case 6 gives
    // 100 to 159, or the same plus a half, such as 100.5, which a sizes call refuses.
    double value() {
        switch (pick(8)) {
            case 0: return 0.0;
            case 1: return -0.0;
            case 2: return 8480229.0;
            case 3: return std::numeric_limits<double>::quiet_NaN();
            case 4: return pick(2) ? std::numeric_limits<double>::infinity() : -1e300;
            case 5: return static_cast<double>(static_cast<std::int32_t>(gen_()));
            case 6: return 100.0 + pick(60) + (pick(2) ? 0.5 : 0.0);
            default: return std::uniform_real_distribution<double>(-5, 5)(gen_);
        }
    }

    mex::Array array(int depth = 0) {
        // Inside a cell the draw stops at 5, so a cell holds no further cell and the recursion
        // ends after one level.
        switch (pick(depth > 0 ? 6 : 8)) {
            case 0: {  // empty: 0-by-n or m-by-0
                const auto m = static_cast<std::size_t>(pick(4));
                return mex::doubleMatrix(m, m == 0 ? static_cast<std::size_t>(pick(4)) : 0);
            }
            case 1: return mex::text(pick(2) ? "" : "VesperlanthornSfunc");
            case 2: return mex::complexScalar(value(), value());
            case 3: return mex::scalar(value());
            case 4: {  // any matrix of values, three rows often
                const std::size_t m = pick(2) ? 3 : static_cast<std::size_t>(pick(5));
                const std::size_t n = static_cast<std::size_t>(pick(3));
                std::vector<double> data(m * n);
                for (double& d : data) d = value();
                // With the stamp in third place, a three-row matrix passes the locator's shape and
                // stamp checks, which leaves the address to reject it.
                if (m * n >= 3 && pick(2)) data[2] = 8480229.0;
                return mex::doubleMatrix(m, n, data);
            }
            case 5: return locator();
            default: {
                mex::Array c = mex::cell(1, 1 + static_cast<std::size_t>(pick(2)));
                for (std::size_t i = 0; i < mxGetN(c.get()); ++i) {
                    // The cell takes over its elements, so the wrapper has to let go or the array
                    // would be freed twice.
                    mxSetCell(c.get(), i, array(depth + 1).release());
                }
                return c;
            }
        }
    }

    // A locator naming the live record, a forged one, or one slightly off.
    mex::Array locator() {
        // A real object at a valid address, but not the fixture's record, so only the host layer's
        // lookup can turn it away.
        static const SimStruct unheld{};
        switch (pick(4)) {
            case 0: return locatorOf(live_);
            case 1: return locatorOf(&unheld);
            case 2: return locatorOf(live_, std::nextafter(8480229.0, 0.0));
            default: return mex::doubleMatrix(3, 1, {value(), value(), 8480229.0});
        }
    }

    // Result slot 1 of a flagged call.
    mxArray* recordSlot() {
        static SimStruct unheld{};
        switch (pick(4)) {
            case 0: return reinterpret_cast<mxArray*>(const_cast<SimStruct*>(live_));
            case 1: return reinterpret_cast<mxArray*>(&unheld);
            case 2: return nullptr;
            // Setting the low bit makes the value odd, so it is neither null nor the aligned
            // address of a record.
            default: return reinterpret_cast<mxArray*>(static_cast<std::uintptr_t>(gen_() | 1));
        }
    }

private:
    std::mt19937_64 gen_;
    const SimStruct* live_;
};

class MexFuzz : public HostRecordTest {
protected:
    void SetUp() override {
        HostRecordTest::SetUp();
        // This sizes call must come before the loops below, which index the port tables that it
        // declares.
        SizesArguments args;
        args.locator = locatorOf(record());
        ASSERT_FALSE(callEntry(0, args.list()).outcome.raised);
        // The host attaches its buffers once, after the sizes call, as a
        // simulation host does; whatever the calls re-declare later must
        // leave them attached.
        SimStruct& s = *record();
        for (int p = 0; p < 9; ++p) s.inputPorts[p].signal = in[p];
        for (int p = 0; p < 3; ++p) s.outputPorts[p].signal = out[p];
    }

    // The port tables keep bare pointers into these arrays, so they live as long as the fixture.
    double in[9][4] = {};
    double out[3][3] = {};
};

TEST_F(MexFuzz, MalformedCallsNeverCrash) {
    const std::set<std::string> known = {
        "Simulink:SFunctions:SimStructTooFewRHSArguments",
        "Simulink:SFunctions:SimStructTooManyLHSArguments",
        "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger",
        "Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn",
    };
    Fuzzer fuzz(0x5eed2024, record());
    // The counts show at the end that the generator still reaches each path. Scalar flags alone
    // give about 20000 * 2/7 * 1/2 * 1/2 * 1/4 = 357 sizes calls that pass the flag checks: left
    // count 0 or 1, four or more arguments, a scalar drawn as flag, and one of the two zeros.
    int vectors = 0, raised = 0, flaggedCalls = 0;
    for (int i = 0; i < 20000; ++i) {
        const int nrhs = fuzz.pick(8);
        std::vector<mex::Array> owned;
        std::vector<const mxArray*> args;
        for (int k = 0; k < nrhs; ++k) {
            // Argument 3 is the flag. Half the time it is forced to be a real scalar, so that
            // enough calls get past the shape check.
            owned.push_back(k == 3 && fuzz.pick(2) ? mex::scalar(fuzz.value()) : fuzz.array());
            args.push_back(owned.back().get());
        }
        // Runs from -3 to 3: negative takes the flagged path, 0 and 1 suit the sizes call, 2 and 3
        // are too many.
        const int nlhs = fuzz.pick(7) - 3;
        // The added X sits where the terminator belongs, so a comparison that stopped before the
        // terminator would miss it.
        record()->modelName = fuzz.pick(8) == 0 ? "VesperlanthornSfuncX" : "VesperlanthornSfunc";
        if (nlhs < 0) {
            mxArray* slots[2] = {nullptr, fuzz.recordSlot()};
            const auto outcome = mex::callMexFunction(nlhs, slots, nrhs, args.data());
            EXPECT_FALSE(outcome.raised);
            ++flaggedCalls;
        } else {
            const SizesResult r = callEntry(nlhs, args);
            if (r.outcome.raised) {
                ++raised;
                const bool nameCheck = r.outcome.identifier ==
                                       "Simulink:SFunctions:SimStructSFunctionNameMismatch";
                EXPECT_TRUE(known.count(r.outcome.identifier) == 1 || nameCheck)
                    << r.outcome.identifier;
                EXPECT_EQ(r.vector, nullptr);
            } else {
                ++vectors;
                ASSERT_NE(r.vector, nullptr);
                EXPECT_EQ(mxGetM(r.vector.get()), 40u);
                EXPECT_EQ(elements(r.vector.get())[19], 8480229.0);
            }
        }
        ASSERT_EQ(mex::liveCallocBlocks(), 0u) << "call " << i;
        // A diagnostic left by one call would otherwise still be in the record for the next.
        record()->errorStatus = nullptr;
    }
    // The run reached every path.
    EXPECT_GT(vectors, 100);
    EXPECT_GT(raised, 100);
    EXPECT_GT(flaggedCalls, 100);
}

}  // namespace
}  // namespace vesperlanthorn::testing

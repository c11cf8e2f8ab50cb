// Flagged calls: the flag's callback or diagnostic, on a registered record
// and on one whose host registered its own entries.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "sfunction/block.h"
#include "call_helpers_test.h"
#include "sfunction/diagnostics.h"
#include "test_support/step_io.h"

namespace vesperlanthorn::testing {
namespace {

std::string diag(const char* id) {
    return std::string("<diag_root><diag id=\"Simulink:SFunctions:") + id +
           "\"><arguments></arguments></diag></diag_root>";
}

// The callback name sits in an argument element, unlike the fixed texts from diag. With an empty
// name the result is the bare frame, whose length the cap test uses to size its names.
std::string unexpectedCall(const char* callback) {
    return std::string(
               "<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedFunctionCall\">"
               "<arguments><arg type=\"string\">") +
           callback + "</arg></arguments></diag></diag_root>";
}

// What the host's own entries and services saw.
struct Seen {
    // An empty what means that no entry ran. The default -99 differs from the -1 that entries
    // without a port or value store, so the two cases stay apart.
    std::string what;
    std::int32_t port = -99;
    std::int32_t value = -99;
} seen;

void symbolicInput(SimStruct*, std::int32_t port, std::int32_t v) { seen = {"symbolic in", port, v}; }
void symbolicOutput(SimStruct*, std::int32_t port, std::int32_t v) { seen = {"symbolic out", port, v}; }
// Records only the width of the proposal, with -1 for a null pointer, so a proposal lost on the
// way shows up as a wrong value instead of a crash.
std::int32_t dimensionsInput(SimStruct*, std::int32_t port, const DimensionsInfo* d) {
    seen = {"dims in", port, d != nullptr ? d->width : -1};
    return 1;
}
std::int32_t dimensionsOutput(SimStruct*, std::int32_t port, const DimensionsInfo* d) {
    seen = {"dims out", port, d != nullptr ? d->width : -1};
    return 1;
}

class FlaggedCall : public HostRecordTest {
protected:
    // The order matters. The base class creates the record, the sizes call gives it port tables,
    // and the signal loops then write into those tables.
    void SetUp() override {
        HostRecordTest::SetUp();
        seen = {};
        SizesArguments args;
        // The locator carries the record's address, which is how the sizes call finds the record
        // to declare and register.
        args.locator = locatorOf(record());
        const SizesResult r = callEntry(1, args.list());
        ASSERT_FALSE(r.outcome.raised);
        SimStruct& s = *record();
        // In port order, matching the widths the block declares: 3, 4, 3, 4, 3, 3 and then three
        // scalars.
        const void* in[] = {in0, in1, in2, in3, in4, in5, &mode, &faultEnable, &faultCount};
        for (int p = 0; p < 9; ++p) s.inputPorts[p].signal = in[p];
        for (int p = 0; p < 3; ++p) s.outputPorts[p].signal = out[p];
        // The sentinel -7.0 lets later checks see whether a step wrote the outputs at all.
        for (auto& o : out) {
            for (double& v : o) v = -7.0;
        }
        // The block's dimension callbacks forward to these services, so flags 126 and 127 can be
        // followed all the way to the host.
        holder.modelInfo.setInputPortDimensions = dimensionsInput;
        holder.modelInfo.setOutputPortDimensions = dimensionsOutput;
        holder.extensions = {symbolicInput, symbolicOutput};
        // The proposals 7, 5, 42 and the width 6 are all different, so a handler that passes on
        // the wrong field is caught by its value.
        CallArguments& a = holder.modelInfo.callArguments;
        a.proposedDataType = 7;
        a.proposedWidth = 5;
        a.proposedSymbolicDimensions = 42;
        a.proposedDimensions = &proposal;
        s.sizes[sizes::hostArgument] = 3;  // the port the host asks about
    }

    void flagged(mxArray* flag, SimStruct* target) {
        const mxArray* args[4] = {time.get(), nullptr, input.get(), flag};
        // Slot 1 holds the record's address disguised as an array pointer. It must not be treated
        // or destroyed as an mxArray.
        mxArray* results[2] = {nullptr, reinterpret_cast<mxArray*>(target)};
        const mex::CallOutcome outcome = mex::callMexFunction(-1, results, 4, args);
        EXPECT_FALSE(outcome.raised) << "a flagged call never raises";
    }
    // The temporary array lives until the end of the full expression, so the flag stays valid
    // throughout the call.
    void flagged(double flag) { flagged(mex::scalar(flag).get(), record()); }

    // Maps a null errorStatus to empty text, so one comparison covers both calls that report and
    // calls that do not.
    std::string status() const {
        return holder.record.errorStatus != nullptr ? holder.record.errorStatus : "";
    }

    // These buffers are fixture members because the record keeps pointers to them from SetUp
    // through all the calls of a test.
    double in0[3] = {0.25, -1.5, 3.0}, in1[4] = {}, in2[3] = {}, in3[4] = {}, in4[3] = {},
           in5[3] = {}, mode = 0.0;
    std::uint32_t faultEnable = 0, faultCount = 0;
    double out[3][3] = {};
    DimensionsInfo proposal{6, 1, {6, 0, 0, 0}};
    mex::Array time = mex::scalar(0.0);
    mex::Array input = mex::doubleMatrix(0, 0);
};

struct FlagCase {
    double flag;
    std::string status;  // empty: no diagnostic
};

// Covers the flag table except 104, which has its own tests because it runs a step. The silent
// rows are those whose entry the sizes call registered or that need none. Flags 115 and 116 report
// an error although dimension entries exist, because the dimension-information bit is set and
// rules out their use as width callbacks.
TEST_F(FlaggedCall, EveryFlagOfTheTable) {
    const FlagCase cases[] = {
        {101, ""},
        {103, diag("SimStructNoMdlGetTimeOfNextVarHit")},
        {107, ""},
        {108, diag("SimStructNoMdlZeroCrossings")},
        {111, unexpectedCall("mdlSetWorkWidths")},
        {112, unexpectedCall("mdlCheckParameters")},
        {113, ""},
        {114, ""},
        {115, unexpectedCall("mdlSetInputPortWidth")},
        {116, unexpectedCall("mdlSetOutputPortWidth")},
        {117, ""},
        {120, unexpectedCall("mdlSetInputPortComplexSignal")},
        {121, unexpectedCall("mdlSetOutputPortComplexSignal")},
        {122, unexpectedCall("mdlSetInputPortSampleTime")},
        {123, unexpectedCall("mdlSetOutputPortSampleTime")},
        {126, ""},
        {127, ""},
        {128, unexpectedCall("mdlSetInputPortFrameData")},
        {131, unexpectedCall("mdlSetDefaultPortDimensionInfo")},
        {132, ""},
        {133, unexpectedCall("mdlSetDefaultPortComplexSignals")},
        {142, unexpectedCall("mdlInitializePropagationPass")},
        {144, diag("SimStructUnexpectedGetSimState")},
        {145, diag("SimStructUnexpectedSetSimState")},
        {149, ""},
        {150, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        holder.record.errorStatus = nullptr;
        flagged(c.flag);
        EXPECT_EQ(status(), c.status);
        // Finding the prefix at position 0 means the expected text starts with it. Only these
        // reports are assembled in the record's message buffer, so only for them must errorStatus
        // point there.
        if (c.status.rfind("<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedFunctionCall", 0) == 0) {
            EXPECT_EQ(holder.record.errorStatus, holder.modelInfo.errorMessage)
                << "the report is set from the error-message buffer";
        }
    }
}

TEST_F(FlaggedCall, UnknownFlagsAreInvalid) {
    // 100 and 151 lie just outside the indexed range 101 to 150, while 102 to 143 fall in gaps
    // whose index entry is -1. 1e10 does not fit an int32 and NaN has no integer value, yet both
    // must still end as an invalid flag.
    const double flags[] = {100, 151, 102, 105, 106, 109, 110, 118, 143, 0, -1, 1e10,
                            std::numeric_limits<double>::quiet_NaN()};
    for (double f : flags) {
        SCOPED_TRACE(f);
        holder.record.errorStatus = nullptr;
        flagged(f);
        EXPECT_EQ(status(), diag("SimStructInvalidFlagInSimulinkC"));
    }
    holder.record.errorStatus = nullptr;
    // A character array is not numeric, so it is read as flag 0, which lies below the table.
    flagged(mex::text("x").get(), record());  // no flag to read
    EXPECT_EQ(status(), diag("SimStructInvalidFlagInSimulinkC"));
    for (double o : out[0]) EXPECT_IDENTICAL_BITS(-7.0, o) << "no step ran";
}

TEST_F(FlaggedCall, OutputsFlagRunsOneStepAfterTruncation) {
    StepInputs direct;
    // Only in0 is copied because the fixture's other inputs are zero; the comparison needs a
    // default StepInputs to agree with that.
    direct.in0 = {in0[0], in0[1], in0[2]};
    freshStores();
    const StepOutputs expected = runStep(direct);  // exactly one step from a fresh load
    // 104.0 takes the short path in flaggedCall. 104.9 fails that exact comparison, is truncated
    // to 104 and reaches the same handler through the table, so both must produce the same bits.
    for (double f : {104.0, 104.9}) {
        SCOPED_TRACE(f);
        // Both the states and the sentinels are reset, or the second flag would start from a later
        // state and could pass on outputs left by the first.
        freshStores();
        for (auto& o : out) {
            for (double& v : o) v = -7.0;
        }
        flagged(f);
        EXPECT_EQ(status(), "");
        for (int k = 0; k < 3; ++k) {
            EXPECT_IDENTICAL_BITS(expected.out0[k], out[0][k]);
            EXPECT_IDENTICAL_BITS(expected.out1[k], out[1][k]);
            EXPECT_IDENTICAL_BITS(expected.out2[k], out[2][k]);
        }
    }
}

// The host attached its signals after the first sizes call; a second sizes
// call through the same locator declares the same ports again, and the
// next step still reads and writes the host's buffers.
TEST_F(FlaggedCall, ASecondSizesCallKeepsTheAttachedSignals) {
    StepInputs direct;
    direct.in0 = {in0[0], in0[1], in0[2]};
    freshStores();
    const StepOutputs expected = runStep(direct);
    SizesArguments args;
    args.locator = locatorOf(record());
    ASSERT_FALSE(callEntry(0, args.list()).outcome.raised);
    ASSERT_EQ(9, record()->sizes[sizes::inputPorts]);
    ASSERT_EQ(3, record()->sizes[sizes::outputPorts]);
    // Checks the addresses, since a port table rebuilt with null signals would still have the
    // right counts and widths.
    EXPECT_EQ(in0, record()->inputPorts[0].signal);
    EXPECT_EQ(out[2], record()->outputPorts[2].signal);
    EXPECT_EQ(3, record()->inputPorts[0].width);
    // The reference step above moved the states, so they are reloaded before the flagged step is
    // compared with it.
    freshStores();
    flagged(104.0);
    EXPECT_EQ(status(), "");
    for (int k = 0; k < 3; ++k) {
        EXPECT_IDENTICAL_BITS(expected.out0[k], out[0][k]);
        EXPECT_IDENTICAL_BITS(expected.out1[k], out[1][k]);
        EXPECT_IDENTICAL_BITS(expected.out2[k], out[2][k]);
    }
}

TEST_F(FlaggedCall, SampleTimeFlagDoesWhatTheCallbackDoes) {
    // Sets bit 12 beforehand so that its clearing can be observed; the expected word then has bit
    // 11 set, bit 12 clear and the others as they were.
    setFlagsWord(*record(), flagsWord(*record()) | 0x1000u);
    const std::uint32_t before = flagsWord(*record());
    flagged(101);
    EXPECT_EQ(flagsWord(*record()), (before & ~0x1800u) | 0x0800u);
    EXPECT_IDENTICAL_BITS(-1.0, record()->sampleTime[0]);
    EXPECT_IDENTICAL_BITS(0.0, record()->offsetTime[0]);
}

// The host asks about port 3, but the block's data type callbacks change port 0, so port 3 keeps
// type 0. The dimension and symbolic flags do pass the 3 on, together with the width 6 or the
// value 42.
TEST_F(FlaggedCall, RegisteredCallbacksGetTheHostsArguments) {
    flagged(113);
    EXPECT_EQ(record()->inputPorts[0].dataTypeId, 7);
    EXPECT_EQ(record()->inputPorts[3].dataTypeId, 0);
    flagged(114);
    EXPECT_EQ(record()->outputPorts[0].dataTypeId, 7);
    flagged(132);
    EXPECT_EQ(record()->inputPorts[0].dataTypeId, 0);
    EXPECT_EQ(record()->outputPorts[0].dataTypeId, 0);
    flagged(126);
    EXPECT_EQ(seen.what, "dims in");
    EXPECT_EQ(seen.port, 3);
    EXPECT_EQ(seen.value, 6);
    flagged(127);
    EXPECT_EQ(seen.what, "dims out");
    flagged(149);
    EXPECT_EQ(seen.what, "symbolic in");
    EXPECT_EQ(seen.port, 3);
    EXPECT_EQ(seen.value, 42);
    flagged(150);
    EXPECT_EQ(seen.what, "symbolic out");
    EXPECT_EQ(status(), "");
}

// The host's own entries, as a block other than ours would register them.
void hostWidth(SimStruct*, std::int32_t port, std::int32_t width) { seen = {"width", port, width}; }
void hostRecordEntry(SimStruct*) { seen = {"record entry", -1, -1}; }

TEST_F(FlaggedCall, WithoutDimensionInfoTheEntryIsAWidthCallback) {
    SimStruct& s = *record();
    // Drops the block's own registrations, so whatever runs from here on was put in by the test.
    s.callbacks = {};
    setFlagsWord(s, flagsWord(s) & ~flagbits::dimensionInfoCallbacks);
    s.callbacks.inputPortDimension.width = hostWidth;
    flagged(115);
    EXPECT_EQ(seen.what, "width");
    EXPECT_EQ(seen.port, 3);
    EXPECT_EQ(seen.value, 5);
    EXPECT_EQ(status(), "");
    // 126 and 149 fail because the bit is clear, and the other four because their entries are
    // empty. The status need not be cleared between calls, since a new report is written from the
    // start of the same buffer.
    for (auto [flag, callback] : {std::pair{126.0, "mdlSetInputPortDimensionInfo"},
                                  std::pair{149.0, "mdlSetInputPortSymbolicDimensions"},
                                  std::pair{116.0, "mdlSetOutputPortWidth"},
                                  std::pair{117.0, "mdlStart"},
                                  std::pair{113.0, "mdlSetInputPortDataType"},
                                  std::pair{132.0, "mdlSetDefaultPortDataTypes"}}) {
        SCOPED_TRACE(flag);
        flagged(flag);
        EXPECT_EQ(status(), unexpectedCall(callback));
    }
    // errorStatus still holds the last report from the loop, so this call is judged by seen alone.
    s.callbacks.setWorkWidths = hostRecordEntry;
    seen = {};
    flagged(111);
    EXPECT_EQ(seen.what, "record entry");
}

// Every other entry a host may register runs with the host's arguments: the
// port from the host argument field and the proposed value of its kind.
void workWidths(SimStruct*) { seen = {"work widths", -1, -1}; }
void checkParams(SimStruct*) { seen = {"check parameters", -1, -1}; }
void outputWidthEntry(SimStruct*, std::int32_t port, std::int32_t v) { seen = {"output width", port, v}; }
void inComplex(SimStruct*, std::int32_t port, std::int32_t v) { seen = {"complex in", port, v}; }
void outComplex(SimStruct*, std::int32_t port, std::int32_t v) { seen = {"complex out", port, v}; }
// Folds two doubles into one integer so that their order can be checked: a period of 0.5 and an
// offset of 2.0 give 0.5 * 10 + 2 = 7, while swapped they would give 20.
void inSampleTime(SimStruct*, std::int32_t port, double period, double offset) {
    seen = {"sample time in", port, static_cast<std::int32_t>(period * 10 + offset)};
}
void outSampleTime(SimStruct*, std::int32_t port, double period, double offset) {
    seen = {"sample time out", port, static_cast<std::int32_t>(period * 10 + offset)};
}
void frame(SimStruct*, std::int32_t port, std::int32_t v) { seen = {"frame", port, v}; }
void defaultDims(SimStruct*) { seen = {"default dims", -1, -1}; }
void defaultComplex(SimStruct*) { seen = {"default complex", -1, -1}; }
// This flag's single argument is read from the same host field as a port number, so it is recorded
// as the port.
void pass(SimStruct*, std::int32_t port) { seen = {"propagation", port, -1}; }

TEST_F(FlaggedCall, EveryEntryTheHostRegisteredRunsWithItsArguments) {
    SimStruct& s = *record();
    CallbackTable& t = s.callbacks;
    // These are the entries the sizes call leaves empty; without them the same flags give the
    // unexpected-call reports of the table test.
    t.setWorkWidths = workWidths;
    t.checkParameters = checkParams;
    t.inputPortComplexSignal = inComplex;
    t.outputPortComplexSignal = outComplex;
    t.inputPortSampleTime = inSampleTime;
    t.outputPortSampleTime = outSampleTime;
    t.inputPortFrameData = frame;
    t.defaultPortDimensionInfo = defaultDims;
    t.defaultPortComplexSignals = defaultComplex;
    t.initializePropagationPass = pass;
    CallArguments& a = holder.modelInfo.callArguments;
    a.proposedComplexity = 1;
    a.proposedPeriod = 0.5;
    a.proposedOffset = 2.0;
    a.proposedFrameData = 9;
    const struct {
        double flag;
        Seen expected;
    } cases[] = {
        {111, {"work widths", -1, -1}},     {112, {"check parameters", -1, -1}},
        {120, {"complex in", 3, 1}},        {121, {"complex out", 3, 1}},
        {122, {"sample time in", 3, 7}},    {123, {"sample time out", 3, 7}},
        {128, {"frame", 3, 9}},             {131, {"default dims", -1, -1}},
        {133, {"default complex", -1, -1}}, {142, {"propagation", 3, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // Cleared for each flag, so an entry that does not run cannot pass on the values left by
        // the one before.
        seen = {};
        flagged(c.flag);
        EXPECT_EQ(status(), "");
        EXPECT_EQ(seen.what, c.expected.what);
        EXPECT_EQ(seen.port, c.expected.port);
        EXPECT_EQ(seen.value, c.expected.value);
    }
    // The width entries while flags bit 0 is clear, for outputs too.
    setFlagsWord(s, flagsWord(s) & ~flagbits::dimensionInfoCallbacks);
    t.outputPortDimension.width = outputWidthEntry;
    flagged(116);
    EXPECT_EQ(seen.what, "output width");
    EXPECT_EQ(seen.value, 5);
    // Without the dimension entries, or without the host's own symbolic
    // functions, the symbolic-dimension flags run nothing.
    setFlagsWord(s, flagsWord(s) | flagbits::dimensionInfoCallbacks);
    // The symbolic handlers only test that a dimension entry is present and then look for the
    // host's function. Null functions here, and a null extensions pointer further down, both count
    // as handled, so no report appears.
    holder.extensions = {nullptr, nullptr};
    seen = {};
    for (double f : {149.0, 150.0}) {
        flagged(f);
        EXPECT_EQ(status(), "");
    }
    record()->extensions = nullptr;
    for (double f : {149.0, 150.0}) flagged(f);
    EXPECT_EQ(seen.what, "");
    EXPECT_EQ(status(), "");
    // With the entry gone, flag 150 is unexpected even though its handler would not have called
    // that entry.
    t.outputPortDimension.dimensionInfo = nullptr;
    for (auto [flag, callback] : {std::pair{127.0, "mdlSetOutputPortDimensionInfo"},
                                  std::pair{150.0, "mdlSetOutputPortSymbolicDimensions"}}) {
        flagged(flag);
        EXPECT_EQ(status(), unexpectedCall(callback));
    }
}

// A missing entry, or the wrong role of a dimension entry for the flags-word
// bit 0, is the UnexpectedFunctionCall report naming the callback.
TEST_F(FlaggedCall, AnEntryThatIsMissingOrInTheOtherRoleIsUnexpected) {
    SimStruct& s = *record();
    s.callbacks.outputPortDataType = nullptr;
    s.callbacks.inputPortDimension.dimensionInfo = nullptr;
    const struct {
        double flag;
        // Decides which role the dimension entries may play: set for dimension information, clear
        // for widths. Flag 114 does not look at it.
        bool dimensionInfoBit;
        std::string status;
    } cases[] = {
        {114, true, unexpectedCall("mdlSetOutputPortDataType")},
        {126, true, unexpectedCall("mdlSetInputPortDimensionInfo")},
        {149, true, unexpectedCall("mdlSetInputPortSymbolicDimensions")},
        {115, false, unexpectedCall("mdlSetInputPortWidth")},  // bit clear, but no width entry
        {127, false, unexpectedCall("mdlSetOutputPortDimensionInfo")},
        {150, false, unexpectedCall("mdlSetOutputPortSymbolicDimensions")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // Only the one bit varies between cases; the rest of the flags word is carried over,
        // because the sizes call stored other declarations there.
        const std::uint32_t others = flagsWord(s) & ~flagbits::dimensionInfoCallbacks;
        setFlagsWord(s, others | (c.dimensionInfoBit ? flagbits::dimensionInfoCallbacks : 0u));
        flagged(c.flag);
        EXPECT_EQ(status(), c.status);
    }
}

// Task id -2 from the host argument field goes to mdlOutputs as it is; the
// step is the same.
TEST_F(FlaggedCall, OutputsFlagWithTaskIdMinusTwoRunsTheStep) {
    StepInputs direct;
    direct.in0 = {in0[0], in0[1], in0[2]};
    freshStores();
    const StepOutputs expected = runStep(direct);
    freshStores();
    // The output handler passes -2 through and turns any other value into task id 0, so the 3 from
    // SetUp reaches mdlOutputs as 0 in the other tests.
    record()->sizes[sizes::hostArgument] = -2;
    flagged(104);
    EXPECT_EQ(status(), "");
    for (int k = 0; k < 3; ++k) EXPECT_IDENTICAL_BITS(expected.out0[k], out[0][k]);
}

// A flagged call without a result array, without an argument array, or with
// no flag argument in it: nothing to act on, or no flag.
TEST_F(FlaggedCall, CallsWithoutTheirArraysAreHarmless) {
    const mxArray* withoutFlag[4] = {time.get(), nullptr, input.get(), nullptr};
    mxArray* results[2] = {nullptr, reinterpret_cast<mxArray*>(record())};
    // Without result slots there is no record to report on, so the call returns before it looks at
    // the flag and the status stays empty.
    EXPECT_FALSE(mex::callMexFunction(-1, nullptr, 4, withoutFlag).raised);
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(mex::callMexFunction(-1, results, 4, nullptr).raised);
    EXPECT_EQ(status(), diag("SimStructInvalidFlagInSimulinkC"));
    // Cleared so that the next call has to raise the report itself; a null flag argument is read
    // as flag 0, just like a missing argument array.
    holder.record.errorStatus = nullptr;
    EXPECT_FALSE(mex::callMexFunction(-1, results, 4, withoutFlag).raised);
    EXPECT_EQ(status(), diag("SimStructInvalidFlagInSimulinkC"));
    for (double o : out[0]) EXPECT_IDENTICAL_BITS(-7.0, o) << "no step ran";
}

TEST_F(FlaggedCall, ErrorStatusGoesToTheRootRecord) {
    host::HostRecord rootHolder;
    ASSERT_TRUE(host::initHostRecord(rootHolder, "root"));
    record()->root = &rootHolder.record;
    flagged(111);
    // The report is written into the root's own message buffer, not merely pointed to from there,
    // so the buffer of the called record must stay empty.
    EXPECT_EQ(rootHolder.record.errorStatus, rootHolder.modelInfo.errorMessage);
    EXPECT_EQ(std::string(rootHolder.modelInfo.errorMessage), unexpectedCall("mdlSetWorkWidths"));
    EXPECT_EQ(holder.record.errorStatus, nullptr);
    EXPECT_EQ(holder.modelInfo.errorMessage[0], '\0');
    // This diagnostic is a fixed text set on the called record, without a buffer, and it has to
    // end up on the root as well.
    flagged(144);
    EXPECT_EQ(std::string(rootHolder.record.errorStatus), diag("SimStructUnexpectedGetSimState"));
    host::releaseHostRecord(rootHolder);
}

TEST_F(FlaggedCall, RecordsTheHostDoesNotHoldAreLeftAlone) {
    // A zeroed record that was never registered with the host layer. Flag 104 is tried too because
    // its short path also comes after the liveness check; a step here would meet null port tables.
    SimStruct stranger{};
    flagged(mex::scalar(108).get(), &stranger);
    flagged(mex::scalar(104).get(), &stranger);
    EXPECT_EQ(stranger.errorStatus, nullptr);
    // The memory is still valid after the release, but the record no longer counts as live, so the
    // flag must leave no trace in it.
    host::releaseHostRecord(holder);
    flagged(108);
    EXPECT_EQ(holder.record.errorStatus, nullptr);
    ASSERT_TRUE(host::initHostRecord(holder, "VesperlanthornSfunc"));  // for TearDown
}

TEST_F(FlaggedCall, UnexpectedCallReportIsCappedAt1023Bytes) {
    char* buffer = holder.modelInfo.errorMessage;
    // The length of the report without a name, from which the name lengths below are worked out to
    // hit the cap exactly.
    const std::string head = unexpectedCall("");
    const std::size_t frame = head.size();

    // A report that fits is copied with its terminator over older text.
    std::memset(buffer, '#', 1023);
    diagnostics::reportUnexpectedFunctionCall(record(), "mdlStart");
    EXPECT_EQ(std::string(buffer), unexpectedCall("mdlStart"));

    // 1022 characters fit with the terminator.
    std::string name(1022 - frame, 'n');
    std::memset(buffer, '#', 1023);
    diagnostics::reportUnexpectedFunctionCall(record(), name.c_str());
    EXPECT_EQ(std::string(buffer), unexpectedCall(name.c_str()));

    // Longer reports are cut at 1023 bytes; the last byte of the buffer is
    // left as it was.
    for (std::size_t extra : {1u, 2u, 3000u}) {
        SCOPED_TRACE(extra);
        name.assign(1022 - frame + extra, 'n');
        // The zero in the last byte is what ends a cut report, since the function writes no
        // terminator at the cap; text left in that byte would let the string run on.
        std::memset(buffer, 0, errorMessageCapacity);
        diagnostics::reportUnexpectedFunctionCall(record(), name.c_str());
        EXPECT_EQ(std::string(buffer), unexpectedCall(name.c_str()).substr(0, 1023));
        EXPECT_EQ(buffer[1023], '\0');
        EXPECT_EQ(holder.record.errorStatus, buffer);
    }
}

}  // namespace
}  // namespace vesperlanthorn::testing

// The block's callbacks on a block record, called directly as the host may.
#include <array>
#include <cstring>

#include "core/snapshot.h"
#include "sfunction/block.h"
#include "call_helpers_test.h"
#include "sfunction/diagnostics.h"
#include "test_support/step_io.h"

namespace vesperlanthorn::testing {
namespace {

class BlockCallbacks : public HostRecordTest {};

TEST_F(BlockCallbacks, InitializeSizesDeclaresTheBlock) {
    SimStruct& s = *record();
    // All ones in the three bit fields let the checks tell a merged write from a replacing one; on
    // zeroed fields both would give the same value.
    s.blockProperty = 0xFF;
    setFlagsWord(s, 0xFFFFFFFFu);
    setOptionsWord(s, 0xFFFFFFFFu);
    // Stale counts that have to become 1 and 0. On a zeroed record a missing write of the zero
    // would go unnoticed.
    s.sizes[sizes::sampleTimes] = 5;
    s.sizes[sizes::continuousStates] = 4;
    mdlInitializeSizes(&s);

    EXPECT_EQ(s.sizes[sizes::dialogParamsExpected], 0);
    EXPECT_EQ(s.sizes[sizes::continuousStates], 0);
    EXPECT_EQ(s.sizes[sizes::discreteStates], 0);
    // The field's mask is 0x0E: 0xFF without it is 0xF1, and the value 1 placed at bit 1 adds
    // 0x02.
    EXPECT_EQ(s.blockProperty, 0xF3) << "bits 1 to 3 hold 1, the rest stay";
    // The field's mask is 0x00780000: all ones without it are 0xFF87FFFF, and the value 1 placed
    // at bit 19 adds 0x00080000.
    EXPECT_EQ(flagsWord(s), 0xFF8FFFFFu) << "bits 19 to 22 hold 1, the rest stay";
    EXPECT_EQ(optionsWord(s), 0x20080002u) << "replaced, not merged";
    // Both counts are asserted, not just expected, because the loops below index the port tables
    // and must not run on absent ones.
    ASSERT_EQ(s.sizes[sizes::inputPorts], 9);
    ASSERT_EQ(s.sizes[sizes::outputPorts], 3);
    // Indexed by port. Ports 7 and 8 differ in type because they carry the integers faultEnable
    // and faultCount; port 6 is the scalar mode, a double like the vectors before it.
    const std::array<std::int32_t, 9> widths{3, 4, 3, 4, 3, 3, 1, 1, 1};
    const std::array<std::int32_t, 9> types{0, 0, 0, 0, 0, 0, 0, 7, 7};
    for (int p = 0; p < 9; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(s.inputPorts[p].width, widths[static_cast<std::size_t>(p)]);
        EXPECT_EQ(s.inputPorts[p].dataTypeId, types[static_cast<std::size_t>(p)]);
        EXPECT_EQ(s.inputPorts[p].complexity, 0);
        EXPECT_EQ(s.inputPorts[p].directFeedthrough, 1);
        EXPECT_EQ(s.inputPorts[p].contiguous, 1);
    }
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(s.outputPorts[p].width, 3);
        EXPECT_EQ(s.outputPorts[p].dataTypeId, 0);
        EXPECT_EQ(s.outputPorts[p].complexity, 0);
    }
    EXPECT_EQ(s.sizes[sizes::sampleTimes], 1);
    for (int i : {sizes::integerWork, sizes::realWork, sizes::pointerWork, sizes::modes,
                  sizes::nonsampledZeroCrossings}) {
        EXPECT_EQ(s.sizes[i], 0) << "position " << i;
    }
    EXPECT_STREQ(holder.versionLabel, "10.2");
}

// The label is the only thing that needs genericService, so the declarations on both sides of it
// must still be complete when the pointer is null.
TEST_F(BlockCallbacks, NoGenericServiceSkipsOnlyTheVersionLabel) {
    holder.modelInfo.genericService = nullptr;
    mdlInitializeSizes(record());
    EXPECT_EQ(record()->sizes[sizes::inputPorts], 9);
    EXPECT_EQ(record()->sizes[sizes::sampleTimes], 1);
    EXPECT_EQ(optionsWord(*record()), 0x20080002u);
    EXPECT_STREQ(holder.versionLabel, "");
}

// Records a generic-service call without a holder behind the record.
struct ServiceCall {
    // The -1 defaults differ from the 299 and 0 the test expects, so a call that never arrived
    // cannot look like a correct one.
    int calls = 0;
    std::int32_t code = -1, value = -1;
    std::string text;
} lastService;

// The data pointer is copied into a string at once, so the check does not depend on how long the
// caller's text lives. A null pointer is recorded as empty text.
std::int32_t recordingService(SimStruct*, std::int32_t code, std::int32_t value, const void* data) {
    ++lastService.calls;
    lastService.code = code;
    lastService.value = value;
    lastService.text = data != nullptr ? static_cast<const char*>(data) : "";
    return 1;
}

TEST_F(BlockCallbacks, VersionLabelGoesThroughCode299) {
    // The recorder is shared by the whole process, so it is cleared before the call count is
    // relied on.
    lastService = {};
    holder.modelInfo.genericService = recordingService;
    mdlInitializeSizes(record());
    EXPECT_EQ(lastService.calls, 1);
    EXPECT_EQ(lastService.code, 299);
    EXPECT_EQ(lastService.value, 0);
    EXPECT_EQ(lastService.text, "10.2");
}

// Two parameters against an expected count of 0 make mdlInitializeSizes return right after it has
// stored that count. The host can then see the mismatch, while no other field has changed.
TEST_F(BlockCallbacks, DialogParametersStopAfterTheExpectedCount) {
    SimStruct& s = *record();
    s.dialogParamCount = 2;
    // A different value at each position, such as 1003 at position 3, shows a write to the wrong
    // position as well as a missing one.
    for (int i = 0; i < sizes::count; ++i) s.sizes[i] = 1000 + i;
    s.blockProperty = 0x55;
    mdlInitializeSizes(&s);
    for (int i = 0; i < sizes::count; ++i) {
        EXPECT_EQ(s.sizes[i], i == sizes::dialogParamsExpected ? 0 : 1000 + i) << "position " << i;
    }
    EXPECT_EQ(s.blockProperty, 0x55);
    EXPECT_EQ(s.inputPorts, nullptr);
    EXPECT_STREQ(holder.versionLabel, "");
}

// Stands for a host that turns down a port count: a result of 0 is what the block takes as
// refusal.
std::int32_t refuse(void*, std::int32_t) { return 0; }

TEST_F(BlockCallbacks, RefusedInputPortCountStopsBeforeThePorts) {
    SimStruct& s = *record();
    s.setNumInputPorts = {refuse, nullptr};
    mdlInitializeSizes(&s);
    // From a zeroed byte, the value 1 in bits 1 to 3 gives 0x02. Together with the flag bit below
    // it shows how far the callback got before it returned.
    EXPECT_EQ(s.blockProperty, 0x02) << "what came before the refusal stays declared";
    EXPECT_EQ(flagsWord(s), 1u << 19);
    EXPECT_EQ(s.inputPorts, nullptr);
    EXPECT_EQ(s.sizes[sizes::outputPorts], 0);
    // Sample times and options are declared after the ports, so their zeros show that the callback
    // returned instead of skipping only the ports.
    EXPECT_EQ(s.sizes[sizes::sampleTimes], 0);
    EXPECT_EQ(optionsWord(s), 0u);
}

// A record without the operation cannot take ports, as if it refused.
TEST_F(BlockCallbacks, AMissingPortCountOperationIsARefusal) {
    SimStruct& s = *record();
    s.setNumInputPorts = {nullptr, nullptr};
    mdlInitializeSizes(&s);
    EXPECT_EQ(s.inputPorts, nullptr);
    EXPECT_EQ(s.sizes[sizes::sampleTimes], 0);
}

// Without model information, or without the host's services in it, the
// dimension callbacks accept nothing and the version label goes nowhere.
TEST_F(BlockCallbacks, WithoutTheHostsServicesNothingIsForwarded) {
    SimStruct& s = *record();
    DimensionsInfo proposal{3, 1, {3, 0, 0, 0}};
    EXPECT_EQ(0, mdlSetInputPortDimensionInfo(&s, 0, &proposal));
    EXPECT_EQ(0, mdlSetOutputPortDimensionInfo(&s, 0, &proposal));
    holder.modelInfo.genericService = nullptr;
    mdlInitializeSizes(&s);
    EXPECT_EQ(s.sizes[sizes::inputPorts], 9);
    EXPECT_STREQ(holder.versionLabel, "");
    // Now the whole structure is gone, not just the pointers in it, so each callback has to test
    // modelInfo itself before it looks for a service.
    s.modelInfo = nullptr;
    EXPECT_EQ(0, mdlSetInputPortDimensionInfo(&s, 0, &proposal));
    EXPECT_EQ(0, mdlSetOutputPortDimensionInfo(&s, 0, &proposal));
    mdlInitializeSizes(&s);
    EXPECT_EQ(optionsWord(s), 0x20080002u);
}

// The input side is complete by the time the output count is refused, down to the type of the last
// port, and it is not rolled back. The output table, sample times, options and label all come
// later and stay untouched.
TEST_F(BlockCallbacks, RefusedOutputPortCountStopsAfterTheInputPorts) {
    SimStruct& s = *record();
    s.setNumOutputPorts = {refuse, nullptr};
    mdlInitializeSizes(&s);
    ASSERT_EQ(s.sizes[sizes::inputPorts], 9);
    EXPECT_EQ(s.inputPorts[8].dataTypeId, 7);
    EXPECT_EQ(s.outputPorts, nullptr);
    EXPECT_EQ(s.sizes[sizes::sampleTimes], 0);
    EXPECT_EQ(optionsWord(s), 0u);
    EXPECT_STREQ(holder.versionLabel, "");
}

TEST_F(BlockCallbacks, SampleTimesTouchOnlyTheirFlagBits) {
    // The mask 0x1800 covers bits 11 and 12, and the callback leaves bit 11 set and bit 12 clear.
    // Thus 0 becomes 0x0800, all ones become 0xFFFFEFFF, and 0x1000 becomes 0x0800.
    for (std::uint32_t before : {0u, 0xFFFFFFFFu, 0x00001000u}) {
        SCOPED_TRACE(before);
        setFlagsWord(*record(), before);
        record()->sampleTime[0] = 9.0;
        record()->offsetTime[0] = 9.0;
        mdlInitializeSampleTimes(record());
        EXPECT_EQ(flagsWord(*record()), (before & ~0x1800u) | 0x0800u);
        EXPECT_IDENTICAL_BITS(-1.0, record()->sampleTime[0]);
        EXPECT_IDENTICAL_BITS(0.0, record()->offsetTime[0]);
    }
}

// The port argument is ignored: asking for port 5 or port 7 changes port 0 both times. The
// defaults callback likewise resets port 0 alone, so port 7 keeps the type 7 from the sizes call.
TEST_F(BlockCallbacks, DataTypeCallbacksChangePortZeroOnly) {
    SimStruct& s = *record();
    mdlInitializeSizes(&s);
    mdlSetInputPortDataType(&s, 5, 7);
    EXPECT_EQ(s.inputPorts[0].dataTypeId, 7);
    EXPECT_EQ(s.inputPorts[5].dataTypeId, 0);
    mdlSetInputPortDataType(&s, 7, 1);
    EXPECT_EQ(s.inputPorts[0].dataTypeId, 1);
    EXPECT_EQ(s.inputPorts[7].dataTypeId, 7);
    mdlSetOutputPortDataType(&s, 2, 3);
    EXPECT_EQ(s.outputPorts[0].dataTypeId, 3);
    EXPECT_EQ(s.outputPorts[2].dataTypeId, 0);
    mdlSetDefaultPortDataTypes(&s);
    EXPECT_EQ(s.inputPorts[0].dataTypeId, 0);
    EXPECT_EQ(s.outputPorts[0].dataTypeId, 0);
    EXPECT_EQ(s.inputPorts[7].dataTypeId, 7);
}

struct DimensionCall {
    SimStruct* record = nullptr;
    std::int32_t port = -1;
    const DimensionsInfo* proposal = nullptr;
    bool output = false;
} lastDimensionCall;

// The results 11 and 12 are arbitrary but distinct, so the test can see that the callback returns
// the service's own answer and that inputs and outputs are not crossed.
std::int32_t inputDimensions(SimStruct* s, std::int32_t port, const DimensionsInfo* d) {
    lastDimensionCall = {s, port, d, false};
    return 11;
}
std::int32_t outputDimensions(SimStruct* s, std::int32_t port, const DimensionsInfo* d) {
    lastDimensionCall = {s, port, d, true};
    return 12;
}

TEST_F(BlockCallbacks, DimensionInfoGoesToTheHostsServices) {
    const DimensionsInfo proposal{3, 1, {3, 0, 0, 0}};
    EXPECT_EQ(mdlSetInputPortDimensionInfo(record(), 4, &proposal), 0) << "no service: 0";
    EXPECT_EQ(mdlSetOutputPortDimensionInfo(record(), 1, &proposal), 0);
    holder.modelInfo.setInputPortDimensions = inputDimensions;
    holder.modelInfo.setOutputPortDimensions = outputDimensions;
    EXPECT_EQ(mdlSetInputPortDimensionInfo(record(), 4, &proposal), 11);
    EXPECT_EQ(lastDimensionCall.record, record());
    EXPECT_EQ(lastDimensionCall.port, 4);
    // Compares addresses, not contents: the host's proposal must reach the service as the same
    // object.
    EXPECT_EQ(lastDimensionCall.proposal, &proposal);
    EXPECT_FALSE(lastDimensionCall.output);
    EXPECT_EQ(mdlSetOutputPortDimensionInfo(record(), 1, &proposal), 12);
    EXPECT_EQ(lastDimensionCall.port, 1);
    EXPECT_TRUE(lastDimensionCall.output);
}

TEST_F(BlockCallbacks, DiagnosticsGoToTheRootRecord) {
    host::HostRecord rootHolder;
    ASSERT_TRUE(host::initHostRecord(rootHolder, "root"));
    // With root set, errors raised on this record belong to the other one, and this record's own
    // errorStatus must stay null.
    record()->root = &rootHolder.record;
    mdlGetTimeOfNextVarHit(record());
    EXPECT_STREQ(rootHolder.record.errorStatus,
                 "<diag_root><diag id=\"Simulink:SFunctions:SimStructNoMdlGetTimeOfNextVarHit\">"
                 "<arguments></arguments></diag></diag_root>");
    mdlZeroCrossings(record());
    EXPECT_STREQ(rootHolder.record.errorStatus,
                 "<diag_root><diag id=\"Simulink:SFunctions:SimStructNoMdlZeroCrossings\">"
                 "<arguments></arguments></diag></diag_root>");
    EXPECT_EQ(record()->errorStatus, nullptr);
    // The fixture's TearDown releases only its own holder, so this second record has to be
    // released here.
    host::releaseHostRecord(rootHolder);
}

TEST_F(BlockCallbacks, StartAndTerminateChangeNothing) {
    mdlInitializeSizes(record());
    // Taken after the sizes call, so the comparison covers a fully declared record and not just
    // zeros.
    const host::HostRecord before = holder;
    mdlStart(record());
    mdlTerminate(record());
    // Byte for byte on purpose: the holder was zero-filled whole, padding included.
    EXPECT_EQ(std::memcmp(&before, &holder, sizeof holder), 0);  // NOLINT(bugprone-suspicious-memory-comparison,cert-exp42-c,cert-flp37-c)
}

// The record's port tables pointed at plain port values.
void attach(SimStruct& s, StepInputs& in, StepOutputs& out) {
    // Listed in port order. The record keeps only these addresses, so in and out must outlive the
    // mdlOutputs call, and the port tables must already exist.
    const void* inputs[] = {in.in0.data(), in.in1.data(), in.in2.data(), in.in3.data(), in.in4.data(),
                            in.in5.data(), &in.mode,      &in.faultEnable, &in.faultCount};
    for (int p = 0; p < 9; ++p) s.inputPorts[p].signal = inputs[p];
    s.outputPorts[0].signal = out.out0.data();
    s.outputPorts[1].signal = out.out1.data();
    s.outputPorts[2].signal = out.out2.data();
}

TEST_F(BlockCallbacks, OutputsIsOneStepWhateverTheTaskId) {
    mdlInitializeSizes(record());
    StepInputs in;
    in.in0 = {0.25, -1.5, 3.0};
    in.in1 = {0.5, 0.5, 0.5, 0.5};
    in.in2 = {1.0, 0.0, 0.0};
    in.in3 = {0.9, 0.1, -0.3, 0.2};
    in.in4 = {0.0, 1.0, 0.0};
    in.in5 = {0.0, 0.0, 1.0};
    for (double mode : {0.0, 1.0, 2.0}) {
        in.mode = mode;
        runStep(in);  // something in the states to carry
        // The expected step and the three callback steps all have to start from this same state,
        // because a step changes the states it reads.
        const StoreSnapshot start = takeSnapshot();
        const StepOutputs expected = runStep(in);
        for (std::int32_t tid : {0, 1, -2}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " tid " << tid);
            // Without this, the second task id would continue from the first one's step and differ
            // for that reason alone.
            restoreSnapshot(start);
            StepOutputs out;
            // A sentinel: if mdlOutputs left the first output port alone, -7.0 would remain and
            // the comparison would fail.
            out.out0.fill(-7.0);
            attach(*record(), in, out);
            mdlOutputs(record(), tid);
            for (int k = 0; k < 3; ++k) {
                EXPECT_IDENTICAL_BITS(expected.out0[k], out.out0[k]);
                EXPECT_IDENTICAL_BITS(expected.out1[k], out.out1[k]);
                EXPECT_IDENTICAL_BITS(expected.out2[k], out.out2[k]);
            }
        }
    }
}

}  // namespace
}  // namespace vesperlanthorn::testing

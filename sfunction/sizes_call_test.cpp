// The sizes call: argument checks, record locator, query record, the sizes
// vector and registration in a host's record.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "sfunction/block.h"
#include "call_helpers_test.h"
#include "sfunction/mex_entry.h"

namespace vesperlanthorn::testing {
namespace {

using mex::MessageArgument;

// Expected as the first message argument of each argument error that the table below provokes.
constexpr char description[] = "MEX level2 S-function \"VesperlanthornSfunc\"";

// Takes the expected vector as its nonzero positions; each position not listed must be +0.0 bit
// for bit, so a stray -0.0 fails too. A failed ASSERT leaves just this helper, and the calling
// test goes on.
void expectVector(const SizesResult& r, const std::map<int, double>& nonZero) {
    ASSERT_FALSE(r.outcome.raised) << r.outcome.identifier;
    ASSERT_NE(r.vector, nullptr);
    ASSERT_EQ(mxGetM(r.vector.get()), 40u);
    ASSERT_EQ(mxGetN(r.vector.get()), 1u);
    ASSERT_FALSE(mxIsComplex(r.vector.get()));
    const std::vector<double> v = elements(r.vector.get());
    for (int i = 0; i < 40; ++i) {
        const auto it = nonZero.find(i);
        EXPECT_IDENTICAL_BITS(it != nonZero.end() ? it->second : 0.0, v[static_cast<std::size_t>(i)])
            << "position " << i;
    }
}

// Position 23 is 0x20082002: bits 1, 13, 19 and 29. A host's record gives the same values except
// at position 31, where the lowest bit is set as well and 524290 becomes 524291.
const std::map<int, double> queryNoParameters = {
    {2, 3}, {3, 9}, {6, 1}, {19, 8480229}, {23, 537403394}, {31, 524290}};

// The helpers of both calls: the flag's first element, its truncation.
TEST(SizesCall, FirstElementAndTruncation) {
    // Compared as bits because -0.0 == 0.0 would hide a lost sign.
    EXPECT_IDENTICAL_BITS(-0.0, firstElementOf(mex::doubleMatrix(2, 2, {-0.0, 1, 2, 3}).get()));
    EXPECT_IDENTICAL_BITS(2.5, firstElementOf(mex::complexScalar(2.5, 1.0).get()));
    EXPECT_IDENTICAL_BITS(0.0, firstElementOf(mex::doubleMatrix(0, 0).get()));  // nothing to read
    // Values are cut towards zero: 2147483647.9 still fits an int32 after the cut, and so does
    // -2147483648.9. Those that do not fit, and NaN, give INT32_MIN, so that result alone does not
    // tell a real minimum from an overflow.
    const struct {
        double value;
        std::int32_t truncated;
    } cases[] = {{104.9, 104}, {-0.5, 0}, {2147483647.9, 2147483647}, {-2147483648.9, INT32_MIN},
                 {2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN},
                 {std::numeric_limits<double>::quiet_NaN(), INT32_MIN}};
    for (const auto& c : cases) EXPECT_EQ(c.truncated, truncateToInt32(c.value)) << c.value;
}

TEST(SizesCall, CommandLineQueryWithFourArguments) {
    SizesArguments args;
    // Left-hand counts 0 and 1 both deliver the vector, because a MEX function may set its first
    // result even when the count is 0.
    expectVector(callEntry(0, args.list()), queryNoParameters);
    expectVector(callEntry(1, args.list()), queryNoParameters);  // stateless: same again
    EXPECT_EQ(mex::liveCallocBlocks(), 0u) << "the query record outlived the call";
}

TEST(SizesCall, DialogParametersLeaveOnlyTheExpectedCountDeclared) {
    SizesArguments args;
    args.dialog.push_back(mex::scalar(1.0));
    args.dialog.push_back(mex::text("p"));
    // Two dialog parameters leave positions 2, 3, 6 and 31 at 0, and position 23 shrinks from
    // 537403394 to 8192, which is bit 13 alone. The version stamp at position 19 stays.
    expectVector(callEntry(1, args.list()), {{19, 8480229}, {23, 8192}});
}

TEST(SizesCall, InterfaceVersionExport) {
    std::uint32_t builtBy = 0, api = 0;
    mexfilerequiredapiversion(&builtBy, &api);
    EXPECT_EQ(builtBy, 131595u);
    EXPECT_EQ(api, 117440512u);
}

// One row of the argument table. The flag is a function and not an array, so the static table
// holds no mex array and each test makes a fresh one to own.
struct ArgumentCase {
    const char* name;
    int nlhs;
    int nrhs;               // how many of time, locator, input, flag are passed
    mex::Array (*flag)();   // the flag argument
    const char* identifier; // null: accepted
    bool withNumber4;       // the TooFewRHSArguments form
};

mex::Array flagOf(double v) { return mex::scalar(v); }

// Some rows break more than one rule and so fix the order of the checks. ThreeArgumentsTwoResults
// reports the missing argument, and TwoResults the surplus result although 0.5 is no valid flag.
// -2147483648 fits an int32 and fails just for its value, while 2147483648 already fails as no
// integer.
const ArgumentCase argumentCases[] = {
    {"NoArguments", 0, 0, [] { return flagOf(0); }, "TooFewRHSArguments", true},
    {"ThreeArgumentsTwoResults", 2, 3, [] { return flagOf(0); }, "TooFewRHSArguments", true},
    {"TwoResults", 2, 4, [] { return flagOf(0.5); }, "TooManyLHSArguments", false},
    {"FlagHalf", 1, 4, [] { return flagOf(0.5); }, "ForthRHSArgIsNotInteger", false},
    {"FlagTwo", 1, 4, [] { return flagOf(2); }, "InvalidFlagPassedToSfcn", false},
    {"FlagOne", 0, 4, [] { return flagOf(1); }, "InvalidFlagPassedToSfcn", false},
    {"FlagNegativeZero", 1, 4, [] { return flagOf(-0.0); }, nullptr, false},
    {"FlagOneByTwo", 1, 4, [] { return mex::doubleMatrix(1, 2); }, "ForthRHSArgIsNotInteger", false},
    {"FlagEmpty", 1, 4, [] { return mex::doubleMatrix(0, 0); }, "ForthRHSArgIsNotInteger", false},
    {"FlagComplex", 1, 4, [] { return mex::complexScalar(0, 0); }, "ForthRHSArgIsNotInteger", false},
    {"FlagChar", 1, 4, [] { return mex::text("0"); }, "ForthRHSArgIsNotInteger", false},
    {"FlagCell", 1, 4, [] { return mex::cell(1, 1); }, "ForthRHSArgIsNotInteger", false},
    {"FlagNaN", 1, 4, [] { return flagOf(std::numeric_limits<double>::quiet_NaN()); },
     "ForthRHSArgIsNotInteger", false},
    {"FlagInfinite", 1, 4, [] { return flagOf(-std::numeric_limits<double>::infinity()); },
     "ForthRHSArgIsNotInteger", false},
    {"FlagBeyondInt32", 1, 4, [] { return flagOf(2147483648.0); }, "ForthRHSArgIsNotInteger", false},
    {"FlagMostNegativeInt32", 1, 4, [] { return flagOf(-2147483648.0); },
     "InvalidFlagPassedToSfcn", false},
};

class ArgumentChecks : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentChecks, FirstFailingCheckRaisesAlone) {
    const ArgumentCase& c = GetParam();
    SizesArguments args;
    args.flag = c.flag();
    std::vector<const mxArray*> list = args.list();
    // Cuts arguments from the end: with nrhs 3 the flag is not passed. The table must stay at 4 or
    // below, since a longer list would be filled up with null pointers.
    list.resize(static_cast<std::size_t>(c.nrhs));
    const SizesResult r = callEntry(c.nlhs, list);
    if (c.identifier == nullptr) {
        expectVector(r, queryNoParameters);
        return;
    }
    ASSERT_TRUE(r.outcome.raised);
    EXPECT_EQ(r.outcome.identifier, std::string(idPrefix) + c.identifier);
    std::vector<MessageArgument> expected{std::string(description)};
    // The too-few error also carries the number 4, the count of arguments the call needs.
    if (c.withNumber4) expected.emplace_back(4.0);
    EXPECT_EQ(r.outcome.arguments, expected);
    EXPECT_EQ(r.vector, nullptr) << "no sizes vector after an error";
    EXPECT_EQ(mex::liveCallocBlocks(), 0u);
}

// gtest accepts only letters, digits and underscores in these names, and they must be unique,
// which binds the name column of the table.
INSTANTIATE_TEST_SUITE_P(SizesCall, ArgumentChecks, ::testing::ValuesIn(argumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Handlers the host put in its record before the sizes call.
void hostRecordCallback(SimStruct*) {}
// The tests compare the addresses of these functions and need nothing from a call, so the bodies
// are empty; one function serves all slots with the same signature.
void hostPortIntCallback(SimStruct*, std::int32_t, std::int32_t) {}
void hostPortCallback(SimStruct*, std::int32_t) {}
void hostSampleTimeCallback(SimStruct*, std::int32_t, double, double) {}
void hostTaskCallback(SimStruct*, std::int32_t) {}

class SizesCallWithLocator : public HostRecordTest {
protected:
    // Changes just the locator and keeps the other default arguments. The arguments end with this
    // function, while the host's record stays in place for later checks.
    SizesResult callWith(mex::Array locator) {
        SizesArguments args;
        args.locator = std::move(locator);
        return callEntry(1, args.list());
    }
    // Nothing of the block reached the host's record.
    void expectRecordUntouched() {
        // A handler, the version stamp, the port count and the flags word stand as samples for the
        // whole record. Each must still hold null or 0, so a test that presets one of them cannot
        // use this helper.
        EXPECT_EQ(record()->callbacks.outputs, nullptr);
        EXPECT_EQ(record()->sizes[sizes::version], 0);
        EXPECT_EQ(record()->sizes[sizes::inputPorts], 0);
        EXPECT_EQ(flagsWord(*record()), 0u);
    }
};

TEST_F(SizesCallWithLocator, RegistersTheCallbacksAndDeclaresIntoTheHostsRecord) {
    SimStruct& s = *record();
    CallbackTable& t = s.callbacks;
    // The block has no handler for these slots, so the call must leave the host's pointers in
    // place. Filling them first tells a slot left alone from one overwritten with null.
    t.checkParameters = hostRecordCallback;
    t.setWorkWidths = hostRecordCallback;
    t.inputPortComplexSignal = hostPortIntCallback;
    t.outputPortComplexSignal = hostPortIntCallback;
    t.inputPortSampleTime = hostSampleTimeCallback;
    t.outputPortSampleTime = hostSampleTimeCallback;
    t.inputPortFrameData = hostPortIntCallback;
    t.defaultPortDimensionInfo = hostRecordCallback;
    t.defaultPortComplexSignals = hostRecordCallback;
    t.initializePropagationPass = hostPortCallback;
    t.update = hostTaskCallback;
    t.derivatives = hostRecordCallback;
    t.initializeConditions = hostRecordCallback;
    // The host's own values stand in the vector as they are.
    s.sizes[sizes::hostArgument] = -2;
    s.sizes[12] = 77;
    s.sizes[15] = -1;  // unsigned: 4294967295
    // Read as signed, so -5 comes back as -5, unlike the -1 at position 15, which comes back as
    // 2^32 - 1.
    s.sizes[39] = -5;

    // Positions 4, 12, 15 and 39 carry the host's preset values next to those the block declares.
    expectVector(callWith(locatorOf(&s)), {{2, 3}, {3, 9}, {4, -2}, {6, 1}, {12, 77},
                                            {15, 4294967295.0}, {19, 8480229}, {23, 537403394},
                                            {31, 524291}, {39, -5}});

    EXPECT_EQ(t.initializeSizes, mdlInitializeSizes);
    EXPECT_EQ(t.inputPortDimension.dimensionInfo, mdlSetInputPortDimensionInfo);
    EXPECT_EQ(t.outputPortDimension.dimensionInfo, mdlSetOutputPortDimensionInfo);
    EXPECT_EQ(t.inputPortDataType, mdlSetInputPortDataType);
    EXPECT_EQ(t.outputPortDataType, mdlSetOutputPortDataType);
    EXPECT_EQ(t.defaultPortDataTypes, mdlSetDefaultPortDataTypes);
    EXPECT_EQ(t.initializeSampleTimes, mdlInitializeSampleTimes);
    EXPECT_EQ(t.start, mdlStart);
    EXPECT_EQ(t.getTimeOfNextVarHit, mdlGetTimeOfNextVarHit);
    EXPECT_EQ(t.outputs, mdlOutputs);
    EXPECT_EQ(t.zeroCrossings, mdlZeroCrossings);
    EXPECT_EQ(t.terminate, mdlTerminate);
    for (RecordCallback c : {t.checkParameters, t.setWorkWidths, t.defaultPortDimensionInfo,
                             t.defaultPortComplexSignals, t.derivatives, t.initializeConditions}) {
        EXPECT_EQ(c, hostRecordCallback);
    }
    for (PortIntCallback c : {t.inputPortComplexSignal, t.outputPortComplexSignal,
                              t.inputPortFrameData}) {
        EXPECT_EQ(c, hostPortIntCallback);
    }
    EXPECT_EQ(t.inputPortSampleTime, hostSampleTimeCallback);
    EXPECT_EQ(t.outputPortSampleTime, hostSampleTimeCallback);
    EXPECT_EQ(t.initializePropagationPass, hostPortCallback);
    EXPECT_EQ(t.update, hostTaskCallback);

    // The record keeps the options with bit 13 and the version stamp.
    EXPECT_EQ(optionsWord(s), 0x20082002u);
    EXPECT_EQ(s.sizes[sizes::version], 8480229);
    // The host filled its pointer field, so it heard code 280 before the label.
    EXPECT_EQ(holder.code280Calls, 1);
    EXPECT_STREQ(holder.versionLabel, "10.2");
    EXPECT_EQ(s.errorStatus, nullptr);
}

TEST_F(SizesCallWithLocator, Code280OnlyWhenTheHostFilledItsPointerField) {
    // Nothing else in the record changes, so the missing pointer alone silences code 280; the
    // vector is the same with or without it.
    record()->hostOwned = nullptr;
    expectVector(callWith(locatorOf(record())), {{2, 3}, {3, 9}, {6, 1}, {19, 8480229},
                                                 {23, 537403394}, {31, 524291}});
    EXPECT_EQ(holder.code280Calls, 0);
}

// A host that filled its pointer field but offers no generic service
// hears nothing; the record is declared all the same.
TEST_F(SizesCallWithLocator, NoCode280WithoutTheGenericService) {
    holder.modelInfo.genericService = nullptr;
    expectVector(callWith(locatorOf(record())), {{2, 3}, {3, 9}, {6, 1}, {19, 8480229},
                                                 {23, 537403394}, {31, 524291}});
    EXPECT_EQ(holder.code280Calls, 0);
}

TEST_F(SizesCallWithLocator, OnlyTheFirstColumnIsRead) {
    // Four columns are accepted where a wrong number of rows is not; 524291 at position 31 shows
    // that the host's record was used and not a query record.
    expectVector(callWith(locatorOf(record(), 8480229.0, 4)),
                 {{2, 3}, {3, 9}, {6, 1}, {19, 8480229}, {23, 537403394}, {31, 524291}});
}

TEST_F(SizesCallWithLocator, WhatIsNoLocatorGetsTheQueryRecord) {
    // A real record in memory that the host does not hold; it must come out unwritten.
    SimStruct unregistered{};
    struct Case {
        const char* name;
        mex::Array locator;
    };
    // The first two stamps would pass after truncation or rounding to 8480229, so the comparison
    // has to be exact. The later rows try wrong shapes and types, and then well-formed locators
    // whose address the host does not hold.
    Case cases[] = {
        {"stamp a fraction above", locatorOf(record(), std::nextafter(8480229.0, 1e9))},
        {"stamp a fraction below", locatorOf(record(), 8480228.75)},
        {"three rows, no data", mex::doubleMatrix(3, 0)},
        {"two rows", mex::doubleMatrix(2, 1, elements(locatorOf(record()).get()))},
        {"four rows", mex::doubleMatrix(4, 1, elements(locatorOf(record()).get()))},
        {"char", mex::text("abc")},
        {"three-row cell", mex::cell(3, 1)},
        {"record not held by the host", locatorOf(&unregistered)},
        {"null address", locatorOf(nullptr)},
        {"forged address", mex::doubleMatrix(3, 1, {123456.0, -7.0, 8480229.0})},
        {"halves beyond 32 bits", mex::doubleMatrix(3, 1, {1e12, -1e12, 8480229.0})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectVector(callWith(std::move(c.locator)), queryNoParameters);
        expectRecordUntouched();
    }
    EXPECT_EQ(unregistered.sizes[sizes::version], 0);
}

TEST_F(SizesCallWithLocator, ReleasedRecordIsNoLocator) {
    // The record's memory is still readable after the release, as the last check shows, so what
    // ends the locator is the host's release and not a lost address.
    host::releaseHostRecord(holder);
    expectVector(callWith(locatorOf(record())), queryNoParameters);
    expectRecordUntouched();
}

// A record without a model name mismatches with an empty one; a record
// without model information is declared without the host's services.
TEST_F(SizesCallWithLocator, NoModelNameAndNoModelInformation) {
    // A null name must reach the message as an empty string and not be read through the pointer.
    record()->modelName = nullptr;
    const SizesResult r = callWith(locatorOf(record()));
    ASSERT_TRUE(r.outcome.raised);
    EXPECT_EQ(r.outcome.arguments,
              (std::vector<MessageArgument>{std::string("VesperlanthornSfunc"), std::string()}));
    record()->modelName = "VesperlanthornSfunc";
    record()->modelInfo = nullptr;
    expectVector(callWith(locatorOf(record())), {{2, 3}, {3, 9}, {6, 1}, {19, 8480229},
                                                 {23, 537403394}, {31, 524291}});
    EXPECT_EQ(holder.code280Calls, 0);
}

TEST_F(SizesCallWithLocator, ModelNameMustMatchExactly) {
    // A longer name, a prefix, a change of case and an empty name, so neither a prefix match nor a
    // comparison that ignores case would pass.
    for (const char* name : {"VesperlanthornSfuncX", "Vesperlanthorn", "vesperlanthornSfunc", ""}) {
        SCOPED_TRACE(name);
        record()->modelName = name;
        const SizesResult r = callWith(locatorOf(record()));
        ASSERT_TRUE(r.outcome.raised);
        EXPECT_EQ(r.outcome.identifier, std::string(idPrefix) + "SFunctionNameMismatch");
        EXPECT_EQ(r.outcome.arguments,
                  (std::vector<MessageArgument>{std::string("VesperlanthornSfunc"), std::string(name)}));
        EXPECT_EQ(r.vector, nullptr);
        // The name is checked before anything is written, so a refused record stays as the host
        // made it.
        expectRecordUntouched();
    }
}

}  // namespace
}  // namespace vesperlanthorn::testing

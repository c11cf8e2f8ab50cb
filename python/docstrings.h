// The module's docstrings; each function's starts with its signature line.
#pragma once

namespace vesperlanthorn::python {

// The raw literals keep their line breaks as written and end at the first closing parenthesis
// followed directly by a double quote, so no text may hold that pair. ELEMENTS comes to 21 + 6 +
// 15 + 44 + 6 = 92 names; firstCallFlag is not among them, though fault rows accept it.
inline constexpr const char* moduleDoc = R"(The Vesperlanthorn attitude-control block, stepped from Python.

One block per process: the block keeps all of its data in process-wide
stores, exactly as the loaded library does for its host. Every call of this
module works on that one set of stores, and state carries over from call to
call (and from one run() to the next) until it is replaced with restore().
For two independent runs in one process (a faulty run and its fault-free
twin, say), take a snapshot() first and restore() it between the runs, or
use separate processes. Calls from several threads are serialised.

The block's results are fixed to the last bit: run() returns exactly what the
`vesperlanthorn run` command writes for the same scenario, stores and seed.
The fault injector draws from the C library's rand(); the module never seeds
it itself (see seed()).

Functions: run, step, read, write, snapshot, restore, seed,
default_scenario (and in the package: read_scenario, read_outputs).
Classes: BlockState, StepOutputs. Constants (tuples of names):
  SCENARIO_COLUMNS  the 23 scenario columns in0_0 .. in5_2, in6, in7, in8
  OUTPUT_COLUMNS    the 9 output columns out0_0 .. out2_2
  ELEMENTS          every named store element, store by store in store
                    order: InputStore (21), OutputStore (6), StateStore
                    (15), ParameterStore (44), then the SignalStore's
                    out0ResultElem0..2 and out2Elem0..2
  FAULT_SITES       FAULT_SITES[c - 1][s - 1] is the element whose copy 1
                    site s of fault category c overwrites (1 input,
                    2 output, 3 state, 4 parameter)
  DIFF_KINDS        the kinds of a difference from the twin, as the reports
                    write them: zero-sign, pi-flip, sign-flip, other
  DIFF_KIND_COLUMNS the same as report columns: zero_sign, pi_flip, ...
  OUTCOMES          a campaign run's outcomes: masked, zero-sign,
                    within-tolerance, changed
  IMPLEMENTATIONS   the upset study's: tmr, tmr-scrubbed, single-copy
  FAULT_CATEGORIES  input, output, state, parameter
  STORE_KEYS        the stores' short names: input .. signal
  TRAJECTORY_INTEGER_COLUMNS  the trajectory's whole-number columns
And REPORT_COLUMNS, a dict: the columns of each file the command writes, by
kind (outputs, scenario, diff, fault-script, campaign, sweep, sweep-flip,
upset, upset-timed, upset-fly, trajectory, trajectory-old,
trajectory-environment, stores).
)";

// FaultPointWrites sorts fault rows by step with a stable sort, which is what keeps the given
// order within a step. A str is taken as a path; bytes or anything not iterable raises TypeError.
// The 72 bytes a row are nine doubles of 8 bytes. The limit for integers comes from the double's
// 53-bit significand: 2^53 + 1 falls between two doubles, while 2^53 + 2 is one.
inline constexpr const char* runDoc = R"(run(scenario, faults=None) -> numpy.ndarray of shape (N, 9), float64

Runs one block step per scenario row, from the block's current state, and
returns the nine voted outputs of every step in the order of OUTPUT_COLUMNS
(out0_0..out0_2, out1_0..out1_2, out2_0..out2_2), bit for bit what the
`vesperlanthorn run` command writes for the same rows.

scenario is either
  * an array of shape (N, 23), one row per step, columns in the order of
    SCENARIO_COLUMNS (in0_0 .. in6, in7, in8), any strides, dtype float64 or
    any integer dtype (native byte order); or anything numpy.asarray turns
    into one; or
  * a mapping (a dict, a pandas DataFrame) of exactly the 23 column names to
    one-dimensional arrays of one common length N, each float64 or of an
    integer dtype (as pandas reads whole-number columns).
Integers must be exactly doubles (up to 2^53, or with the low bits zero);
in7 (faultEnable) and in8 (faultCount) must hold whole numbers from 0 to
4294967295; random faults are injected in a row only where in7 is 1.

faults writes values at the fault point of a step, after the inputs are
triplicated and the random faults injected, before the law runs: exactly
what the command's --fault-script does. It is None, the path of a fault
script (the command's file, read by the command's reader), or rows
(step, element, copy, value): step from 0, element a name of ELEMENTS, copy
1, 2 or 3, value a real number or "flip:BIT" (BIT 0 to 63); the element
"firstCallFlag", the block's one int32 flag, takes copy 1 and a whole
number or flip:BIT with BIT 0 to 31. Rows of one step apply in the given
order.

Every argument is checked before the first step: a wrong shape, dtype or
value raises ValueError (naming the row and column), a missing or unknown
column or element name KeyError, an unreadable fault script OSError, and
the block is left untouched. The outputs alone need 72 bytes a row; a
scenario whose outputs cannot fit in memory raises MemoryError at once. The
checks and the steps run without the GIL (the input arrays must not be
changed by another thread meanwhile), and Ctrl-C interrupts the checks.)";

// The six vectors hold 3 + 4 + 3 + 4 + 3 + 3 = 20 numbers, and in6 to in8 bring a row to the 23 of
// SCENARIO_COLUMNS. Rows of writes have three values, not the four of run(), since the step is
// implied; stepWritesArgument checks them and keeps their order.
inline constexpr const char* stepDoc = R"(step(in0, in1, in2, in3, in4, in5, in6, in7, in8, *, writes=None) -> StepOutputs
step(row, *, writes=None) -> StepOutputs

One block step. in0..in5 are sequences of 3, 4, 3, 4, 3 and 3 numbers
(float64 arrays, or integers, which are converted to float64); in6 is the
mode value (a real number); in7 (faultEnable) and in8 (faultCount) are whole
numbers from 0 to 4294967295. Or row: the 23 values of one scenario row in
the order of SCENARIO_COLUMNS. Returns the three voted outputs as the named
tuple StepOutputs(out0, out1, out2), each a float64 array of shape (3,).

writes are rows (element, copy, value), "firstCallFlag" among the
elements as in run()'s rows, written at the fault point of the
step (after the inputs are triplicated and the random faults injected,
before the law runs), as a fault script does; write() before step() could
not reach the inputs, which the step triplicates anew.

A wrong length raises ValueError, a value out of range ValueError, an
argument of the wrong kind TypeError, an unknown element KeyError; the block
is then left untouched.)";

// The nine values are in the order of one row of run(). out1 and out2 can be older than the step
// that returns them: after a mode-1 step, out1 still shows the field of the last mode-0 step.
inline constexpr const char* stepOutputsDoc = R"(StepOutputs(out0, out1, out2): the three voted outputs of one step, each a
float64 array of shape (3,): out0 the active law's command, out1 the field
of the last mode-0 step, out2 the Euler angles of the last attitude step.)";

// Copies count from 1 here, as in fault rows, where copyArgument turns 1 to 3 into the indices 0
// to 2. The result is one copy and not a vote, so an element's three copies may differ.
inline constexpr const char* readDoc = R"(read(element, copy) -> float

Copy `copy` (1, 2 or 3) of the store element named `element`, one of
ELEMENTS: every element of the InputStore, OutputStore, StateStore and
ParameterStore, and the two Triples of the SignalStore that live from step
to step (out0ResultElem0..2, out2Elem0..2). The value comes back bit for bit
(negative zero, NaN payloads). The SignalStore's other doubles are in
snapshot().signal.

An unknown element raises KeyError, a copy outside 1 to 3 ValueError.)";

// A write to an InputStore element does not reach the law of the next step, because the step
// triplicates its inputs anew; the writes argument of step() does reach it.
inline constexpr const char* writeDoc = R"(write(element, copy, value)

Stores `value` (a real number) bit for bit into copy `copy` (1, 2 or 3) of
the store element `element` (see read()), as a fault would. Nothing else
changes. An unknown element raises KeyError, a copy outside 1 to 3
ValueError, and nothing is written.)";

// Replaying a run with random faults therefore takes both restore() for the stores and seed() with
// the same n for the draws. The state holds (21 + 6 + 15 + 44) * 3 = 258 doubles in copies and
// 1910 in the SignalStore, 2168 in all.
inline constexpr const char* snapshotDoc = R"(snapshot() -> BlockState

A copy of the whole block state: every double of the five stores and
firstCallFlag. The generator behind rand() is not part of it (see seed()).)";

// The position of rand() does not come back with the state, so random faults continue from
// wherever the generator stands.
inline constexpr const char* restoreDoc = R"(restore(state)

Puts the whole block state back as `state` (a BlockState) holds it, bit for
bit. restore(BlockState()) gives the block as a fresh load of the library
leaves it, so that the next step initialises the stores again. Anything but
a BlockState raises TypeError, a state no block can be in (firstCallFlag
other than 0 or 1) ValueError.)";

// The range is that of a 32-bit unsigned int. The same n restarts the same sequence, so seed
// before each run that has to draw the same faults; without it the draws carry on from the
// previous run.
inline constexpr const char* seedDoc = R"(seed(n)

srand(n) of the C library, whose rand() the fault injector draws from: the
same as the command's --seed n. n must be a whole number from 0 to
4294967295 (ValueError otherwise). The module never seeds by itself.)";

// The spans add up to 400 rows: 140 in mode 0, 150 in mode 1, 100 in mode 2 and 10 without a law.
// Steps 40 to 279 are 240 rows, so 480 faults are asked for.
inline constexpr const char* defaultScenarioDoc = R"(default_scenario() -> numpy.ndarray of shape (400, 23), float64

The built-in scenario of `vesperlanthorn run` (and `vesperlanthorn
scenario`): mode 0 in steps 0-99, mode 1 in 100-199, mode 2 in 200-299, mode
value 7 (no law) in 300-309, mode 0 in 310-349, mode 1 in 350-399, two
faults per step in steps 40-279. Columns in the order of SCENARIO_COLUMNS.)";

// Bitwise comparison differs from Python's == on doubles: 0.0 and -0.0 make two states unequal,
// while NaNs with the same bits count as equal. The arrays are copies, so assigning to one leaves
// the state as it was.
inline constexpr const char* stateDoc = R"(The whole block state: the five stores and firstCallFlag.

BlockState() is the state of a freshly loaded library (every store zero,
firstCallFlag 0); so is a BlockState made without __init__. snapshot()
returns the block's current state and restore(state) puts it back. Two
states compare equal when every double agrees bit for bit. The repr tells
firstCallFlag, the last mode value and the elements whose copies disagree.
The stores can be looked at as arrays (copies): input (21, 3), output (6, 3),
state (15, 3) and parameter (44, 3) with one row per element in store order
and one column per copy, signal (1910,). A state pickles, and
to_bytes()/from_bytes() give its raw form (this machine's byte order);
bytes that are no block state (wrong length, firstCallFlag other than 0 or
1) raise ValueError, anything but bytes TypeError.)";

}  // namespace vesperlanthorn::python

## Bad arguments of every function: each raises its identifier with a
## message that starts with the function's name and names the argument,
## and leaves the block's state and the C library's generator as they
## were.
1;

ok = vl_default_scenario ()(1:4, :);
row = @(r, c, v) subsasgn (ok, substruct ("()", {r, c}), v);
good = {1, "param12", 1, 0.5};
with = @(k, v) subsasgn (good, substruct ("{}", {k}), v);
coef = struct ("implementation", "tmr", "bits", 10, "steps", 2, "c1", 1, "ks", [2 3], "failed", [0 1], ...
               "runs", 5, "seed", uint64 (1));
flag = {1, "firstCallFlag", 1, 0};
flag_with = @(k, v) subsasgn (flag, substruct ("{}", {k}), v);
wstruct = struct ("step", {1, 2}, "element", "param12", "copy", {1, 2}, "value", 0);
wextra = wstruct;
[wextra.Copy] = deal (1);
vl_reset ();
vl_run (ok);
state = vl_snapshot ();
without = @(f) rmfield (state, f);
set = @(f, v) setfield (state, f, v);
in = {[3 0 4], [1 0 0 0], [1 0 0], [1 0 0 0], [0 1 0], [0 0 -1], 0, 1, 2};
step_with = @(k, v) subsasgn (in, substruct ("{}", {k}), v);

ty = "vesperlanthorn:wrongType";
sz = "vesperlanthorn:wrongSize";
rg = "vesperlanthorn:outOfRange";
el = "vesperlanthorn:unknownElement";
sn = "vesperlanthorn:badSnapshot";
us = "vesperlanthorn:usage";

## function, arguments, identifier, a part of the message
cases = {
  @vl_run, {},                                   us, "Correct usage is: out = vl_run"
  @vl_run, {ones(3, 22)},                        sz, "scenario must be an N x 23 real double matrix, one row per step with the columns of vl_names ().scenario_columns; got a 3x22 double"
  @vl_run, {ones(2, 23, 2)},                     sz, "got a 2x23x2 double"
  @vl_run, {ok'},                                sz, "got a 23x4 double"
  @vl_run, {single(ok)},                         ty, "got a 4x23 single"
  @vl_run, {complex(ok)},                        ty, "got a complex 4x23 double"
  @vl_run, {sparse(ok)},                         ty, "got a sparse 4x23 double"
  @vl_run, {int32(ok)},                          ty, "got a 4x23 int32"
  @vl_run, {num2cell(ok)},                       ty, "got a 4x23 cell"
  @vl_run, {"in0_0"},                            ty, "got a 1x5 char"
  @vl_run, {row(2, 22, 1.5)},                    rg, "scenario row 2, column 22 (in7): 1.5 is not a whole number from 0 to 4294967295"
  @vl_run, {row(3, 23, -1)},                     rg, "scenario row 3, column 23 (in8): -1 is not"
  @vl_run, {row(4, 23, 4294967296)},             rg, "row 4, column 23 (in8): 4294967296 is not"
  @vl_run, {row(1, 22, NaN)},                    rg, "row 1, column 22 (in7): nan is not"
  @vl_run, {row(1, 23, Inf)},                    rg, "row 1, column 23 (in8): inf is not"
  @vl_run, {row(2, 23, -0.5)},                   rg, "row 2, column 23 (in8): -0.5 is not"
  @vl_run, {ok, {1, "param12", 1}},              sz, "faults must be an R x 4 cell array {step, element, copy, value; ...} or a struct array with the fields step, element, copy and value; got a 1x3 cell"
  @vl_run, {ok, 5},                              ty, "faults must be an R x 4 cell array"
  @vl_run, {ok, with(1, 0)},                     rg, "faults{1,1} (step) must be a row of the scenario, a whole number from 1 to 4, got 0"
  @vl_run, {ok, with(1, 5)},                     rg, "faults{1,1} (step) must be a row of the scenario, a whole number from 1 to 4, got 5"
  @vl_run, {zeros(0, 23), good},                 rg, "faults{1,1} (step) must be a row of the scenario, which has none"
  @vl_run, {ok, with(1, 1.5)},                   rg, "faults{1,1} (step) must be"
  @vl_run, {ok, with(1, "1")},                   ty, "faults{1,1} (step) must be a row of the scenario, a whole number from 1 to 4 (a real number), got a 1x1 char"
  @vl_run, {ok, with(2, "nope")},                el, "faults{1,2} (element) 'nope' is not a store element; vl_names ().elements lists the names"
  @vl_run, {ok, with(2, 12)},                    ty, "faults{1,2} (element) must be an element name (a char row vector), got a 1x1 double"
  @vl_run, {ok, with(3, 0)},                     rg, "faults{1,3} (copy) must be 1, 2 or 3, got 0"
  @vl_run, {ok, with(3, 4)},                     rg, "faults{1,3} (copy) must be 1, 2 or 3, got 4"
  @vl_run, {ok, with(4, 1i)},                    ty, "faults{1,4} (value) must be a real double scalar, got a complex 1x1 double"
  @vl_run, {ok, with(4, int32(1))},              ty, "faults{1,4} (value) must be a real double scalar, got a 1x1 int32"
  @vl_run, {ok, with(4, [1 2])},                 sz, "faults{1,4} (value) must be a real double scalar, got a 1x2 double"
  @vl_run, {ok, [good; with(3, 9)]},             rg, "faults{2,3} (copy) must be 1, 2 or 3, got 9"
  @vl_run, {ok, with(4, "flip:64")},             rg, "faults{1,4} (value): flip:BIT needs a bit number 0 to 63 (0 the lowest fraction bit, 63 the sign), found \"flip:64\""
  @vl_run, {ok, with(4, "0.5")},                 ty, "faults{1,4} (value) must be a real number or 'flip:BIT' (BIT 0 to 63), got '0.5'"
  @vl_run, {ok, flag_with(3, 2)},                rg, "faults{1,3} (copy): firstCallFlag is one value, not three: expected 1, got 2"
  @vl_run, {ok, flag_with(3, 4)},                rg, "faults{1,3} (copy) must be 1, 2 or 3, got 4"
  @vl_run, {ok, flag_with(4, "flip:32")},        rg, "faults{1,4} (value): firstCallFlag is an int32: flip:BIT needs a bit number 0 to 31, found \"flip:32\""
  @vl_run, {ok, flag_with(4, "flip:64")},        rg, "faults{1,4} (value): flip:BIT needs a bit number 0 to 63"
  @vl_run, {ok, flag_with(4, "1")},              ty, "faults{1,4} (value) must be a whole number or 'flip:BIT' (BIT 0 to 31) for firstCallFlag, got '1'"
  @vl_run, {ok, flag_with(4, 0.5)},              rg, "faults{1,4} (value): firstCallFlag is an int32: expected a whole number from -2147483648 to 2147483647, got 0.5"
  @vl_run, {ok, flag_with(4, 2147483648)},       rg, "from -2147483648 to 2147483647, got 2147483648"
  @vl_run, {ok, flag_with(4, -2147483649)},      rg, "from -2147483648 to 2147483647, got -2147483649"
  @vl_run, {ok, flag_with(4, NaN)},              rg, "from -2147483648 to 2147483647, got nan"
  @vl_run, {ok, flag_with(4, int32(1))},         ty, "faults{1,4} (value) must be a real double scalar, got a 1x1 int32"
  @vl_run, {ok, flag_with(1, 5)},                rg, "faults{1,1} (step) must be a row of the scenario, a whole number from 1 to 4, got 5"
  @vl_run, {ok, flag_with(2, "firstcallflag")},  el, "faults{1,2} (element) 'firstcallflag' is not a store element"
  @vl_run, {ok, rmfield(wstruct, "value")},      ty, "faults has no field 'value'"
  @vl_run, {ok, wextra},                         ty, "faults has a field 'Copy'"
  @vl_run, {ok, subsasgn(wstruct, substruct("()", {2}, ".", "copy"), 3.5)}, rg, "faults(2).copy must be 1, 2 or 3, got 3.5"
  @vl_run, {ok, subsasgn(wstruct, substruct("()", {1}, ".", "element"), "x")}, el, "faults(1).element 'x' is not a store element"
  @vl_run, {ok, [], "path", "sideways"},         rg, "the option \"path\" must be \"block\" or \"direct\", got 'sideways'"
  @vl_run, {ok, "path", 1},                      rg, "must be \"block\" or \"direct\", got a 1x1 double"
  @vl_run, {ok, [], "speed", 1},                 us, "argument 3: the only option is \"path\", got 'speed'"
  @vl_run, {ok, [], "path"},                     us, "Correct usage is"
  @vl_step, {},                                  us, "Correct usage is: [out0, out1, out2] = vl_step"
  @vl_step, in(1:8),                             us, "Correct usage is"
  @vl_step, [in, {"path"}],                      us, "Correct usage is"
  @vl_step, step_with(2, [1 0 0]),               sz, "in1 must be a real double vector of 4 elements, got a 1x3 double"
  @vl_step, step_with(1, complex([3 0 4])),          ty, "in0 must be a real double vector of 3 elements, got a complex 1x3 double"
  @vl_step, step_with(3, single([1 0 0])),       ty, "in2 must be a real double vector of 3 elements, got a 1x3 single"
  @vl_step, step_with(5, ones(3, 3)),            sz, "in4 must be a real double vector of 3 elements, got a 3x3 double"
  @vl_step, step_with(6, sparse([0 0 -1])),      ty, "in5 must be a real double vector of 3 elements, got a sparse 1x3 double"
  @vl_step, step_with(7, [0 1]),                 sz, "in6 (the mode value) must be a real double scalar, got a 1x2 double"
  @vl_step, step_with(7, int8(1)),               ty, "in6 (the mode value) must be a real double scalar, got a 1x1 int8"
  @vl_step, step_with(8, 1.5),                   rg, "in7 (faultEnable) must be a whole number from 0 to 4294967295, got 1.5"
  @vl_step, step_with(9, -1),                    rg, "in8 (faultCount) must be a whole number from 0 to 4294967295, got -1"
  @vl_step, step_with(9, int64(4294967296)),     rg, "in8 (faultCount) must be a whole number from 0 to 4294967295, got 4294967296"
  @vl_step, step_with(8, "1"),                   ty, "in7 (faultEnable) must be a whole number from 0 to 4294967295 (a real number), got a 1x1 char"
  @vl_step, step_with(8, true),                  ty, "got a 1x1 logical"
  @vl_step, step_with(9, [1 2]),                 sz, "in8 (faultCount) must be a whole number from 0 to 4294967295, got a 1x2 double"
  @vl_step, [in, {"path", "x"}],                 rg, "the option \"path\" must be"
  @vl_read, {"param12"},                         us, "Correct usage is: value = vl_read (element, copy)"
  @vl_read, {"nope", 1},                         el, "element 'nope' is not a store element"
  @vl_read, {"", 1},                             el, "element '' is not a store element"
  @vl_read, {"PARAM12", 1},                      el, "element 'PARAM12' is not a store element"
  @vl_read, {["param12" char(0) "junk"], 1},     el, "element 'param12\\0junk' is not a store element (it holds a NUL, char (0)); vl_names ().elements lists the names"
  @vl_read, {["param12" char(0)], 1},            el, "element 'param12\\0' is not a store element (it holds a NUL"
  @vl_write, {["param12" char(0) "x"], 1, 0},    el, "element 'param12\\0x' is not a store element"
  @vl_run, {ok, with(2, ["param12" char(0)])},   el, "faults{1,2} (element) 'param12\\0' is not a store element"
  @vl_run, {ok, [], ["path" char(0)], "block"},  us, "argument 3: the only option is \"path\", got 'path\\0'"
  @vl_run, {ok, [], "path", ["block" char(0)]},  rg, "the option \"path\" must be \"block\" or \"direct\", got 'block\\0'"
  @vl_read, {5, 1},                              ty, "element must be an element name (a char row vector), got a 1x1 double"
  @vl_read, {["ab"; "cd"], 1},                   ty, "got a 2x2 char"
  @vl_read, {{"param12"}, 1},                    ty, "got a 1x1 cell"
  @vl_read, {"param12", 0},                      rg, "copy must be 1, 2 or 3, got 0"
  @vl_read, {"param12", 4},                      rg, "copy must be 1, 2 or 3, got 4"
  @vl_read, {"param12", 1.5},                    rg, "copy must be 1, 2 or 3, got 1.5"
  @vl_read, {"param12", NaN},                    rg, "copy must be 1, 2 or 3, got nan"
  @vl_read, {"param12", "1"},                    ty, "copy must be 1, 2 or 3 (a real number), got a 1x1 char"
  @vl_read, {"param12", [1 2]},                  sz, "copy must be 1, 2 or 3, got a 1x2 double"
  @vl_read, {"param12", 1 + 1i},                 ty, "got a complex 1x1 double"
  @vl_write, {"param12", 1},                     us, "Correct usage is: vl_write (element, copy, value)"
  @vl_write, {"nope", 1, 0},                     el, "element 'nope' is not a store element"
  @vl_write, {"param12", 4, 0},                  rg, "copy must be 1, 2 or 3, got 4"
  @vl_write, {"param12", 1, 1i},                 ty, "value must be a real double scalar, got a complex 1x1 double"
  @vl_write, {"param12", 1, int8(1)},            ty, "value must be a real double scalar, got a 1x1 int8"
  @vl_write, {"param12", 1, []},                 sz, "value must be a real double scalar, got a 0x0 double"
  @vl_write, {"param12", 1, "0"},                ty, "got a 1x1 char"
  @vl_seed, {},                                  us, "Correct usage is: vl_seed (n)"
  @vl_seed, {-1},                                rg, "n must be a whole number from 0 to 4294967295, got -1"
  @vl_seed, {4294967296},                        rg, "got 4294967296"
  @vl_seed, {0.5},                               rg, "got 0.5"
  @vl_seed, {"1"},                               ty, "got a 1x1 char"
  @vl_restore, {},                               us, "Correct usage is: vl_restore (state)"
  @vl_restore, {5},                              sn, "state must be a block state from vl_snapshot (a 1x1 struct with the fields format, version, input, output, state, parameter, signal and first_call_flag); got a 1x1 double"
  @vl_restore, {[state, state]},                 sn, "got a 1x2 struct"
  @vl_restore, {without("signal")},              sn, "state has no field 'signal'; it is no block state from vl_snapshot"
  @vl_restore, {set("extra", 1)},                sn, "state has a field 'extra' that no block state has"
  @vl_restore, {set("format", "other")},         sn, "state.format must be 'vesperlanthorn block state'"
  @vl_restore, {set("version", 2)},              sn, "state.version must be 1, the only version there is; got a 1x1 double"
  @vl_restore, {set("input", double(state.input))}, sn, "state.input must be a 21x3 uint64 matrix (the bit patterns vl_snapshot gives), got a 21x3 double"
  @vl_restore, {set("parameter", state.parameter(1:43, :))}, sn, "state.parameter must be a 44x3 uint64 matrix (the bit patterns vl_snapshot gives), got a 43x3 uint64"
  @vl_restore, {set("state", state.state')},     sn, "state.state must be a 15x3 uint64 matrix"
  @vl_restore, {set("output", int64(state.output))}, sn, "got a 6x3 int64"
  @vl_restore, {set("signal", state.signal')},   sn, "state.signal must be a 1910x1 uint64 vector, got a 1x1910 uint64"
  @vl_restore, {set("first_call_flag", int32(2))}, sn, "state.first_call_flag must be int32 (0) or int32 (1), got 2"
  @vl_restore, {set("first_call_flag", 1)},      sn, "state.first_call_flag must be int32 (0) or int32 (1), got a 1x1 double"
  @vl_snapshot, {1},                             us, "Correct usage is: state = vl_snapshot ()"
  @vl_reset, {1},                                us, "Correct usage is: vl_reset ()"
  @vl_names, {1},                                us, "Correct usage is: names = vl_names ()"
  @vl_census, {"s.csv", "seed"},                 us, "argument 1: the options are \"scrub_every\", \"k_upsets\", \"k_runs\", \"seed\", \"jobs\", \"operating_rate\", \"mission_days\", \"control_period\" and \"target\", got 's.csv'"
  @vl_census, {[], "Seed", 1},                   us, "argument 2: the options are"
  @vl_census, {[], 3, 1},                        us, "got a 1x1 double"
  @vl_census, {5},                               ty, "scenario must be the path of a scenario file (a char row vector), or [] for the built-in scenario; got a 1x1 double"
  @vl_census, {["a" char(0)]},                   ty, "holds a NUL"
  @vl_census, {[], "k_upsets", [1 2]},           rg, "k_upsets(1) must be a whole number of upsets per run from 2 to 16, got 1"
  @vl_census, {[], "k_upsets", [2 17]},          rg, "k_upsets(2) must be a whole number of upsets per run from 2 to 16, got 17"
  @vl_census, {[], "k_upsets", [3 2.5]},         rg, "got 2.5"
  @vl_census, {[], "k_upsets", [3 4 3]},         rg, "k_upsets(3): 3 is given twice"
  @vl_census, {[], "k_upsets", []},              sz, "k_upsets must be a real double vector of upsets per run, 2 to 16; got a 0x0 double"
  @vl_census, {[], "k_upsets", [2 3; 4 5]},      sz, "got a 2x2 double"
  @vl_census, {[], "k_upsets", {2}},             ty, "got a 1x1 cell"
  @vl_census, {[], "k_runs", 0},                 rg, "k_runs must be a whole number of runs from 1 to 9007199254740992, got 0"
  @vl_census, {[], "k_runs", 1.5},               rg, "got 1.5"
  @vl_census, {[], "seed", -1},                  rg, "seed must be a whole number from 0 to 9007199254740992, got -1"
  @vl_census, {[], "seed", 2^54},                rg, "got 18014398509481984"
  @vl_census, {[], "scrub_every", 0},            rg, "scrub_every must be a whole number of steps from 1 to 4294967295, got 0"
  @vl_census, {[], "jobs", 0},                   rg, "jobs must be a whole number of worker processes from 1, got 0"
  @vl_census, {[], "jobs", "2"},                 ty, "got a 1x1 char"
  @vl_census, {"/nonexistent/s.csv"},            "vesperlanthorn:badFile", "/nonexistent/s.csv"
  @vl_extrapolate, {},                           us, "Correct usage is: x = vl_extrapolate (census, rate [, days, control_period])"
  @vl_extrapolate, {coef, 1e-9, 30},             us, "Correct usage is"
  @vl_extrapolate, {5, 1e-9},                    ty, "census must be what vl_census returns, or its coefficients; got a 1x1 double"
  @vl_extrapolate, {coef, -1e-9},                rg, "rate must be upsets per bit per step from 0 to 1, got -1e-09"
  @vl_extrapolate, {coef, NaN},                  rg, "got nan"
  @vl_extrapolate, {coef, [1 2]},                sz, "rate must be a real double scalar, got a 1x2 double"
  @vl_extrapolate, {coef, 1e-9, 0, 0.2},         rg, "days must be above 0, got 0"
  @vl_extrapolate, {coef, 1e-9, 30, -1},         rg, "control_period must be seconds above 0, got -1"
  @vl_extrapolate, {coef, 1e-9, 30, Inf},        rg, "control_period must be seconds above 0, got inf"
  @vl_extrapolate, {rmfield(coef, "c1"), 1e-9},  ty, "census(1) has no field 'c1'"
  @vl_extrapolate, {setfield(coef, "bits", 1.5), 1e-9},  rg, "census(1).bits must be a whole number from 0, got 1.5"
  @vl_extrapolate, {setfield(coef, "failed", [1 2 3]), 1e-9},  sz, "census(1).failed must hold one count per k of .ks (2), got 3"
  @vl_extrapolate, {setfield(coef, "ks", [1 2]), 1e-9},  rg, "census(1).ks holds 1; each k is 2 to 16"
  @vl_extrapolate, {setfield(coef, "ks", {2, 3}), 1e-9},  ty, "census(1).ks must be a real double vector, got a 1x2 cell"
  @vl_extrapolate, {setfield(coef, "implementation", 1), 1e-9},  ty, "census(1).implementation must be the implementation's name"
  @vl_extrapolate, {setfield(coef, "implementation", ["tmr" char(0)]), 1e-9},  ty, "(a char row vector without NULs)"
  @vl_default_scenario, {1},                     us, "Correct usage is: scenario = vl_default_scenario ()"
};

## After each bad call, one step with random faults shows whether the
## generator moved: it must leave the same stores as it does after a seed.
probe = row(1, 23, 30)(1, :);
probe(1, 22) = 1;
vl_restore (state);
vl_seed (99);
vl_run (probe);
after_probe = vl_snapshot ();

failures = {};
for k = 1:rows (cases)
  [f, args, id, part] = cases{k, :};
  name = func2str (f);
  what = sprintf ("%s case %d (%s)", name, k, part);
  vl_restore (state);
  vl_seed (99);
  try
    f (args{:});
    failures{end+1} = sprintf ("%s: raised nothing", what);
    continue;
  catch e
    if (! strcmp (e.identifier, id))
      failures{end+1} = sprintf ("%s: raised %s: %s", what, e.identifier, e.message);
    elseif (! strncmp (e.message, [name ": "], numel (name) + 2) || isempty (strfind (e.message, part)))
      failures{end+1} = sprintf ("%s: the message is '%s'", what, e.message);
    endif
  end_try_catch
  if (! isequal (vl_snapshot (), state))
    failures{end+1} = sprintf ("%s: the block's state changed", what);
  endif
  vl_run (probe);
  if (! isequal (vl_snapshot (), after_probe))
    failures{end+1} = sprintf ("%s: the generator moved", what);
  endif
endfor

finish_test ("vl_bad_input_test", failures, rows (cases));

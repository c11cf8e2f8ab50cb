## Command-line sizes calls that succeed: the 40-element sizes vector of the
## query record, whatever arrives as time, input or record locator.
1;

stamp = 8480229;
objects = BlockProbeObject ();
objects(3, 1) = BlockProbeObject ();

## description, results asked for, arguments, expected vector
cases = {
  "four arguments",                         1, {0, [], [], 0},            "ports"
  "four arguments, no result asked for",    0, {0, [], [], 0},            "ports"
  "flag -0.0 is flag 0",                    1, {0, [], [], -0},           "ports"
  "time and input of any class",            1, {"t", {1, 2}, @sin, 0},     "ports"
  "five arguments: one dialog parameter",   1, {0, [], [], 0, "p"},       "params"
  "six arguments: two dialog parameters",   1, {0, [], [], 0, 1, {}},      "params"
  "six arguments, no result asked for",     0, {0, [], [], 0, 1, 2},       "params"
  "locator with the stamp, address 0",      1, {0, [0; 0; stamp], [], 0}, "ports"
  "locator with the stamp, forged address", 1, {0, [305419896; 4660; stamp], [], 0}, "ports"
  "locator with the stamp, halves -1",      1, {0, [-1; -1; stamp], [], 0}, "ports"
  "locator with the stamp, huge halves",    1, {0, [1e300; -Inf; stamp], [], 0}, "ports"
  "3x4 locator with the stamp",             1, {0, [1 2 3 4; 5 6 7 8; stamp 0 0 0], [], 0}, "ports"
  "locator with the stamp and parameters",  1, {0, [1; 2; stamp], [], 0, 7}, "params"
  "stamp a fraction away",                  1, {0, [1; 2; stamp + 0.5], [], 0}, "ports"
  "3x0 array, no data",                     1, {0, zeros(3, 0), [], 0},   "ports"
  "complex 3-row array with the stamp",     1, {0, [1; 2; stamp] + 1i, [], 0}, "ports"
  "sparse 3-row array with the stamp",      1, {0, sparse([1; 0; stamp]), [], 0}, "ports"
  "int32 3-row array with the stamp",       1, {0, int32([1; 2; stamp]), [], 0}, "ports"
  "single 3-row array with the stamp",      1, {0, single([1; 2; stamp]), [], 0}, "ports"
  "3-row char array",                       1, {0, ["a"; "b"; "c"], [], 0}, "ports"
  "3-row logical array",                    1, {0, [true; false; true], [], 0}, "ports"
  "3-row cell array with the stamp",        1, {0, {1; 2; stamp}, [], 0}, "ports"
  "3-row struct array",                     1, {0, struct("a", {1; 2; 3}), [], 0}, "ports"
  "3-row classdef object array",            1, {0, objects, [], 0},       "ports"
};

failures = {};
for k = 1:rows (cases)
  [what, nout, args, kind] = cases{k, :};
  [outcome, result] = call_block (nout, args);
  if (! isempty (outcome))
    failures{end+1} = sprintf ("%s: raised %s", what, outcome);
  else
    why = sizes_problem (result, kind);
    if (! isempty (why))
      failures{end+1} = sprintf ("%s: %s", what, why);
    endif
  endif
endfor

## The entry keeps no state: calls in a row give the same vector, also after
## a failing call in between.
first = VesperlanthornSfunc (0, [], [], 0);
second = VesperlanthornSfunc (0, [], [], 0);
try
  VesperlanthornSfunc (0, [], [], 0.5);
catch
end_try_catch
third = VesperlanthornSfunc (0, [], [], 0);
params = VesperlanthornSfunc (0, [], [], 0, 1, 2);
fourth = VesperlanthornSfunc (0, [], [], 0);
if (! isequal (first, second, third, fourth))
  failures{end+1} = "consecutive four-argument calls differ";
endif

finish_test ("sizes_test", failures, rows (cases) + 1);

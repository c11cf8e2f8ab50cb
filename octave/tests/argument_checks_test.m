## The argument checks of the sizes call, in their order: each raises its
## identifier through message.m and error, with a text naming the block.
1;

prefix = "Simulink:SFunctions:SimStruct";
block = 'MEX level2 S-function "VesperlanthornSfunc"';
tooFew = [prefix "TooFewRHSArguments"];
tooMany = [prefix "TooManyLHSArguments"];
notInteger = [prefix "ForthRHSArgIsNotInteger"];
badFlag = [prefix "InvalidFlagPassedToSfcn"];
objects = BlockProbeObject ();
objects(3, 1) = BlockProbeObject ();

## description, results asked for, arguments, identifier
cases = {
  "no arguments",                        1, {},                      tooFew
  "three arguments",                     1, {0, [], []},             tooFew
  "three arguments, two results",        2, {0, [], []},             tooFew
  "three arguments, no result",          0, {0, [], []},             tooFew
  "two results",                         2, {0, [], [], 0},          tooMany
  "three results and a bad flag",        3, {0, [], [], 0.5},        tooMany
  "1x2 flag",                            1, {0, [], [], [0 0]},      notInteger
  "empty flag",                          1, {0, [], [], []},         notInteger
  "complex flag",                        1, {0, [], [], 1i},         notInteger
  "complex flag with zero parts",        1, {0, [], [], complex(0, 0)}, notInteger
  "char flag",                           1, {0, [], [], "0"},        notInteger
  "cell flag",                           1, {0, [], [], {0}},        notInteger
  "logical flag",                        1, {0, [], [], false},      notInteger
  "struct flag",                         1, {0, [], [], struct()},   notInteger
  "function handle flag",                1, {0, [], [], @sin},       notInteger
  "classdef object flag",                1, {0, [], [], BlockProbeObject()}, notInteger
  "flag 0.5",                            1, {0, [], [], 0.5},        notInteger
  "flag -0.5",                           1, {0, [], [], -0.5},       notInteger
  "flag NaN",                            1, {0, [], [], NaN},        notInteger
  "flag Inf",                            1, {0, [], [], Inf},        notInteger
  "flag -Inf",                           1, {0, [], [], -Inf},       notInteger
  "flag 2^31",                           1, {0, [], [], 2^31},       notInteger
  "flag -2^31-1",                        1, {0, [], [], -2^31 - 1},  notInteger
  "flag 1e300",                          1, {0, [], [], 1e300},      notInteger
  "flag 0.5 after a forged locator",     1, {0, [1; 2; 8480229], [], 0.5}, notInteger
  "flag 0.5 with dialog parameters",     1, {0, [], [], 0.5, 1},     notInteger
  "flag 2",                              1, {0, [], [], 2},          badFlag
  "flag -1",                             1, {0, [], [], -1},         badFlag
  "flag 2^31-1",                         1, {0, [], [], 2^31 - 1},   badFlag
  "flag -2^31",                          1, {0, [], [], -2^31},      badFlag
  "host flag 104, no result",            0, {0, [], [], 104},        badFlag
  "flag 2 with a 3-row object array",    1, {0, objects, [], 2},     badFlag
  "flag 2 with dialog parameters",       1, {0, [], [], 2, 1, 2},    badFlag
};

failures = {};
for k = 1:rows (cases)
  [what, nout, args, want] = cases{k, :};
  [outcome, result, err] = call_block (nout, args);
  if (! strcmp (outcome, want))
    if (isempty (outcome))
      outcome = "no error";
    endif
    failures{end+1} = sprintf ("%s: got %s, expected %s", what, outcome, want);
  elseif (isempty (strfind (err.message, block)))
    failures{end+1} = sprintf ("%s: text does not name the block: %s", ...
                               what, err.message);
  elseif (strcmp (want, tooFew) && isempty (strfind (err.message, "at least 4")))
    failures{end+1} = sprintf ("%s: text does not name the count 4: %s", ...
                               what, err.message);
  endif
endfor

finish_test ("argument_checks_test", failures, rows (cases));

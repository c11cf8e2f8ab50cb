## The MEX file as Octave finds, unloads and reloads it, with message.m
## beside it.
1;

failures = {};
count = 0;

count++;
mexfile = which ("VesperlanthornSfunc");
if (exist ("VesperlanthornSfunc") != 3)
  failures{end+1} = sprintf ("VesperlanthornSfunc is not found as a MEX file (%s)", mexfile);
endif

count++;
[here, ~, ext] = fileparts (mexfile);
[msgdir, ~] = fileparts (which ("message"));
if (! strcmp (ext, ".mex") || ! strcmp (here, msgdir))
  failures{end+1} = sprintf ("message resolves to '%s', not beside '%s'", ...
                             which ("message"), mexfile);
endif

## Load, unload, reload: after each step one successful and one failing call.
steps = {"first load", "", "clear by name", "clear VesperlanthornSfunc", ...
         "clear functions", "clear functions", ...
         "clear by name again", "clear VesperlanthornSfunc"};
for k = 1:2:numel (steps)
  what = steps{k};
  count++;
  eval (steps{k+1});
  if (k > 1 && module_mapped ())
    failures{end+1} = sprintf ("%s: still loaded", what);
  endif
  [outcome, result] = call_block (1, {0, [], [], 0});
  why = "";
  if (! isempty (outcome))
    why = ["sizes call raised " outcome];
  else
    why = sizes_problem (result, "ports");
  endif
  outcome = call_block (1, {0, [], []});
  if (isempty (why) && ! strcmp (outcome, "Simulink:SFunctions:SimStructTooFewRHSArguments"))
    why = ["three arguments raised '" outcome "'"];
  endif
  if (isempty (why) && ! module_mapped ())
    why = "not loaded after the calls";
  endif
  if (! isempty (why))
    failures{end+1} = sprintf ("%s, then: %s", what, why);
  endif
endfor

finish_test ("reload_test", failures, count);

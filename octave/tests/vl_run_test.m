## vl_run against the built command on a mixed scenario with random
## faults, a fault script, NaN and negative-zero inputs: the outputs and the
## stores after the run, bit for bit, through the block interface and the
## direct path; the struct form of a fault script; vl_step against vl_run.
1;

## Under valgrind (VESPERLANTHORN_OCTAVE_SHORT) a short run, and the two
## paths compared with each other instead of with the command: what
## memcheck looks at is the module, not the results.
short = ! isempty (getenv ("VESPERLANTHORN_OCTAVE_SHORT"));
steps = 240;
if (short)
  steps = 40;
endif
seed = 4242;
[scenario, faults] = mixed_scenario (steps);
failures = {};
count = 0;
if (short)
  vl_reset ();
  vl_seed (seed);
  expected = vl_run (scenario, faults, "path", "direct");
else
  [expected, dump] = command_run ("vl_run_test", scenario, faults, seed);
  ## The fixture shows what the comparison is about: NaN outputs with
  ## payloads, negative zeros, and writes that reach the outputs.
  count++;
  bits = typecast (expected(:), "uint64");
  payloads = sum (isnan (expected(:)) & bitand (bits, uint64 (0x7FFFFFFFFFFFF)) != 0);
  zeros_below = sum (bits == uint64 (0x8000000000000000));
  vl_reset ();
  vl_seed (seed);
  unscripted = vl_run (scenario);
  if (payloads == 0 || zeros_below == 0 || same_bits (unscripted, expected))
    failures{end+1} = sprintf (["the fixture has %d NaN payloads and %d negative zeros in its " ...
                                "outputs, script effective: %d"], payloads, zeros_below, ...
                               ! same_bits (unscripted, expected));
  endif
endif

for path = {"block", "direct"}
  count++;
  vl_reset ();
  vl_seed (seed);
  out = vl_run (scenario, faults, "path", path{1});
  why = output_differs (out, expected);
  if (! isempty (why))
    failures{end+1} = sprintf ("path %s: %s", path{1}, why);
  endif
  if (! short)
    count++;
    why = stores_differ (dump);
    if (! isempty (why))
      failures{end+1} = sprintf ("path %s: stores after the run: %s", path{1}, why);
    endif
  endif
endfor

## The same script as a struct array.
count++;
as_struct = cell2struct (faults, {"step", "element", "copy", "value"}, 2);
vl_reset ();
vl_seed (seed);
if (! same_bits (vl_run (scenario, as_struct), expected))
  failures{end+1} = "the fault script as a struct array gives other outputs";
endif

## One step at a time (no script) against one run, both from a fresh load.
count++;
part = scenario(1:min (steps, 30 - 20 * short), :);
vl_reset ();
vl_seed (seed);
whole = vl_run (part);
vl_reset ();
vl_seed (seed);
stepped = zeros (size (whole));
for k = 1:rows (part)
  p = num2cell (part(k, :));
  in = {[p{1:3}], [p{4:7}], [p{8:10}], [p{11:14}], [p{15:17}], [p{18:20}], p{21}, ...
        uint32(p{22}), p{23}};
  [o0, o1, o2] = vl_step (in{:});
  stepped(k, :) = [o0, o1, o2];
endfor
if (! same_bits (stepped, whole))
  failures{end+1} = "vl_step row by row differs from vl_run";
endif

## Flips, as the command's fault scripts have them: "flip:BIT" flips the
## copy as it is then, latent corruption included (a copy written at row 31
## is flipped at row 41), the same through both paths and the command.
if (! short)
  flips = {
    5,  "in0Elem2",         1, "flip:63"
    5,  "in0Elem2",         2, "flip:63"
    31, "mode1Integrator0", 1, 3.5
    41, "mode1Integrator0", 1, "flip:40"
    61, "mode1Integrator0", 2, "flip:40"
    90, "param12",          3, "flip:0"
  };
  [flipped, flip_dump] = command_run ("vl_run_test_flips", scenario, flips, seed);
  for path = {"block", "direct"}
    count++;
    vl_reset ();
    vl_seed (seed);
    why = output_differs (vl_run (scenario, flips, "path", path{1}), flipped);
    if (isempty (why))
      why = stores_differ (flip_dump);
    endif
    if (! isempty (why))
      failures{end+1} = sprintf ("flip rows, path %s: %s", path{1}, why);
    endif
  endfor
endif

## firstCallFlag, the block's one int32 flag, as the command's fault scripts
## write it: cleared at the fault point (by a flip or a value) the next
## step initialises the stores again; other values and the sign bit too.
if (! short)
  flag_rows = {
    12, "firstCallFlag",    1, "flip:0"
    40, "firstCallFlag",    1, 0
    41, "mode1Integrator0", 2, 3.5
    70, "firstCallFlag",    1, -0
    71, "firstCallFlag",    1, 7
    90, "firstCallFlag",    1, "flip:31"
    91, "firstCallFlag",    1, -2147483648
    120, "firstCallFlag",   1, 5
  };
  [flagged, flag_dump] = command_run ("vl_run_test_flag", scenario, flag_rows, seed);
  count++;
  vl_reset ();
  vl_seed (seed);
  if (same_bits (vl_run (scenario), flagged))
    failures{end+1} = "firstCallFlag rows: the fixture's rows do not reach the outputs";
  endif
  for path = {"block", "direct"}
    count++;
    vl_reset ();
    vl_seed (seed);
    why = output_differs (vl_run (scenario, flag_rows, "path", path{1}), flagged);
    if (isempty (why))
      why = stores_differ (flag_dump);
    endif
    if (! isempty (why))
      failures{end+1} = sprintf ("firstCallFlag rows, path %s: %s", path{1}, why);
    endif
  endfor
  count++;
  vl_reset ();
  vl_seed (seed);
  as_struct = cell2struct (flag_rows, {"step", "element", "copy", "value"}, 2);
  if (! same_bits (vl_run (scenario, as_struct), flagged))
    failures{end+1} = "firstCallFlag rows as a struct array give other outputs";
  endif
endif

finish_test ("vl_run_test", failures, count);

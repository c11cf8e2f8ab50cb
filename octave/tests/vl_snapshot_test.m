## A snapshot saved and loaded in every file format Octave writes, then
## restored: the rest of a run from it repeats bit for bit, NaN payloads in
## the stores included; restore really replaces the state; the C
## library's generator is not part of it.
1;

formats = {"-text", "-binary", "-float-binary", "-v7", "-v6", "-hdf5"};
if (! isempty (getenv ("VESPERLANTHORN_OCTAVE_SHORT")))
  formats = {"-text", "-binary"};  # under valgrind
endif
## -float-binary keeps integers too: the stores travel as uint64.
dir = work_dir ("vl_snapshot_test");
scenario = vl_default_scenario ();
first = scenario(1:150, :);
rest = scenario(151:end, :);
failures = {};
count = 0;

vl_reset ();
vl_seed (7);
vl_run (first);
## A payload NaN in a copy the laws read (outvoted) and one in a signal
## copy: Octave's save would make plain NaNs of them, were they doubles.
payload = typecast (uint64 (0x7FF4000000000ABC), "double");
vl_write ("mode1Integrator1", 2, payload);
vl_write ("out2Elem0", 3, -payload);
state = vl_snapshot ();
vl_seed (8);
expected = vl_run (rest);
expected_after = vl_snapshot ();

for f = formats
  count++;
  file = fullfile (dir, ["state" f{1} ".dat"]);
  saved = state;
  save (f{1}, file, "saved");
  clear saved;
  vl_reset ();                     # something else in between
  vl_run (scenario(1:10, :));
  load (file);
  if (! isequal (saved, state))
    failures{end+1} = sprintf ("%s: the loaded snapshot differs from the saved one", f{1});
    continue;
  endif
  vl_restore (saved);
  if (typecast (vl_read ("mode1Integrator1", 2), "uint64") != typecast (payload, "uint64"))
    failures{end+1} = sprintf ("%s: the NaN payload did not survive", f{1});
  endif
  vl_seed (8);
  out = vl_run (rest);
  if (! same_bits (out, expected) || ! isequal (vl_snapshot (), expected_after))
    failures{end+1} = sprintf ("%s: the run from the restored state differs", f{1});
  endif
endfor

## Restoring the state of a fresh load is vl_reset.
count++;
vl_reset ();
fresh = vl_snapshot ();
vl_run (first);
vl_restore (fresh);
if (! isequal (vl_snapshot (), fresh) || fresh.first_call_flag != 0)
  failures{end+1} = "restoring a fresh snapshot left something behind";
endif

## The generator is not part of the state: without vl_seed the same state
## gives other random faults (the votes mask them at the outputs, but
## they leave other corruption in the stores).
count++;
vl_restore (state);
vl_run (rest);
a = vl_snapshot ();
vl_restore (state);
vl_run (rest);
b = vl_snapshot ();
if (isequal (a, b))
  failures{end+1} = "two runs without a seed in between drew the same faults";
endif

finish_test ("vl_snapshot_test", failures, count);

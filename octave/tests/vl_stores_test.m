## Every copy of every store element through vl_write and vl_read, bit for
## bit: NaNs with payloads and both signs, signed zeros, a subnormal. Each
## write changes exactly its own double of the state (vl_snapshot shows
## where: vl_names ().rows), and vl_reset clears every store.
1;

names = vl_names ();
failures = {};
count = 0;
## Under valgrind (VESPERLANTHORN_OCTAVE_SHORT) every fifth element.
every = 1 + 4 * ! isempty (getenv ("VESPERLANTHORN_OCTAVE_SHORT"));

## A distinct value for element k, copy c; most are NaNs whose payload
## names the element and copy.
function v = value_for (k, c)
  switch (mod (k + c, 5))
    case 0
      v = -0;
    case 1
      v = 4.9406564584124654e-324;
    otherwise
      sign = uint64 (mod (k, 2)) * uint64 (0x8000000000000000);
      v = typecast (bitor (bitor (uint64 (0x7FF0000000000000), sign), uint64 (k * 4 + c)), "double");
  endswitch
endfunction

## The bits of copy C of element K in a snapshot.
function b = bits_in (state, names, k, c)
  store = names.stores{k};
  row = names.rows(k);
  if (strcmp (store, "signal"))
    b = state.signal(row + c - 1);
  else
    b = state.(store)(row, c);
  endif
endfunction

vl_reset ();
vl_run (vl_default_scenario ()(1:5, :));  # initialised stores, parameters at their values
for k = 1:every:numel (names.elements)
  for c = 1:3
    count++;
    before = vl_snapshot ();
    v = value_for (k, c);
    vl_write (names.elements{k}, c, v);
    got = vl_read (names.elements{k}, c);
    after = vl_snapshot ();
    want = typecast (v, "uint64");
    if (typecast (got, "uint64") != want || bits_in (after, names, k, c) != want)
      failures{end+1} = sprintf ("%s copy %d: wrote %016x, read %016x, snapshot %016x", ...
                                 names.elements{k}, c, want, typecast (got, "uint64"), ...
                                 bits_in (after, names, k, c));
      continue;
    endif
    ## Nothing else changed.
    if (strcmp (names.stores{k}, "signal"))
      after.signal(names.rows(k) + c - 1) = before.signal(names.rows(k) + c - 1);
    else
      after.(names.stores{k})(names.rows(k), c) = before.(names.stores{k})(names.rows(k), c);
    endif
    if (! isequal (after, before))
      failures{end+1} = sprintf ("%s copy %d: the write changed other doubles", names.elements{k}, c);
    endif
  endfor
endfor

## Read back once more, after all the writes.
count++;
for k = 1:every:numel (names.elements)
  for c = 1:3
    if (typecast (vl_read (names.elements{k}, c), "uint64") != typecast (value_for (k, c), "uint64"))
      failures{end+1} = sprintf ("%s copy %d changed after later writes", names.elements{k}, c);
    endif
  endfor
endfor

count++;
vl_reset ();
s = vl_snapshot ();
if (any (cellfun (@(f) any (s.(f)(:) != 0), {"input", "output", "state", "parameter", "signal"})) ...
    || s.first_call_flag != 0)
  failures{end+1} = "vl_reset left a store nonzero";
endif

finish_test ("vl_stores_test", failures, count);

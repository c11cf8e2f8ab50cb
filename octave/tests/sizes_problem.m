## why = sizes_problem (result, kind)
## "" when RESULT is exactly the sizes vector of KIND (see expected_sizes),
## else a text saying what is wrong.

function why = sizes_problem (result, kind)
  why = "";
  if (! isa (result, "double") || ! isreal (result) || issparse (result))
    why = sprintf ("result is %s, not a real full double", class (result));
  elseif (! isequal (size (result), [40 1]))
    why = sprintf ("result is %dx%d, not 40x1", rows (result), columns (result));
  else
    want = expected_sizes (kind);
    bad = find (result != want);
    if (! isempty (bad))
      why = sprintf ("position %d is %.17g, expected %.17g; ", ...
                     [bad(:).' - 1; result(bad).'; want(bad).']);
    endif
  endif
endfunction

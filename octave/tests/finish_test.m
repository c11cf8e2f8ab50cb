## finish_test (name, failures, count)
## Prints every failure of the test NAME and raises an error (octave-cli then
## exits with a non-zero status) when there is one.

function finish_test (name, failures, count)
  for k = 1:numel (failures)
    fprintf (2, "FAIL %s: %s\n", name, failures{k});
  endfor
  if (! isempty (failures))
    error ("%s: %d of %d cases failed", name, numel (failures), count);
  endif
  printf ("%s: all %d cases passed\n", name, count);
endfunction

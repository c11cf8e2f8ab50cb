## [ok, where] = same_bits (a, b)
## Whether the doubles A and B have the same size and the same bit
## patterns (signs of zeros and NaN payloads count); WHERE is the linear
## index of the first difference, 0 when there is none.

function [ok, where] = same_bits (a, b)
  where = 0;
  ok = isequal (size (a), size (b));
  if (! ok)
    return;
  endif
  d = find (typecast (a(:), "uint64") != typecast (b(:), "uint64"), 1);
  if (! isempty (d))
    ok = false;
    where = d;
  endif
endfunction

## why = output_differs (out, expected)
## "" when OUT has the size and the bits of EXPECTED (N x 9 outputs); else
## where they first differ.

function why = output_differs (out, expected)
  why = "";
  [ok, where] = same_bits (out, expected);
  if (ok)
    return;
  elseif (where == 0)
    why = sprintf ("%dx%d outputs, the command has %dx%d", size (out), size (expected));
  else
    names = vl_names ();
    [r, c] = ind2sub (size (out), where);
    why = sprintf ("row %d %s is %016x, the command wrote %016x", r, names.output_columns{c}, ...
                   typecast (out(where), "uint64"), typecast (expected(where), "uint64"));
  endif
endfunction

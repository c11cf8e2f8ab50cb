## x = text_number (t)
## A number as the command writes it, back to its bits: the shortest
## decimal, "-0", "inf", "-inf", "nan", "-nan" or "nan(0x...)" with the 52
## fraction bits of a NaN.

function x = text_number (t)
  negative = strncmp (t, "-", 1);
  magnitude = t(1 + negative:end);
  if (strcmp (magnitude, "nan"))
    fraction = uint64 (0x8000000000000);  # the plain quiet NaN
  elseif (! isempty (regexp (magnitude, '^nan\(0x[0-9a-fA-F]+\)$', "once")))
    fraction = uint64 (hex2dec (magnitude(7:end - 1)));
  else
    x = str2double (t);
    if (isnan (x))
      error ("text_number: '%s' is no number", t);
    endif
    return;
  endif
  bits = bitor (uint64 (0x7FF0000000000000), fraction);
  if (negative)
    bits = bitor (bits, uint64 (0x8000000000000000));
  endif
  x = typecast (bits, "double");
endfunction

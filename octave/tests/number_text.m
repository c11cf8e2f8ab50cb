## t = number_text (x)
## The double X as the command reads it back to the same bits: 17
## significant digits, "inf", "-inf", or a NaN with its sign and its 52
## fraction bits ("-nan(0x8000000000001)").

function t = number_text (x)
  if (isnan (x))
    bits = typecast (x, "uint64");
    sign = "";
    if (bitget (bits, 64))
      sign = "-";
    endif
    t = sprintf ("%snan(0x%x)", sign, bitand (bits, uint64 (0xFFFFFFFFFFFFF)));
  elseif (x == Inf)
    t = "inf";
  elseif (x == -Inf)
    t = "-inf";
  else
    t = sprintf ("%.17g", x);
  endif
endfunction

## why = stores_differ (dump)
## "" when the block's stores hold exactly what the command's stores dump
## DUMP (from command_run) lists, bit for bit; else the first difference.

function why = stores_differ (dump)
  why = "";
  state = vl_snapshot ();
  for r = 1:rows (dump)
    [store, element, copy, value] = dump{r, :};
    if (strcmp (store, "firstCallFlag"))
      got = uint64 (state.first_call_flag);
      want = uint64 (str2double (value));
    else
      want = typecast (text_number (value), "uint64");
      if (isempty (copy))
        got = state.signal(str2double (element) + 1);
      else
        got = typecast (vl_read (element, str2double (copy)), "uint64");
      endif
    endif
    if (got != want)
      why = sprintf ("%s %s copy %s: %016x, the command has %016x", store, element, copy, got, want);
      return;
    endif
  endfor
endfunction

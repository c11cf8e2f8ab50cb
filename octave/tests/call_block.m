## [outcome, result] = call_block (nout, args)
## Calls VesperlanthornSfunc with the arguments in cell ARGS asking for NOUT
## results.  OUTCOME is "" when the call returned, else the identifier of
## the error it raised; RESULT is the sizes vector (what the first result or
## ans received), [] when there is none.  ERR is the caught error.

function [outcome, result, err] = call_block (nout, args)
  outcome = "";
  result = [];
  err = [];
  try
    if (nout == 0)
      clear ans;
      VesperlanthornSfunc (args{:});
      if (exist ("ans", "var"))
        result = ans;
      endif
    elseif (nout == 1)
      result = VesperlanthornSfunc (args{:});
    else
      out = cell (1, nout);
      [out{:}] = VesperlanthornSfunc (args{:});
      result = out{1};
    endif
  catch e
    outcome = e.identifier;
    if (isempty (outcome))
      outcome = "<no identifier>";
    endif
    err = e;
  end_try_catch
endfunction

## -*- texinfo -*-
## @deftypefn {} {@var{msg} =} message (@var{id}, @dots{})
## The diagnostic that @code{error (@var{msg})} raises for the
## VesperlanthornSfunc MEX file: a struct with the fields @code{identifier}
## (@var{id} as given) and @code{message} (a readable text naming the further
## arguments).  Octave has no @code{message} function of its own; the MEX file
## calls this one before it calls @code{error}.
## @end deftypefn

function msg = message (id, varargin)
  if (nargin < 1 || ! ischar (id) || isempty (id))
    print_usage ();
  endif
  args = cellfun (@as_text, varargin, "UniformOutput", false);
  prefix = "Simulink:SFunctions:";
  name = id;
  if (strncmp (id, prefix, numel (prefix)))
    name = id(numel (prefix) + 1:end);
  endif
  switch (name)
    case "SimStructTooFewRHSArguments"
      text = sprintf ("%s needs at least %s right-hand arguments",
                      arg (args, 1), arg (args, 2));
    case "SimStructTooManyLHSArguments"
      text = sprintf ("%s returns at most one result", arg (args, 1));
    case "SimStructForthRHSArgIsNotInteger"
      text = sprintf (["%s takes as fourth right-hand argument a real ", ...
                       "numeric scalar holding an integer (the call flag)"],
                      arg (args, 1));
    case "SimStructInvalidFlagPassedToSfcn"
      text = sprintf (["%s accepts only call flag 0 from the command ", ...
                       "line"], arg (args, 1));
    case "SimStructSFunctionNameMismatch"
      text = sprintf (["the block record names the S-function \"%s\", ", ...
                       "but this MEX file is \"%s\""], arg (args, 2),
                      arg (args, 1));
    otherwise
      if (isempty (args))
        text = id;
      else
        text = sprintf ("%s (%s)", id, strjoin (args, ", "));
      endif
  endswitch
  msg = struct ("identifier", id, "message", text);
endfunction

function s = arg (args, k)
  if (k <= numel (args))
    s = args{k};
  else
    s = "";
  endif
endfunction

function s = as_text (v)
  if (ischar (v))
    s = v(:).';
  elseif (isnumeric (v) && isscalar (v))
    s = num2str (v);
  else
    s = sprintf ("<%s>", class (v));
  endif
endfunction

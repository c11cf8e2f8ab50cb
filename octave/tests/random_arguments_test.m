## Random argument lists of every class, size and count, with every number
## of results: Octave must survive each call, and each call must either
## return the sizes vector or raise the identifier that the first failing
## argument check names.  Set VESPERLANTHORN_OCTAVE_SEED to replay another
## sequence, VESPERLANTHORN_OCTAVE_CALLS for another length.
1;

function v = random_value ()
  stamp = 8480229;
  specials = [0, -0, 1, 2, -1, 0.5, -0.5, NaN, Inf, -Inf, 2^31, -2^31, ...
              2^31 - 1, -2^31 - 1, stamp, stamp + 0.5, 104, 1e300, realmin / 4];
  pick = @(xs) xs(randi (numel (xs)));
  shape = @() [randi([0 4]), randi([0 4])];
  switch (randi (16))
    case 1
      v = [];
    case {2, 3}
      v = pick (specials);
    case 4
      v = pick (specials) * ones (shape ());
    case {5, 6}
      ## What a record locator looks like, with forged address halves.
      v = [pick([0, -1, 2^31, randi(2^31) - 1, NaN]); ...
           pick([0, -1, 2^31, randi(2^31) - 1, Inf]); pick([stamp, stamp, stamp + 0.5])];
      v = [v, randn(3, randi ([0 2]))];
      if (randi (4) == 1)
        v = zeros (3, 0);
      endif
    case 7
      v = complex (pick (specials), pick ([0, 1, -0]));
      if (randi (2) == 1)
        v = v * ones (pick ([1 3]), 1);
      endif
    case 8
      v = char (randi ([32 126], pick ([1 3]), randi ([0 3])));
    case 9
      v = num2cell (pick (specials) * ones (pick ([1 3]), randi ([0 2])));
    case 10
      v = struct ("a", num2cell (ones (pick ([1 3]), 1)));
    case 11
      v = rand (pick ([1 3]), randi ([0 2])) > 0.5;
    case 12
      classes = {"int8", "uint8", "int16", "int32", "uint32", "int64", "uint64", "single"};
      v = cast (pick ([0, 1, 2, stamp]) * ones (pick ([1 3]), randi ([1 2])), ...
                classes{randi(numel (classes))});
    case 13
      v = sparse (pick ([0, 2, stamp]) * ones (pick ([1 3]), 1));
    case 14
      v = pick ({@sin, @(x) x + 1});
    case 15
      v = BlockProbeObject ();
      if (randi (2) == 1)
        v(pick ([2 3]), 1) = BlockProbeObject ();
      endif
    case 16
      v = zeros ([1, pick([1 3]), pick([1 2])]);
  endswitch
endfunction

## The identifier the checks give, or "ports" or "params" for the sizes
## vector: an oracle of the checks, in their order.
function want = expected_outcome (nout, args)
  prefix = "Simulink:SFunctions:SimStruct";
  n = numel (args);
  if (n < 4)
    want = [prefix "TooFewRHSArguments"];
  elseif (nout > 1)
    want = [prefix "TooManyLHSArguments"];
  else
    f = args{4};
    want = "";
    if (numel (f) != 1 || iscomplex (f) || ! isnumeric (f))
      want = [prefix "ForthRHSArgIsNotInteger"];
    else
      ## Other numeric classes and sparse scalars are read by value.
      f = double (full (f));
    endif
    if (! isempty (want))
    elseif (! (f >= -2^31 && f < 2^31) || fix (f) != f)
      want = [prefix "ForthRHSArgIsNotInteger"];
    elseif (f != 0)
      want = [prefix "InvalidFlagPassedToSfcn"];
    elseif (n == 4)
      want = "ports";
    else
      want = "params";
    endif
  endif
endfunction

function s = describe (nout, args)
  parts = cellfun (@(a) sprintf ("%s %s%s", class (a), mat2str (size (a)), ...
                                 ifelse_value (a)), args, "UniformOutput", false);
  s = sprintf ("nout %d, {%s}", nout, strjoin (parts, "; "));
endfunction

function s = ifelse_value (a)
  s = "";
  if (isnumeric (a) && ! issparse (a) && numel (a) <= 6 && numel (a) > 0)
    s = [" " mat2str(double (a))];
  endif
endfunction

seed = str2double (getenv ("VESPERLANTHORN_OCTAVE_SEED"));
if (isnan (seed))
  seed = 20240611;
endif
rand ("twister", seed);
randn ("state", seed);
printf ("random_arguments_test: seed %d\n", seed);

calls = str2double (getenv ("VESPERLANTHORN_OCTAVE_CALLS"));
if (isnan (calls))
  calls = 3000;
endif
failures = {};
seen = cell (1, calls);
for k = 1:calls
  ## Half the lists have the four to six arguments of a real sizes call and
  ## often a flag that passes, so that the calls get past the checks too.
  if (randi (2) == 1)
    nargs = randi ([0 8]);
  else
    nargs = randi ([4 6]);
  endif
  args = cell (1, nargs);
  for j = 1:nargs
    args{j} = random_value ();
  endfor
  if (nargs >= 4 && randi (2) == 1)
    flags = {0, -0, int8(0), single(0), uint64(0), sparse(0), 2, int32(-3), single(0.25)};
    args{4} = flags{randi(numel (flags))};
  endif
  outs = [0 1 1 1 2 3];
  nout = outs(randi (numel (outs)));
  want = expected_outcome (nout, args);
  seen{k} = want;
  [outcome, result] = call_block (nout, args);
  if (any (strcmp (want, {"ports", "params"})))
    why = outcome;
    if (isempty (outcome))
      why = sizes_problem (result, want);
    endif
    ok = isempty (why);
  else
    ok = strcmp (outcome, want);
    why = outcome;
  endif
  if (! ok)
    failures{end+1} = sprintf ("call %d (%s): expected %s, got '%s'", k, ...
                               describe (nout, args), want, why);
  endif
endfor

## What the sequence covered, by expected outcome.
[kinds, ~, which_kind] = unique (seen);
for j = 1:numel (kinds)
  printf ("  %5d x %s\n", sum (which_kind == j), kinds{j});
endfor
finish_test ("random_arguments_test", failures, calls);

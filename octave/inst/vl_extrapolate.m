## -*- texinfo -*-
## @deftypefn  {} {@var{x} =} vl_extrapolate (@var{census}, @var{rate})
## @deftypefnx {} {@var{x} =} vl_extrapolate (@var{census}, @var{rate}, @var{days}, @var{control_period})
## The failure probability per run of each implementation of a
## @code{vl_census} result (or its @code{coefficients}) at @var{rate}
## upsets per bit per step, with its 95 % interval, as
## @code{vesperlanthorn upset --census} prints it.
##
## @var{x} is a struct array, one per implementation: @code{implementation},
## @code{upsets_per_run}, @code{estimate}, @code{low}, @code{high} and
## @code{tail} (the probability of more upsets than the largest k sampled).
## With @var{days} and @var{control_period} (seconds) also over a mission of
## @var{days} of passes of the scenario: @code{passes},
## @code{passes_alone_estimate}, @code{passes_alone_low} and
## @code{passes_alone_high} (1 - (1 - p)^passes, the interval end by end:
## the passes taken as independent, the command's ``passes alone'' line),
## also under their former names @code{mission_estimate},
## @code{mission_low} and @code{mission_high}.  It is not the block's
## failure probability over the mission: the copies that stay wrong from
## pass to pass fail it more; @code{vl_census} with the mission gives the
## command's figure in its @code{mission} field.
##
## @seealso{vl_census}
## @end deftypefn

function x = vl_extrapolate (varargin)
  x = __vesperlanthorn__ ("extrapolate", varargin{:});
endfunction

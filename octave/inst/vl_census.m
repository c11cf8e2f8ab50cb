## -*- texinfo -*-
## @deftypefn  {} {@var{census} =} vl_census ()
## @deftypefnx {} {@var{census} =} vl_census (@var{scenario})
## @deftypefnx {} {@var{census} =} vl_census (@dots{}, @var{name}, @var{value}, @dots{})
## Every single bit flip, exhaustively: @code{vesperlanthorn upset --census}
## in this process (open loop).
##
## Each bit of every double the block holds (and the single copy, and with
## @qcode{"scrub_every"} the scrubbed block) is flipped alone at every step
## of @var{scenario}, the path of a scenario file (@code{[]} or none: the
## built-in scenario), and each run is judged as the upset study judges it;
## then runs with exactly k upsets are sampled.  The options:
##
## @table @asis
## @item @qcode{"scrub_every"}, @var{n}
## also the block scrubbed every @var{n} steps;
## @item @qcode{"k_upsets"}, @var{ks}
## the k sampled, a vector of 2 to 16 (default @code{[2 3]});
## @item @qcode{"k_runs"}, @var{n}
## sampled runs per k and implementation (default 1000);
## @item @qcode{"seed"}, @var{s}
## the sampling's seed (default 1);
## @item @qcode{"jobs"}, @var{j}
## worker processes (default 1: this process).
## @end table
##
## @var{census} is a struct: @code{rows} holds the report's columns as the
## command's @option{-o} writes them, one row per implementation, store,
## element, copy and bit (the columns of whole numbers as double column
## vectors, the others, @code{copy} among them, since a signal double
## without a name has the copy @qcode{"-"}, as cell arrays of char);
## @code{header} the column names in the file's order; @code{coefficients}
## one struct per implementation: @code{implementation}, @code{bits},
## @code{steps}, @code{c1} (the failing (bit, step) pairs),
## @code{c1_zero_sign_only}, @code{latent} (the flips that leave the state
## wrong at the end without failing), @code{scrub_every}, @code{ks},
## @code{failed} (the failing runs per k), @code{runs} and @code{seed}
## (uint64).  @code{vl_extrapolate} takes @var{census}.
##
## The block's stores and the C library's generator are as they were
## afterwards.  A scenario file the census cannot read raises
## @qcode{"vesperlanthorn:badFile"}.
##
## @seealso{vl_extrapolate, vl_run}
## @end deftypefn

function census = vl_census (varargin)
  census = __vesperlanthorn__ ("census", varargin{:});
endfunction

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
## worker processes (default 1: this process);
## @item @qcode{"operating_rate"}, @qcode{"control_period"}, @qcode{"mission_days"}
## the mission, as @option{--operating-rate} (per bit per step),
## @option{--control-period} (seconds) and @option{--mission-days} take it;
## @item @qcode{"target"}, @var{p}
## with the mission and @qcode{"scrub_every"}: the scrub interval for a
## failure probability over the mission, as @option{--target}.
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
## With the mission, @code{mission} holds one struct per implementation with
## the command's own figures over it (its duration model: the copies that
## outlive a pass, the later pass's census, the pair census):
## @code{estimate}, @code{low}, @code{high}, @code{per_pass},
## @code{lasting} and @code{passes_alone} (each with @code{_low} and
## @code{_high}), @code{latent}, @code{constant_rate} and, where the rate is
## constant, @code{mttf_s}, @code{mttf_low_s}, @code{mttf_high_s} (the mean
## time to failure in seconds, Inf for never; NaN elsewhere).  With a target
## too, @code{scrub_for_target} is the longest interval tried (steps) that
## meets it, [] where none does.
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

## -*- texinfo -*-
## @deftypefn  {} {@var{out} =} vl_run (@var{scenario})
## @deftypefnx {} {@var{out} =} vl_run (@var{scenario}, @var{faults})
## @deftypefnx {} {@var{out} =} vl_run (@dots{}, "path", @var{path})
## Step the Vesperlanthorn block once per row of @var{scenario}.
##
## @var{scenario} is an N-by-23 real double matrix, one row per step, with
## the columns of @code{vl_names ().scenario_columns}: @code{in0_0} to
## @code{in5_2} (the six vector ports), @code{in6} (the mode value),
## @code{in7} (faultEnable: random faults are injected only where it is 1)
## and @code{in8} (faultCount, the number of random faults in the step).
## @code{in7} and @code{in8} must hold whole numbers from 0 to 4294967295.
## @code{vl_default_scenario ()} gives the built-in 400-step scenario.
##
## @var{out} is N-by-9: row k holds the block's outputs after step k, with
## the columns of @code{vl_names ().output_columns}: @code{out0_0} to
## @code{out0_2} (the command), @code{out1_0} to @code{out1_2} (the field
## of the last mode-0 step) and @code{out2_0} to @code{out2_2} (the Euler
## angles, in radians).  Every double moves bit for bit, signs of zeros and
## NaN payloads included, so @var{out} equals what @code{vesperlanthorn run}
## writes for the same scenario, stores and seed.
##
## @var{faults}, a fault script, writes a value into one copy of a named
## store element at the fault point of a step: after the step's inputs are
## triplicated and its random faults injected, before the control law
## runs.  Give it as an R-by-4 cell array, one write per row,
##
## @example
## faults = @{5, "in0Elem1", 1, 0.5;
##           5, "in0Elem1", 2, 0.5@};
## @end example
##
## @noindent
## or as a struct array with the fields @code{step}, @code{element},
## @code{copy} and @code{value}.  @code{step} is the row of @var{scenario}
## (from 1; the command's fault-script files count steps from 0),
## @code{element} a name from @code{vl_names ().elements}, @code{copy} 1, 2
## or 3, @code{value} a real double or @code{"flip:BIT"}, which flips bit
## BIT (0 to 63, 63 the sign) of that copy as it is then, as a single-event
## upset would.  The element @code{"firstCallFlag"} names the block's one
## int32 flag, kept once: its copy is 1, its value a whole number from
## -2147483648 to 2147483647 or @code{"flip:BIT"} with BIT 0 to 31; cleared
## at the fault point, the next step initialises the stores again.  Writes
## of one step apply in the order given.  @code{[]} means none.
##
## With @code{"path", "block"} (the default) every step goes through the
## block interface as a simulation host calls it: our host driver makes the
## sizes call with its block record, then one flagged call 104
## (@code{mdlOutputs}) per step, as @code{vesperlanthorn run --via-block}
## does.  @code{"path", "direct"} calls the step entry of the control
## software straight; the results are the same.
##
## The block keeps its state from call to call (@code{vl_snapshot},
## @code{vl_restore}, @code{vl_reset}); its fault injector draws from the C
## library's @code{rand}, which only @code{vl_seed} seeds.  Every argument
## is checked before the block is touched: a bad one raises an error with
## an identifier @qcode{"vesperlanthorn:@dots{}"} naming the argument (and
## the row and column of a scenario value), and leaves the block as it was.
##
## @seealso{vl_step, vl_default_scenario, vl_names, vl_seed, vl_snapshot}
## @end deftypefn

function out = vl_run (varargin)
  out = __vesperlanthorn__ ("run", varargin{:});
endfunction

## -*- texinfo -*-
## @deftypefn {} {[@dots{}] =} __vesperlanthorn__ (@var{command}, @dots{})
## The simulation module of the vesperlanthorn package: one MEX file that
## holds one instance of the block's stores and steps it through our host
## driver.  Internal: call @code{vl_run}, @code{vl_step}, @code{vl_read},
## @code{vl_write}, @code{vl_snapshot}, @code{vl_restore}, @code{vl_reset},
## @code{vl_seed}, @code{vl_default_scenario} or @code{vl_names}, which
## document the commands.
##
## Clearing the module (@code{clear all}, @code{clear functions},
## @code{pkg unload}) unloads it with its stores; the next call then finds
## the block as freshly loaded.
##
## @seealso{vl_run}
## @end deftypefn

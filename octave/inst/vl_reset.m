## -*- texinfo -*-
## @deftypefn {} {} vl_reset ()
## Put the block into the state of a freshly loaded library: every store
## zero and @code{firstCallFlag} 0, so that the next step initialises the
## stores, as the first step of @code{vesperlanthorn run} does.  The C
## library's generator is left alone (@code{vl_seed}).
##
## @seealso{vl_snapshot, vl_restore, vl_seed}
## @end deftypefn

function vl_reset (varargin)
  __vesperlanthorn__ ("reset", varargin{:});
endfunction

## -*- texinfo -*-
## @deftypefn {} {} vl_write (@var{element}, @var{copy}, @var{value})
## Write the real double @var{value} into copy @var{copy} (1, 2 or 3) of
## the store element named @var{element}, bit for bit, as a fault would.
## Nothing else changes; the next step's votes decide whether the outputs
## see it.  To write at the fault point inside a step instead, give
## @code{vl_run} a fault script.
##
## @seealso{vl_read, vl_names, vl_run}
## @end deftypefn

function vl_write (varargin)
  __vesperlanthorn__ ("write", varargin{:});
endfunction

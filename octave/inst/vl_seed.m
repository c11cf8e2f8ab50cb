## -*- texinfo -*-
## @deftypefn {} {} vl_seed (@var{n})
## Seed the C library's generator with @code{srand (@var{n})}, @var{n} a
## whole number from 0 to 4294967295.  The block's fault injector draws
## from @code{rand} and never seeds it itself; @code{vl_seed (n)} before a
## run gives the draws of @code{vesperlanthorn run --seed n}.
##
## @seealso{vl_run, vl_reset}
## @end deftypefn

function vl_seed (varargin)
  __vesperlanthorn__ ("seed", varargin{:});
endfunction

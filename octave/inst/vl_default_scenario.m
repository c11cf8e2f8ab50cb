## -*- texinfo -*-
## @deftypefn {} {@var{scenario} =} vl_default_scenario ()
## The built-in scenario of @code{vesperlanthorn run}, as a 400-by-23
## matrix for @code{vl_run}: mode 0 (steps 1 to 100), mode 1 (101 to 200),
## mode 2 (201 to 300), the mode value 7, which selects no law (301 to
## 310), mode 0 again (311 to 350) and mode 1 again (351 to 400), with two
## random faults per step in steps 41 to 280.
##
## @seealso{vl_run, vl_names}
## @end deftypefn

function scenario = vl_default_scenario (varargin)
  scenario = __vesperlanthorn__ ("default_scenario", varargin{:});
endfunction

## -*- texinfo -*-
## @deftypefn  {} {[@var{out0}, @var{out1}, @var{out2}] =} vl_step (@var{in0}, @var{in1}, @var{in2}, @var{in3}, @var{in4}, @var{in5}, @var{in6}, @var{in7}, @var{in8})
## @deftypefnx {} {[@dots{}] =} vl_step (@dots{}, "path", @var{path})
## One step of the Vesperlanthorn block.
##
## The inputs are the block's nine ports: @var{in0} (3 elements, the
## measured field, mode 0), @var{in1} (4, attitude quaternion, scalar
## first, mode 1), @var{in2} (3, target vector, mode 1), @var{in3} (4,
## attitude quaternion, mode 2), @var{in4} and @var{in5} (3 each, the two
## direction vectors of the reference frame, mode 2) as real double
## vectors; @var{in6}, the mode value, a real double; @var{in7}
## (faultEnable) and @var{in8} (faultCount) whole numbers from 0 to
## 4294967295 of any numeric class.
##
## The outputs are 1-by-3 rows: @var{out0} the command, @var{out1} the
## field of the last mode-0 step, @var{out2} the Euler angles of the last
## attitude step (radians); @code{[out0, out1, out2]} is one row of
## @code{vl_run}'s result.  @code{"path"} chooses the block interface
## (@qcode{"block"}, the default) or the step entry (@qcode{"direct"}), as
## for @code{vl_run}.
##
## @seealso{vl_run, vl_read, vl_write}
## @end deftypefn

function [out0, out1, out2] = vl_step (varargin)
  [out0, out1, out2] = __vesperlanthorn__ ("step", varargin{:});
endfunction

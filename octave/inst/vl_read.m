## -*- texinfo -*-
## @deftypefn {} {@var{value} =} vl_read (@var{element}, @var{copy})
## Copy @var{copy} (1, 2 or 3) of the store element named @var{element}, as
## the block holds it now, bit for bit.
##
## @code{vl_names ().elements} lists the names: every element of the
## @code{InputStore}, @code{OutputStore}, @code{StateStore} and
## @code{ParameterStore}, and the @code{SignalStore}'s two shared Triples
## (@code{out0ResultElem0} to @code{2}, @code{out2Elem0} to @code{2}).
## NaN payloads survive as long as the value is only copied: Octave's
## arithmetic and @code{save} make every NaN the plain one, so compare bit
## patterns with @code{typecast (value, "uint64")}.
##
## @seealso{vl_write, vl_names, vl_snapshot}
## @end deftypefn

function value = vl_read (varargin)
  value = __vesperlanthorn__ ("read", varargin{:});
endfunction

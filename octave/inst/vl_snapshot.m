## -*- texinfo -*-
## @deftypefn {} {@var{state} =} vl_snapshot ()
## The whole state of the block (its five stores and @code{firstCallFlag})
## as a struct that @code{save} and @code{load} keep exactly, in every
## file format, and that @code{vl_restore} puts back.
##
## Fields: @code{format} (@qcode{"vesperlanthorn block state"}),
## @code{version} (1), @code{input} (21-by-3), @code{output} (6-by-3),
## @code{state} (15-by-3) and @code{parameter} (44-by-3) with one row per
## element and one column per copy, @code{signal} (1910-by-1), and
## @code{first_call_flag} (int32, 1 once the first step has initialised
## the stores).  The stores hold the bit patterns of their doubles as
## uint64, because Octave's @code{save} and @code{load} turn every NaN into
## the plain quiet NaN; read them as doubles with
##
## @example
## p = reshape (typecast (state.parameter(:), "double"), [], 3);
## @end example
##
## @noindent
## @code{vl_names ()} says which element each row is (@code{elements},
## @code{stores}, @code{rows}).  The C library's generator is not part of
## the state: seed it again with @code{vl_seed} for runs that must repeat.
##
## @seealso{vl_restore, vl_reset, vl_names}
## @end deftypefn

function state = vl_snapshot (varargin)
  state = __vesperlanthorn__ ("snapshot", varargin{:});
endfunction

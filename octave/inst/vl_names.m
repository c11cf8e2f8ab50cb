## -*- texinfo -*-
## @deftypefn {} {@var{names} =} vl_names ()
## The names the other functions use, as a struct:
##
## @table @code
## @item scenario_columns
## the 23 columns of a scenario (1-by-23 cell of char);
## @item output_columns
## the 9 columns of @code{vl_run}'s result;
## @item elements
## every store element that @code{vl_read}, @code{vl_write} and fault
## scripts name, store by store (a column cell);
## @item stores
## the store of each element: @qcode{"input"}, @qcode{"output"},
## @qcode{"state"}, @qcode{"parameter"} or @qcode{"signal"};
## @item rows
## where each element sits in a @code{vl_snapshot} struct: its row of the
## store's matrix, or for a @qcode{"signal"} element the position of copy 1
## in @code{signal};
## @item fault_sites
## @code{fault_sites@{c@}@{s@}} is the element whose copy 1 site @var{s} of
## fault category @var{c} (1 input, 2 output, 3 state, 4 parameter)
## overwrites when the injector picks it.
## @end table
##
## @seealso{vl_run, vl_read, vl_snapshot}
## @end deftypefn

function names = vl_names (varargin)
  names = __vesperlanthorn__ ("names", varargin{:});
endfunction

## -*- texinfo -*-
## @deftypefn {} {} vl_restore (@var{state})
## Put the block back into @var{state}, a struct from @code{vl_snapshot}
## (also after @code{save} and @code{load}).  A struct that is not a block
## state (other fields, a wrong class or size of a store, another format
## or version, a @code{first_call_flag} other than 0 or 1) is refused with
## the error @qcode{"vesperlanthorn:badSnapshot"}, and the block is left
## as it was.
##
## @seealso{vl_snapshot, vl_reset}
## @end deftypefn

function vl_restore (varargin)
  __vesperlanthorn__ ("restore", varargin{:});
endfunction

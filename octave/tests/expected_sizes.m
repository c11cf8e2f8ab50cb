## v = expected_sizes (kind)
## The sizes vector a command-line sizes call returns: KIND "ports" for a
## call without dialog parameters (the block declares everything), "params"
## for one with dialog parameters (only the version stamp and the options
## bit of the query are there).

function v = expected_sizes (kind)
  v = zeros (40, 1);
  ## Positions are counted from 0 in the sizes block.
  at = @(pos) pos + 1;
  v(at (19)) = 8480229;                # version stamp
  switch (kind)
    case "ports"
      v(at (2)) = 3;                   # output ports
      v(at (3)) = 9;                   # input ports
      v(at (6)) = 1;                   # sample times
      v(at (23)) = 537403394;          # options 0x20080002 with bit 13
      v(at (31)) = 524290;             # flags: bits 1 and 19
    case "params"
      v(at (23)) = 8192;               # only bit 13
    otherwise
      error ("expected_sizes: unknown kind '%s'", kind);
  endswitch
endfunction

## output = run_command (args)
## Runs the built vesperlanthorn command (its path in the environment
## variable VESPERLANTHORN_COMMAND) with the argument text ARGS and raises
## an error with its output when it fails.

function output = run_command (args)
  command = getenv ("VESPERLANTHORN_COMMAND");
  if (isempty (command))
    error ("run_command: VESPERLANTHORN_COMMAND does not name the vesperlanthorn command");
  endif
  [status, output] = system (sprintf ("'%s' %s 2>&1", command, args));
  if (status != 0)
    error ("run_command: vesperlanthorn %s failed (%d):\n%s", args, status, output);
  endif
endfunction

## tf = module_mapped ()
## Whether VesperlanthornSfunc.mex is mapped into this process now (Linux:
## read from /proc/self/maps), so that a test can see it unloaded.

function tf = module_mapped ()
  tf = ! isempty (strfind (fileread ("/proc/self/maps"), "VesperlanthornSfunc.mex"));
endfunction

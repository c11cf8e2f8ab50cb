## d = work_dir (name)
## An empty folder for the files of test NAME, inside the folder the
## environment variable VESPERLANTHORN_WORK_DIR names (the build tree).

function d = work_dir (name)
  root = getenv ("VESPERLANTHORN_WORK_DIR");
  if (isempty (root))
    error ("work_dir: VESPERLANTHORN_WORK_DIR is not set");
  endif
  d = fullfile (root, name);
  if (exist (d, "dir"))
    confirm_recursive_rmdir (false, "local");
    rmdir (d, "s");
  endif
  mkdir (d);
endfunction

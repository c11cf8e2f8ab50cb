## The plotting example, run as `octave-cli plot_default_scenario.m OUT.png`
## would run it (this script's own argument is the PNG file), then a check
## that it wrote a PNG image.
1;

args = argv ();
png = args{end};
if (exist (png, "file"))
  delete (png);
endif
source (fullfile (fileparts (mfilename ("fullpath")), "..", "examples", "plot_default_scenario.m"));

failures = {};
info = dir (png);
fid = fopen (png, "r");
if (fid < 0 || isempty (info))
  failures{end+1} = sprintf ("the example wrote no %s", png);
else
  signature = fread (fid, 8, "uint8=>uint8")';
  fclose (fid);
  if (! isequal (signature, uint8 ([137 80 78 71 13 10 26 10])) || info.bytes < 10000)
    failures{end+1} = sprintf ("%s is no PNG image (%d bytes)", png, info.bytes);
  endif
endif
finish_test ("example_test", failures, 1);

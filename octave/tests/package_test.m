## The Octave package as a user gets it: pkg install of the tarball the
## build made, into a scratch prefix with package lists of its own (the
## machine's own packages are never touched); then its functions, their
## help, both MEX files, results bit-identical to the command's from the
## modules mkoctfile built; pkg unload and pkg uninstall.
1;

tarball = getenv ("VESPERLANTHORN_OCTAVE_PACKAGE");
if (isempty (tarball) || ! exist (tarball, "file"))
  error ("package_test: VESPERLANTHORN_OCTAVE_PACKAGE does not name the package (%s)", tarball);
endif
root = work_dir ("package_test");
prefix = fullfile (root, "prefix");
archprefix = fullfile (root, "archprefix");
machine_lists = {pkg("local_list"), pkg("global_list")};
machine_state = cellfun (@(f) dir (f), machine_lists, "UniformOutput", false);
pkg ("prefix", prefix, archprefix);
pkg ("local_list", fullfile (root, "local_packages"));
pkg ("global_list", fullfile (root, "global_packages"));

failures = {};
count = 0;
function check (cond, varargin)
  evalin ("base", "count++;");
  if (! cond)
    evalin ("base", sprintf ("failures{end+1} = '%s';", strrep (sprintf (varargin{:}), "'", "''")));
  endif
endfunction

log = evalc ("pkg ('install', '-local', tarball)");
[local_packages, global_packages] = pkg ("list");
check (numel (local_packages) == 1 && isempty (global_packages) ...
       && strcmp (local_packages{1}.name, "vesperlanthorn") ...
       && strncmp (local_packages{1}.dir, prefix, numel (prefix)), ...
       "pkg list after the install: %d local, %d global packages", numel (local_packages), ...
       numel (global_packages));

pkg load vesperlanthorn
## The package's PKG_ADD loads the simulation module to see that it loads.
check (! isempty (strfind (fileread ("/proc/self/maps"), "__vesperlanthorn__.mex")), ...
       "pkg load did not load the simulation module");
functions = {"vl_run", "vl_step", "vl_read", "vl_write", "vl_snapshot", "vl_restore", ...
             "vl_reset", "vl_seed", "vl_default_scenario", "vl_names", "vl_census", "vl_extrapolate", ...
             "message"};
for f = functions
  check (strncmp (which (f{1}), prefix, numel (prefix)), "%s resolves to %s", f{1}, which (f{1}));
  [text, format] = get_help_text (f{1});
  check (strcmp (format, "texinfo") && numel (text) > 200, "%s has no help text", f{1});
endfor
for f = {"__vesperlanthorn__", "VesperlanthornSfunc"}
  check (exist (f{1}) == 3 && strncmp (which (f{1}), archprefix, numel (archprefix)), ...
         "%s is no MEX file in the package's architecture folder: %s", f{1}, which (f{1}));
endfor

help_text = evalc ("help vl_run");
check (! isempty (strfind (help_text, "Step the Vesperlanthorn block once per row")), ...
       "help vl_run: %s", help_text);
help_text = evalc ("help VesperlanthornSfunc");
check (! isempty (strfind (help_text, "40-by-1 sizes vector")) ...
       && ! isempty (strfind (help_text, "8480229")), "help VesperlanthornSfunc: %s", help_text);

check (isequal (VesperlanthornSfunc (0, [], [], 0), expected_sizes ("ports")), ...
       "the installed VesperlanthornSfunc gives another sizes vector");
try
  VesperlanthornSfunc (0, [], []);
  check (false, "the sizes call with three arguments raised nothing");
catch e
  check (strcmp (e.identifier, "Simulink:SFunctions:SimStructTooFewRHSArguments"), ...
         "the sizes call with three arguments raised %s", e.identifier);
end_try_catch

## The modules mkoctfile built give the command's results.
[scenario, faults] = mixed_scenario (120);
[expected, dump] = command_run ("package_test_command", scenario, faults, 77);
vl_reset ();
vl_seed (77);
why = output_differs (vl_run (scenario, faults), expected);
check (isempty (why), "the installed vl_run: %s", why);
why = stores_differ (dump);
check (isempty (why), "the installed vl_run's stores: %s", why);

## The census the package built is the command's too (five steps, a few
## sampled runs).
census_dir = work_dir ("package_test_census");
census_scenario = fullfile (census_dir, "scenario.csv");
census_report = fullfile (census_dir, "census.csv");
names = vl_names ();
write_csv (census_scenario, strjoin (names.scenario_columns, ","), ...
           num2cell (vl_default_scenario ()(96:100, :)));
run_command (sprintf ("upset '%s' --census --k-runs 10 --seed 3 -o '%s'", census_scenario, census_report));
census = vl_census (census_scenario, "k_runs", 10, "seed", 3);
why = census_differs (census, census_report);
check (isempty (why), "the installed vl_census: %s", why);
x = vl_extrapolate (census, 1e-9);
check (isequal ({x.implementation}, {"tmr", "single-copy"}) && all ([x.low] <= [x.high]), ...
       "the installed vl_extrapolate: %s", strjoin ({x.implementation}, ","));

pkg unload vesperlanthorn
check (exist ("vl_run") == 0, "vl_run is still found after pkg unload");
check (isempty (strfind (fileread ("/proc/self/maps"), "__vesperlanthorn__.mex")), ...
       "the simulation module is still mapped after pkg unload");

pkg uninstall -local vesperlanthorn
[local_packages, global_packages] = pkg ("list");
check (isempty (local_packages) && isempty (global_packages), "pkg list after the uninstall: %d local, %d global packages", numel (local_packages), numel (global_packages));
check (! exist (fullfile (prefix, "vesperlanthorn-0.1.0"), "dir") ...
       && ! exist (fullfile (archprefix, "vesperlanthorn-0.1.0"), "dir"), ...
       "the package's folders are still there after the uninstall");

after = cellfun (@(f) dir (f), machine_lists, "UniformOutput", false);
check (isequal (after, machine_state), "the machine's package lists changed");

if (! isempty (failures))
  printf ("%s\n", log);
endif
finish_test ("package_test", failures, count);

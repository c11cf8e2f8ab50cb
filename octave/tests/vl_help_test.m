## Every function of the package answers help, and so do the two MEX
## files, from the .m file beside each (which must not shadow the MEX
## file). The sizes vector is explained.
1;

failures = {};
functions = {"vl_run", "vl_step", "vl_read", "vl_write", "vl_snapshot", "vl_restore", ...
             "vl_reset", "vl_seed", "vl_default_scenario", "vl_names", "vl_census", "vl_extrapolate", ...
             "message", "VesperlanthornSfunc", "__vesperlanthorn__"};
for f = functions
  [text, format] = get_help_text (f{1});
  if (! strcmp (format, "texinfo") || numel (text) < 200)
    failures{end+1} = sprintf ("%s: no help text (%s, %d characters)", f{1}, format, numel (text));
  endif
  shown = evalc (sprintf ("help %s", f{1}));
  if (isempty (strfind (shown, [" = " f{1} " ("])) && isempty (strfind (shown, ["-- " f{1} " ("])))
    failures{end+1} = sprintf ("help %s shows no usage line:\n%s", f{1}, shown);
  endif
endfor
for f = {"VesperlanthornSfunc", "__vesperlanthorn__"}
  if (exist (f{1}) != 3)
    failures{end+1} = sprintf ("%s resolves to %s, not to the MEX file", f{1}, which (f{1}));
  endif
endfor
sizes_help = evalc ("help VesperlanthornSfunc");
for part = {"40-by-1 sizes vector", "input ports: 9", "8480229", "537403394", "524290", ...
            "attitude-control block"}
  if (isempty (strfind (sizes_help, part{1})))
    failures{end+1} = sprintf ("help VesperlanthornSfunc does not say '%s'", part{1});
  endif
endfor
finish_test ("vl_help_test", failures, numel (functions) + 8);

## why = census_differs (census, report_file)
## "" when the rows of CENSUS (from vl_census) are, field by field, those of
## the census report REPORT_FILE that the command wrote (after its "# "
## provenance lines): the header, every text as it stands, every whole
## number written back as the command writes it; else the first difference.

function why = census_differs (census, report_file)
  why = "";
  text = fileread (report_file);
  lines = strsplit (text(1:end - 1), "\n");
  first = find (! strncmp (lines, "# ", 2), 1);
  header = strsplit (lines{first}, ",");
  if (! isequal (census.header, header) || ! isequal (fieldnames (census.rows)', header))
    why = sprintf ("the header is %s, the command's %s", strjoin (census.header, ","), strjoin (header, ","));
    return;
  endif
  fields = regexp (lines(first + 1:end)', ",", "split");
  fields = vertcat (fields{:});
  for c = 1:numel (header)
    got = census.rows.(header{c});
    if (iscell (got))
      same = isequal (size (got), [rows(fields), 1]) && all (strcmp (got, fields(:, c)));
    else
      same = isequal (size (got), [rows(fields), 1]) && isa (got, "double") ...
             && strcmp (sprintf ("%d\n", got), [strjoin(fields(:, c)', "\n") "\n"]);
    endif
    if (! same)
      why = sprintf ("column %s differs from the command's", header{c});
      return;
    endif
  endfor
endfunction

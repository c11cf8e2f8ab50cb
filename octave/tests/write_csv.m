## write_csv (file, header, data)
## Writes a CSV file for the command: the HEADER line, then one line per
## row of the cell array DATA, numbers (doubles) as number_text writes
## them, text as it is.

function write_csv (file, header, data)
  fid = fopen (file, "w");
  if (fid < 0)
    error ("write_csv: cannot write %s", file);
  endif
  fprintf (fid, "%s\n", header);
  for r = 1:rows (data)
    fields = cell (1, columns (data));
    for c = 1:columns (data)
      v = data{r, c};
      if (ischar (v))
        fields{c} = v;
      else
        fields{c} = number_text (v);
      endif
    endfor
    fprintf (fid, "%s\n", strjoin (fields, ","));
  endfor
  fclose (fid);
endfunction

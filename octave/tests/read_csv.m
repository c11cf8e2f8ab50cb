## [header, fields] = read_csv (file)
## The header line of a CSV file the command wrote (as a cell of column
## names) and its data rows as a cell array of texts, one row per line.

function [header, fields] = read_csv (file)
  text = fileread (file);
  lines = strsplit (strtrim (text), "\n");
  header = strsplit (lines{1}, ",");
  fields = cell (numel (lines) - 1, numel (header));
  for r = 2:numel (lines)
    f = strsplit (lines{r}, ",", "CollapseDelimiters", false);
    fields(r - 1, 1:numel (f)) = f;
  endfor
endfunction

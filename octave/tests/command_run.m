## [out, dump] = command_run (name, scenario, faults, seed)
## What the built command gives for SCENARIO with the fault script FAULTS
## (a cell array, steps from 1) after srand (SEED): its output file read
## back to the bits (N x 9), and its stores dump as a cell array of texts
## (store, element, copy, value). The files go to work_dir (NAME).

function [out, dump] = command_run (name, scenario, faults, seed)
  dir = work_dir (name);
  scenario_file = fullfile (dir, "scenario.csv");
  faults_file = fullfile (dir, "faults.csv");
  out_file = fullfile (dir, "out.csv");
  stores_file = fullfile (dir, "stores.csv");
  names = vl_names ();
  write_csv (scenario_file, strjoin (names.scenario_columns, ","), num2cell (scenario));
  ## The command's fault scripts count steps from 0.
  script = faults;
  script(:, 1) = num2cell ([faults{:, 1}]' - 1);
  write_csv (faults_file, "step,element,copy,value", script);
  run_command (sprintf ("run '%s' -o '%s' --seed %d --fault-script '%s' --stores '%s'", ...
                        scenario_file, out_file, seed, faults_file, stores_file));
  [header, fields] = read_csv (out_file);
  if (! isequal (header, [{"step"}, names.output_columns]) || rows (fields) != rows (scenario))
    error ("command_run: the command's output has %d rows and the header %s", ...
           rows (fields), strjoin (header, ","));
  endif
  out = cellfun (@text_number, fields(:, 2:end));
  [~, dump] = read_csv (stores_file);
endfunction

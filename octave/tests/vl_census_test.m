## vl_census against the built command's `upset --census` on ten steps of
## the built-in scenario: the report's rows field by field (the command's
## CSV read back), the coefficients against the rows and the command's
## summary, vl_extrapolate against the extrapolation it prints; the same
## rows over workers; the block's stores and the generator untouched.
1;

dir = work_dir ("vl_census_test");
scenario_file = fullfile (dir, "scenario.csv");
report_file = fullfile (dir, "census.csv");
names = vl_names ();
write_csv (scenario_file, strjoin (names.scenario_columns, ","), ...
           num2cell (vl_default_scenario ()(96:105, :)));
summary = run_command (sprintf (["upset '%s' --census --scrub-every 3 --k-runs 40 --seed 4 " ...
                                 "--operating-rate 2.5e-9 --control-period 0.2 --mission-days 30 " ...
                                 "--jobs 2 -o '%s'"], scenario_file, report_file));
failures = {};
count = 0;

## A state that is not a fresh load's, and the generator somewhere.
vl_reset ();
vl_seed (77);
vl_run (vl_default_scenario ()(1:50, :));
before = vl_snapshot ();
vl_seed (78);
census = vl_census (scenario_file, "scrub_every", 3, "k_upsets", [2 3], "k_runs", 40, "seed", 4);
count++;
if (! isequal (vl_snapshot (), before))
  failures{end+1} = "vl_census changed the block's state";
endif
count++;
probe = vl_run (vl_default_scenario ()(1:60, :));
vl_restore (before);
vl_seed (78);
if (! same_bits (vl_run (vl_default_scenario ()(1:60, :)), probe))
  failures{end+1} = "vl_census moved the generator";
endif

## The command's CSV, field by field.
count++;
why = census_differs (census, report_file);
if (! isempty (why))
  failures{end+1} = why;
endif
count++;
if (! iscell (census.rows.copy) || ! any (strcmp (census.rows.copy, "-")) ...
    || ! isa (census.rows.failing, "double") || sum (census.rows.failing) == 0)
  failures{end+1} = "the fixture has no unnamed signal double or no failing flip";
endif

## The coefficients: sums of the rows, and the summary's sampled counts.
c = census.coefficients;
count++;
if (! isequal ({c.implementation}, {"tmr", "tmr-scrubbed", "single-copy"}) ...
    || ! isequal ([c.scrub_every], [0 3 0]))
  failures{end+1} = sprintf ("the implementations are %s", strjoin ({c.implementation}, ","));
endif
for i = 1:numel (c)
  mine = strcmp (census.rows.implementation, c(i).implementation);
  count++;
  if (c(i).c1 != sum (census.rows.failing(mine)) ...
      || c(i).c1_zero_sign_only != sum (census.rows.failing_zero_sign_only(mine)) ...
      || c(i).bits != sum (mine) || c(i).steps != 10 || c(i).runs != 40 ...
      || ! isequal (c(i).ks, [2 3]) || ! isa (c(i).seed, "uint64") || c(i).seed != 4)
    failures{end+1} = sprintf ("%s: the coefficients do not sum the rows", c(i).implementation);
  endif
  for k = 1:2
    count++;
    line = regexp (summary, sprintf ("%s +k = %d +(\\d+) of 40", c(i).implementation, c(i).ks(k)), ...
                   "tokens", "once");
    if (isempty (line) || str2double (line{1}) != c(i).failed(k))
      failures{end+1} = sprintf ("%s k = %d: %d failing runs, the summary says otherwise", ...
                                 c(i).implementation, c(i).ks(k), c(i).failed(k));
    endif
  endfor
endfor

## The extrapolation, to the digits the command prints; the rate alone
## gives the same numbers without the mission's.
x = vl_extrapolate (census, 2.5e-9, 30, 0.2);
alone = vl_extrapolate (census.coefficients, 2.5e-9);
for i = 1:numel (x)
  count++;
  per_run = sprintf ("%-13s %.3g upsets per run, failure probability per run %.3g [%.3g, %.3g]", ...
                     x(i).implementation, x(i).upsets_per_run, x(i).estimate, x(i).low, x(i).high);
  ## The passes taken as independent are the summary's, after the
  ## implementation's mission line.
  line = sprintf ("%-13s failure probability over the mission ", x(i).implementation);
  at = strfind (summary, line);
  part = "";
  if (! isempty (at))
    part = summary(at(1):end);
    next = strfind (part(numel (line) + 1:end), "failure probability over the mission");
    if (! isempty (next))
      part = part(1:numel (line) + next(1) - 1);
    endif
  endif
  mission = sprintf ("passes alone (independent, as if nothing lasted): %.3g [%.3g, %.3g]", ...
                     x(i).mission_estimate, x(i).mission_low, x(i).mission_high);
  if (isempty (strfind (summary, per_run)) || isempty (strfind (part, mission)) ...
      || x(i).passes != 30 * 86400 / (10 * 0.2) || ! (x(i).low <= x(i).estimate && x(i).estimate <= x(i).high))
    failures{end+1} = sprintf ("%s: '%s' / '%s' is not in the summary:\n%s", x(i).implementation, ...
                               per_run, mission, summary);
  endif
  count++;
  if (! isequal (fieldnames (alone)', {"implementation", "upsets_per_run", "estimate", "low", "high", "tail"}) ...
      || ! same_bits ([alone(i).estimate, alone(i).low, alone(i).high, alone(i).tail], ...
                      [x(i).estimate, x(i).low, x(i).high, x(i).tail]))
    failures{end+1} = sprintf ("%s: the rate alone extrapolates otherwise", x(i).implementation);
  endif
endfor

## The mission: the command's duration model, to the digits it prints;
## vl_extrapolate's passes alone under both names.
m = vl_census (scenario_file, "scrub_every", 3, "k_runs", 40, "seed", 4, "operating_rate", 2.5e-9, ...
               "control_period", 0.2, "mission_days", 30).mission;
count++;
if (! isequal ({m.implementation}, {"tmr", "tmr-scrubbed", "single-copy"}))
  failures{end+1} = "the mission's implementations are not the census's";
endif
for i = 1:numel (m)
  count++;
  line = sprintf ("%-13s failure probability over the mission %.3g [%.3g, %.3g]; %d latent", ...
                  m(i).implementation, m(i).estimate, m(i).low, m(i).high, m(i).latent);
  parts = sprintf ("per pass %.3g [%.3g, %.3g], the lasting copies over the mission %.3g [%.3g, %.3g]", ...
                   m(i).per_pass, m(i).per_pass_low, m(i).per_pass_high, m(i).lasting, m(i).lasting_low, ...
                   m(i).lasting_high);
  if (isempty (strfind (summary, line)) || isempty (strfind (summary, parts)) ...
      || ! same_bits ([m(i).passes_alone, m(i).passes_alone_low, m(i).passes_alone_high], ...
                      [x(i).passes_alone_estimate, x(i).passes_alone_low, x(i).passes_alone_high]) ...
      || ! same_bits ([x(i).mission_estimate, x(i).mission_low, x(i).mission_high], ...
                      [x(i).passes_alone_estimate, x(i).passes_alone_low, x(i).passes_alone_high]))
    failures{end+1} = sprintf ("%s: the mission '%s' / '%s' is not the summary's:\n%s", m(i).implementation, ...
                               line, parts, summary);
  endif
endfor

## Over workers: the same report and coefficients.
count++;
over = vl_census (scenario_file, "scrub_every", 3, "k_runs", 40, "seed", 4, "jobs", 3);
if (! isequal (over, census))
  failures{end+1} = "three workers give another census";
endif

finish_test ("vl_census_test", failures, count);

## Runs the built-in scenario of `vesperlanthorn run` through the Octave
## package and plots the three voted outputs, with the steps in which
## faults are injected shaded. Runs without a display:
##
##     octave-cli plot_default_scenario.m [OUT.png]     (default: default_scenario.png)
##
## The package must be on the path (pkg load vesperlanthorn, or --path
## <build>/octave).
1;

args = argv ();
out_png = "default_scenario.png";
if (! isempty (args))
  out_png = args{end};
endif

## Files only: gnuplot (Debian's gnuplot-nox) draws without a display, and
## octave-cli has no other toolkit. Its own PNG terminal needs no
## Ghostscript.
warning ("off", "Octave:gnuplot-graphics");
warning ("off", "print:nogs");
graphics_toolkit ("gnuplot");
figure ("visible", "off", "position", [0, 0, 1100, 880]);

scenario = vl_default_scenario ();
vl_seed (1);  # the same draws as `vesperlanthorn run --seed 1`
out = vl_run (scenario);
names = vl_names ();
n = rows (scenario);
steps = (0:n - 1)';

## Stretches of one mode value, and of steps with faults switched on.
function [first, last] = stretches (mask)
  edges = diff ([false; mask(:); false]);
  first = find (edges == 1) - 1;   # counted from 0, as the command counts steps
  last = find (edges == -1) - 2;
endfunction
[fault_first, fault_last] = stretches (scenario(:, 22) == 1);
mode = scenario(:, 21);
changes = find (diff (mode));
mode_first = [0; changes];
mode_last = [mode_first(2:end) - 1; n - 1];

## out0 spans six decades: the first mode-0 step and the return to mode 0
## against the fine pointing of modes 1 and 2. A signed logarithmic scale,
## linear within 1e-3 of zero.
scale = 1e-3;
symlog = @(v) asinh (v / (2 * scale)) / log (10);
ticks = [-1e3, -10, -0.1, 0, 0.1, 10, 1e3];
tick_text = {"-1000", "-10", "-0.1", "0", "0.1", "10", "1000"};

titles = {"out0: command (mode 0: field rate; modes 1, 2: axis laws), signed log scale", ...
          "out1: field passed through by mode 0", ...
          "out2: Euler angles of the attitude error (modes 1, 2) [rad]"};
colors = [0.12, 0.47, 0.71; 1.0, 0.5, 0.05; 0.17, 0.63, 0.17];
for port = 1:3
  subplot (3, 1, port);
  y = out(:, 3 * port - 2:3 * port);
  if (port == 1)
    y = symlog (y);
  endif
  low = min (y(:));
  high = max (y(:));
  pad = 0.08 * (high - low + eps);
  low -= pad;
  high += pad;
  hold on;
  for k = 1:numel (fault_first)
    fill ([fault_first(k) - 0.5, fault_last(k) + 0.5, fault_last(k) + 0.5, fault_first(k) - 0.5], ...
          [low, low, high, high], [1, 0.88, 0.88], "edgecolor", "none");
  endfor
  for k = 2:numel (mode_first)
    plot ([mode_first(k), mode_first(k)] - 0.5, [low, high], ":", "color", [0.5, 0.5, 0.5]);
  endfor
  h = zeros (1, 3);
  for j = 1:3
    h(j) = plot (steps, y(:, j), "linewidth", 1.2, "color", colors(j, :));
  endfor
  hold off;
  axis ([-0.5, n - 0.5, low, high]);
  grid on;
  title (titles{port});
  legend (h, names.output_columns(3 * port - 2:3 * port), "location", "northeast", ...
          "interpreter", "none");
  if (port == 1)
    set (gca, "ytick", symlog (ticks), "yticklabel", tick_text);
    ## The mode of each stretch, along the top.
    for k = 1:numel (mode_first)
      m = mode(mode_first(k) + 1);
      if (any (m == [0, 1, 2]))
        label = sprintf ("mode %g", m);
      else
        label = sprintf ("%g: no law", m);
      endif
      text ((mode_first(k) + mode_last(k)) / 2, high + 0.06 * (high - low), label, ...
            "horizontalalignment", "center", "fontsize", 8);
    endfor
  endif
endfor
xlabel ("step (faults injected in the shaded steps: in7 = 1)");
print ("-dpngcairo", out_png);
printf ("wrote %s\n", out_png);

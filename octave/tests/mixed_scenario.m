## [scenario, faults] = mixed_scenario (steps)
## A scenario of STEPS rows that goes through every kind of mode value in
## stretches of 8 steps (the three laws, values that select none, NaN, -0,
## fractions, values beyond 32 bits), with inputs that include NaNs with
## payloads, negative zeros and infinities, and random faults in about a
## third of the steps; and a fault script (a cell array, steps from 1)
## that writes into every store, outvotes one element and writes NaN
## payloads and -0. Drawn from Octave's own generator with a fixed state:
## the block's rand is the C library's and is not touched here.

function [scenario, faults] = mixed_scenario (steps)
  rand ("state", 20240611);
  modes = [0, 1, 2, 3, -1, 0.99, -0, 2.7, NaN, 4294967296, 1, 2, 7, -2.5, 0];
  stretch = mod (floor ((0:steps - 1)' / 8), numel (modes)) + 1;
  scenario = zeros (steps, 23);
  scenario(:, 1:20) = 4 * rand (steps, 20) - 2;
  ## Exact values the laws treat specially, sprinkled over the vector inputs.
  special = rand (steps, 20);
  payloads = typecast (bitor (uint64 (0x7FF0000000000000), ...
                              uint64 (1 + floor (rand (steps, 20) * 2^50))), "double");
  scenario(special < 0.03) = payloads(special < 0.03);
  scenario(special >= 0.03 & special < 0.08) = -0;
  scenario(special >= 0.08 & special < 0.12) = 0;
  scenario(special >= 0.12 & special < 0.13) = -Inf;
  scenario(:, 21) = modes(stretch);
  scenario(:, 22) = floor (rand (steps, 1) * 3);   # faultEnable: 1 injects, 0 and 2 do not
  scenario(:, 23) = floor (rand (steps, 1) * 4);   # faultCount

  nan_payload = typecast (uint64 (0xFFF0000000000123), "double");
  last = steps;
  faults = {
    3,    "in0Elem1",         1, 0.5
    3,    "in0Elem1",         2, 0.5              # two copies agree: the vote takes them
    5,    "modeInput",        1, 2
    7,    "mode1Integrator0", 1, nan_payload
    12,   "param12",          2, -0
    12,   "param12",          3, -0
    20,   "out1Elem0",        1, 1e300
    20,   "prevIn0Elem2",     3, -Inf
    21,   "out2Elem1",        2, 0.25
    21,   "out0ResultElem0",  1, 5e-324
    last, "mode2Delay0",      1, nan_payload
    last, "mode2Delay0",      2, nan_payload
  };
endfunction

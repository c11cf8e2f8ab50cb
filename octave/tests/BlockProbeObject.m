## A plain classdef value for the tests: Octave's MEX layer cannot hand
## out the data of such objects, so the block must not ask for it.
classdef BlockProbeObject
  properties
    value = 0;
  endproperties
endclassdef

## -*- texinfo -*-
## @deftypefn  {} {@var{sizes} =} VesperlanthornSfunc (@var{t}, @var{x}, @var{u}, 0)
## @deftypefnx {} {@var{sizes} =} VesperlanthornSfunc (@var{t}, @var{x}, @var{u}, 0, @var{p1}, @dots{})
## The Vesperlanthorn attitude-control block: the level-2 S-function
## @code{VesperlanthornSfunc} as a MEX file.
##
## Three control laws run in triple modular redundancy, chosen by the voted
## mode input @code{in6}: mode 0, a field-rate (B-dot form) detumble
## command from the measured field @code{in0}; mode 1, an attitude error
## from the quaternion @code{in1} and the target vector @code{in2}; mode 2,
## an attitude error between the quaternion @code{in3} and a reference
## frame built from @code{in4} and @code{in5}.  Modes 1 and 2 give three
## Euler angles and one proportional-integral-difference law per angle.
## Every quantity is held in three copies and 2-of-3 votes join them at
## fixed points; a built-in fault injector corrupts copy 1 of stored values
## when @code{in7} (faultEnable) is 1, @code{in8} (faultCount) times per
## step.  Nine input ports (widths 3, 4, 3, 4, 3, 3, 1, 1, 1; @code{in7}
## and @code{in8} unsigned 32-bit), three output ports of width 3: the
## command @code{out0}, the field of the last mode-0 step @code{out1}, the
## Euler angles @code{out2}.
##
## A simulation host loads the file, hands it a block record through the
## sizes call and steps it through flagged calls.  From Octave's command
## line only the sizes call is answered: the fourth argument (the flag)
## must be 0, and the result is the 40-by-1 sizes vector of the block's
## record, the 40 32-bit integers of its sizes block as doubles.  By
## position, counted from 0 as in the record (Octave index = position + 1):
##
## @multitable @columnfractions 0.12 0.88
## @item 0, 1 @tab continuous and discrete states: 0, 0
## @item 2 @tab output ports: 3
## @item 3 @tab input ports: 9
## @item 4 @tab the host's argument of a flagged call (port or task id): 0
## @item 6 @tab sample times: 1 (period -1, inherited; offset 0)
## @item 7 @tab dialog parameters expected: 0
## @item 8, 9, 10 @tab integer, real and pointer work elements: 0
## @item 15 to 18 @tab host fields, read as unsigned: 0
## @item 19 @tab the record version the block is built for: 8480229 (0x8165E5)
## @item 20, 22 @tab non-sampled zero crossings, modes: 0
## @item 23 @tab the options word, unsigned: 0x20080002 (bits 1, 19 and 29)
## with bit 13 (0x2000), which marks a sizes query: 537403394
## @item 31 @tab the flags word: bit 1 (port counts declared) and bit 19
## (a block property of the host's): 524290
## @item others @tab 0
## @end multitable
##
## With dialog parameters (a fifth argument or more) the block declares
## nothing, since it takes none: the vector holds only the version stamp
## at position 19 and 8192 (bit 13) at position 23.  Malformed calls raise
## the host's diagnostics (@qcode{"Simulink:SFunctions:@dots{}"}) through
## @code{message} and @code{error}.
##
## To simulate the block from Octave use @code{vl_run} and @code{vl_step}.
##
## @seealso{vl_run, vl_step}
## @end deftypefn

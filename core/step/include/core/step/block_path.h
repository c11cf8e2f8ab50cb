// The block as a host runs it, seen from the tools: the host's signal
// buffers of the ports and one step through the block's interface. The
// tools step through this without knowing the host (simulation's Stepper);
// our stand-in host implements it (host::BlockDriver), and a program that
// offers the block path hands the tools that implementation. So the tool
// libraries need neither the block interface nor a MEX API.
#pragma once

#include <cstdint>

namespace vesperlanthorn {

class BlockPath {
public:
    virtual ~BlockPath() = default;

    // The buffers stay where they are while the host lives, so a tool may
    // take their addresses once. Widths as in ports.h.
    // Input port 0..6, doubles.
    virtual double* input(int port) = 0;
    // Input port 7 (fault enable) or 8 (fault count).
    virtual std::uint32_t* faultInput(int port) = 0;
    // Output port 0..2, three doubles each.
    virtual const double* output(int port) = 0;
    // One step of the control software through the block interface, which
    // reads the input buffers and writes the output buffers.
    virtual void step() = 0;
};

}  // namespace vesperlanthorn

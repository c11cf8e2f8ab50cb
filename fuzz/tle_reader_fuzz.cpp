// The two-line element reader and SGP4 on any bytes: a text is read whole
// or refused with a message that names the input and a line; every set it
// accepts has its fields in their ranges, and its propagation to a few
// times gives a known code, and finite numbers when it gives none.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "orbit/sgp4.h"
#include "orbit/tle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesperlanthorn::orbit;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (const TwoLineElements& e : parseTleText(text, "f.tle")) {
            if (e.satnum < 0 || e.satnum > 99999 || e.eccentricity < 0.0 || e.eccentricity >= 1.0 ||
                !(e.meanMotion > 0.0) || e.inclination < 0.0 || e.inclination > 180.0 || e.epochDay < 1.0 ||
                e.epochDay >= 367.0 || e.epochYear < 1957 || e.epochYear > 2056 || !std::isfinite(e.bstar)) {
                std::abort();
            }
            const Sgp4Satellite sat = sgp4Init(e);
            for (const double t : {-1440.0, 0.0, 97.5, 1440.0, 10080.0}) {
                Sgp4State s;
                const Sgp4Error code = sgp4Propagate(sat, t, s);
                const int c = static_cast<int>(code);
                if (c < 0 || c > 6 || c == 5) std::abort();
                if (code != Sgp4Error::none) continue;
                for (int i = 0; i < 3; ++i) {
                    if (!std::isfinite(s.position[i]) || !std::isfinite(s.velocity[i])) std::abort();
                }
            }
        }
    } catch (const TleError& e) {
        if (std::string(e.what()).rfind("f.tle:", 0) != 0) std::abort();
    }
    return 0;
}

// Three-copy value and the 2-of-3 vote that joins it.
#pragma once

namespace vesperlanthorn {

// copy[0] is copy 1, copy[1] copy 2, copy[2] copy 3. The three doubles sit
// next to each other, so element e of a store of Triples occupies doubles
// 3e to 3e+2.
struct Triple {
    double copy[3];
};

inline constexpr int copyCount = 3;

// Copy 1 wins when it agrees with either other copy (IEEE equality, so a NaN
// agrees with nothing and +0.0 agrees with -0.0); otherwise copy 2. Copy 3 is
// only ever compared.
inline double vote(double copy1, double copy2, double copy3) {
    if (copy1 == copy2) {
        return copy1;
    }
    if (copy1 == copy3) {
        return copy1;
    }
    return copy2;
}

inline double vote(const Triple& t) { return vote(t.copy[0], t.copy[1], t.copy[2]); }

}  // namespace vesperlanthorn

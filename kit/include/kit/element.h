// A named element of a kit law: N doubles in each of the policy's copies,
// copy c at copy[c], so upsets and scrubbing reach every copy through an
// ElementView.
#pragma once

#include <cstddef>

#include "core/triple.h"
#include "kit/copies.h"

namespace vesperlanthorn::kit {

template <class P, std::size_t N>
struct Element {
    static constexpr std::size_t size = N;
    double copy[P::copies][N] = {};

    // Value k, each copy from its own copy of the element.
    VESPERLANTHORN_KIT_INLINE Copies<P> operator[](std::size_t k) const {
        return Copies<P>::from([&](std::size_t i) { return copy[i][k]; });
    }
    // A scalar element's value.
    VESPERLANTHORN_KIT_INLINE Copies<P> value() const
        requires(N == 1)
    {
        return (*this)[0];
    }

    // Value k of each copy from that copy of v.
    VESPERLANTHORN_KIT_INLINE void set(std::size_t k, const Copies<P>& v) {
        forCopies<P>([&](std::size_t i) { copy[i][k] = v.get(i); });
    }
    // Value k of every copy from an agreed value.
    VESPERLANTHORN_KIT_INLINE void set(std::size_t k, Agreed v)
        requires(P::copies == 3)
    {
        forCopies<P>([&](std::size_t i) { copy[i][k] = v.v; });
    }
    // Every copy from the same N values, bit for bit (triplication). The
    // values are read once for all copies (a store into a copy may alias v,
    // so a read per copy would be a load per double per copy).
    VESPERLANTHORN_KIT_INLINE void fill(const double* v) {
        if constexpr (P::copies == 1) {
            for (std::size_t k = 0; k < N; ++k) copy[0][k] = v[k];
        } else {
            double w[N];
            for (std::size_t k = 0; k < N; ++k) w[k] = v[k];
            forCopies<P>([&](std::size_t i) {
                for (std::size_t k = 0; k < N; ++k) copy[i][k] = w[k];
            });
        }
    }
    void fill(double v)
        requires(N == 1)
    {
        fill(&v);
    }

    // Value k voted from its copies (the one copy under the single policy).
    VESPERLANTHORN_KIT_INLINE double voted(std::size_t k) const {
        if constexpr (P::copies == 3) {
            return vesperlanthorn::vote(copy[0][k], copy[1][k], copy[2][k]);
        } else {
            return copy[0][k];
        }
    }
};

template <class P>
using Scalar = Element<P, 1>;
template <class P>
using Vector = Element<P, 3>;
template <class P>
using Quaternion = Element<P, 4>;

}  // namespace vesperlanthorn::kit

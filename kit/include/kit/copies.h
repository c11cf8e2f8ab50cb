// The values a kit law computes with: one copy of each quantity under the
// single policy, three under the triple policy. Arithmetic runs copy by
// copy, each copy by the same sequence of operations, so copies computed
// from equal operands are equal bit for bit; `meet` is where the copies
// join through the block's vote; `alone` runs ordinary scalar code once per
// copy. A law written over `Copies<P>` is the plain law when P is `Single`.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>

#include "core/triple.h"
#include "kit/law.h"

// Every operation of the kit is inlined into the law: a call per operation
// would cost more than the operation.
#define VESPERLANTHORN_KIT_INLINE [[gnu::always_inline]] inline

namespace vesperlanthorn::kit {

// One copy of everything: the plain law.
struct Single {
    static constexpr std::size_t copies = 1;
    static constexpr Form form = Form::single;
};

// Three copies of everything, joined by the block's vote.
struct Tripled {
    static constexpr std::size_t copies = 3;
    static constexpr Form form = Form::triple;
};

// f(0), ..., f(copies - 1), written out at compile time: the copies are
// independent, so the processor can work on them side by side.
template <class P, class F>
VESPERLANTHORN_KIT_INLINE void forCopies(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) { (f(I), ...); }(std::make_index_sequence<P::copies>{});
}

template <class P, class T = double>
struct Copies {
    T c[P::copies];

    // The same value in every copy (a constant of the law).
    VESPERLANTHORN_KIT_INLINE static Copies all(T v) {
        Copies r;
        forCopies<P>([&](std::size_t i) { r.c[i] = v; });
        return r;
    }
};

// Copy by copy, f(a.c[i], b.c[i], ...) for every copy i.
template <class P, class F, class... T>
VESPERLANTHORN_KIT_INLINE auto alone(F&& f, const Copies<P, T>&... a) {
    using R = decltype(f(a.c[0]...));
    Copies<P, R> r;
    forCopies<P>([&](std::size_t i) { r.c[i] = f(a.c[i]...); });
    return r;
}

// A vote point: the copies joined by the block's vote, the winner in every
// copy. Under the single policy the one copy goes on as it is.
template <class P>
VESPERLANTHORN_KIT_INLINE Copies<P> meet(const Copies<P>& a) {
    if constexpr (P::copies == 3) {
        return Copies<P>::all(vesperlanthorn::vote(a.c[0], a.c[1], a.c[2]));
    } else {
        return a;
    }
}

// A constant operand takes part in every copy.
template <class P>
VESPERLANTHORN_KIT_INLINE const Copies<P>& lift(const Copies<P>& a) {
    return a;
}
template <class P>
VESPERLANTHORN_KIT_INLINE Copies<P> lift(double v) {
    return Copies<P>::all(v);
}

#define VESPERLANTHORN_KIT_BINARY(op, R)                                                        \
    template <class P>                                                                          \
    VESPERLANTHORN_KIT_INLINE Copies<P, R> operator op(const Copies<P>& a, const Copies<P>& b) {                          \
        Copies<P, R> r;                                                                         \
        forCopies<P>([&](std::size_t i) { r.c[i] = a.c[i] op b.c[i]; });                  \
        return r;                                                                               \
    }                                                                                           \
    template <class P>                                                                          \
    VESPERLANTHORN_KIT_INLINE Copies<P, R> operator op(const Copies<P>& a, double b) {                                    \
        Copies<P, R> r;                                                                         \
        forCopies<P>([&](std::size_t i) { r.c[i] = a.c[i] op b; });                       \
        return r;                                                                               \
    }                                                                                           \
    template <class P>                                                                          \
    VESPERLANTHORN_KIT_INLINE Copies<P, R> operator op(double a, const Copies<P>& b) {                                    \
        Copies<P, R> r;                                                                         \
        forCopies<P>([&](std::size_t i) { r.c[i] = a op b.c[i]; });                       \
        return r;                                                                               \
    }

VESPERLANTHORN_KIT_BINARY(+, double)
VESPERLANTHORN_KIT_BINARY(-, double)
VESPERLANTHORN_KIT_BINARY(*, double)
VESPERLANTHORN_KIT_BINARY(/, double)
VESPERLANTHORN_KIT_BINARY(<, bool)
VESPERLANTHORN_KIT_BINARY(>, bool)
VESPERLANTHORN_KIT_BINARY(<=, bool)
VESPERLANTHORN_KIT_BINARY(>=, bool)
VESPERLANTHORN_KIT_BINARY(==, bool)
VESPERLANTHORN_KIT_BINARY(!=, bool)
#undef VESPERLANTHORN_KIT_BINARY

template <class P>
VESPERLANTHORN_KIT_INLINE Copies<P> operator-(const Copies<P>& a) {
    Copies<P> r;
    forCopies<P>([&](std::size_t i) { r.c[i] = -a.c[i]; });
    return r;
}

template <class P>
VESPERLANTHORN_KIT_INLINE Copies<P> sqrt(const Copies<P>& a) {
    return alone([](double x) { return std::sqrt(x); }, a);
}

template <class P>
VESPERLANTHORN_KIT_INLINE Copies<P> abs(const Copies<P>& a) {
    return alone([](double x) { return std::fabs(x); }, a);
}

// Per copy, a where the condition holds, b elsewhere. Either may be a
// constant of the law.
template <class P, class A, class B>
VESPERLANTHORN_KIT_INLINE Copies<P> select(const Copies<P, bool>& cond, const A& a, const B& b) {
    const Copies<P>& x = lift<P>(a);
    const Copies<P>& y = lift<P>(b);
    Copies<P> r;
    forCopies<P>([&](std::size_t i) { r.c[i] = cond.c[i] ? x.c[i] : y.c[i]; });
    return r;
}

// The larger of two, a when they compare equal (and when either is NaN,
// b wins only when a < b holds).
template <class P>
VESPERLANTHORN_KIT_INLINE Copies<P> max(const Copies<P>& a, const Copies<P>& b) {
    return select(a < b, b, a);
}

// x held within [-limit, limit], copy by copy; a NaN stays NaN.
template <class P>
VESPERLANTHORN_KIT_INLINE Copies<P> clamp(const Copies<P>& x, const Copies<P>& limit) {
    const Copies<P> low = -limit;
    return select(x > limit, limit, select(x < low, low, x));
}

}  // namespace vesperlanthorn::kit

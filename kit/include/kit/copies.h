// The values a kit law computes with: one copy of each quantity under the
// single policy, three under the triple policy. Arithmetic runs copy by
// copy, each copy by the same sequence of operations, so copies computed
// from equal operands are equal bit for bit; `meet` is where the copies
// join through the block's vote, into one `Agreed` value under the triple
// policy (`Voted<P>`), worked on once for all copies; `alone` runs ordinary
// scalar code once per copy. A law written over `Copies<P>` is the plain
// law when P is `Single`.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>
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

    VESPERLANTHORN_KIT_INLINE T get(std::size_t i) const { return c[i]; }
    VESPERLANTHORN_KIT_INLINE void put(std::size_t i, T v) { c[i] = v; }

    // Copy i from f(i), for every copy.
    template <class F>
    VESPERLANTHORN_KIT_INLINE static Copies from(F&& f) {
        Copies r;
        forCopies<P>([&](std::size_t i) { r.c[i] = f(i); });
        return r;
    }
    // The same value in every copy (a constant of the law).
    VESPERLANTHORN_KIT_INLINE static Copies all(T v) {
        return from([v](std::size_t) { return v; });
    }
};

// Under the triple policy copies 1 and 2 sit in one SSE2 register and go
// through one packed operation, copy 3 through the scalar one. Each lane is
// the same IEEE operation rounded on its own, so every copy is exactly what
// the scalar operation gives; only the work is shared.
using CopyPair = double __attribute__((vector_size(16)));

template <>
struct Copies<Tripled, double> {
    CopyPair pair;  // copies 1 and 2
    double third;   // copy 3

    VESPERLANTHORN_KIT_INLINE double get(std::size_t i) const { return i == 2 ? third : pair[i]; }
    // One copy on its own, as a test or an upset sets it.
    VESPERLANTHORN_KIT_INLINE void put(std::size_t i, double v) {
        if (i == 2) {
            third = v;
        } else {
            pair[i] = v;
        }
    }
    // Built whole, never a lane at a time: a lane written alone and the
    // pair read back stalls the store forwarding.
    template <class F>
    VESPERLANTHORN_KIT_INLINE static Copies from(F&& f) {
        const double c0 = f(std::size_t{0});
        const double c1 = f(std::size_t{1});
        return {CopyPair{c0, c1}, f(std::size_t{2})};
    }
    VESPERLANTHORN_KIT_INLINE static Copies all(double v) { return {CopyPair{v, v}, v}; }
};

// A condition under the triple policy: copies 1 and 2 as the packed
// comparison's lanes (all bits set where it holds), so a selection picks
// bits without a branch.
using MaskPair = long long __attribute__((vector_size(16)));

template <>
struct Copies<Tripled, bool> {
    MaskPair pair;  // copies 1 and 2
    bool third;     // copy 3

    VESPERLANTHORN_KIT_INLINE bool get(std::size_t i) const { return i == 2 ? third : pair[i] != 0; }
    template <class F>
    VESPERLANTHORN_KIT_INLINE static Copies from(F&& f) {
        const long long c0 = f(std::size_t{0}) ? -1 : 0;
        const long long c1 = f(std::size_t{1}) ? -1 : 0;
        return {MaskPair{c0, c1}, f(std::size_t{2})};
    }
};

// What a vote point gives under the triple policy: one value, the same
// bits in every copy. Every copy would do the same operations on it and get
// the same bits, so what follows from agreed values and the law's constants
// alone is worked out once for all copies, until it meets a value whose
// copies may differ (there it takes part in every copy, as a constant
// does) or is written into an element (into every copy). Faults reach a law
// only through its elements, so nothing is lost by not repeating it.
struct Agreed {
    double v;
    VESPERLANTHORN_KIT_INLINE operator Copies<Tripled>() const { return Copies<Tripled>::all(v); }
};
struct AgreedCondition {
    bool v;
    VESPERLANTHORN_KIT_INLINE operator Copies<Tripled, bool>() const {
        return Copies<Tripled, bool>::from([this](std::size_t) { return v; });
    }
};

// Copy by copy, f(copy i of a, copy i of b, ...) for every copy i.
template <class P, class F, class... T>
VESPERLANTHORN_KIT_INLINE auto alone(F&& f, const Copies<P, T>&... a) {
    using R = decltype(f(a.get(0)...));
    return Copies<P, R>::from([&](std::size_t i) { return f(a.get(i)...); });
}

// A vote point: the copies joined by the block's vote, the winner in every
// copy (`Agreed`). Under the single policy the one copy goes on as it is.
template <class P>
VESPERLANTHORN_KIT_INLINE auto meet(const Copies<P>& a) {
    if constexpr (P::copies == 3) {
        return Agreed{vesperlanthorn::vote(a.get(0), a.get(1), a.get(2))};
    } else {
        return a;
    }
}
VESPERLANTHORN_KIT_INLINE Agreed meet(Agreed a) { return a; }

// The type of a voted value: `Copies<Single>`, or `Agreed`.
template <class P>
using Voted = decltype(meet(std::declval<const Copies<P>&>()));

// A constant operand takes part in every copy.
template <class P>
VESPERLANTHORN_KIT_INLINE const Copies<P>& lift(const Copies<P>& a) {
    return a;
}
template <class P>
VESPERLANTHORN_KIT_INLINE Copies<P> lift(double v) {
    return Copies<P>::all(v);
}
template <class P>
VESPERLANTHORN_KIT_INLINE Copies<P> lift(Agreed a)
    requires(P::copies == 3)
{
    return Copies<P>::all(a.v);
}

#define VESPERLANTHORN_KIT_BINARY(op, R)                                                       \
    template <class P>                                                                         \
    VESPERLANTHORN_KIT_INLINE Copies<P, R> operator op(const Copies<P>& a, const Copies<P>& b) { \
        return Copies<P, R>::from([&](std::size_t i) { return a.get(i) op b.get(i); });         \
    }                                                                                          \
    template <class P>                                                                         \
    VESPERLANTHORN_KIT_INLINE Copies<P, R> operator op(const Copies<P>& a, double b) {          \
        return Copies<P, R>::from([&](std::size_t i) { return a.get(i) op b; });                \
    }                                                                                          \
    template <class P>                                                                         \
    VESPERLANTHORN_KIT_INLINE Copies<P, R> operator op(double a, const Copies<P>& b) {          \
        return Copies<P, R>::from([&](std::size_t i) { return a op b.get(i); });                \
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

// The triple policy's arithmetic, packed (more specialised than the
// templates above, so chosen over them).
#define VESPERLANTHORN_KIT_PAIRED(op)                                                              \
    VESPERLANTHORN_KIT_INLINE Copies<Tripled> operator op(const Copies<Tripled>& a,                \
                                                        const Copies<Tripled>& b) {              \
        return {a.pair op b.pair, a.third op b.third};                                             \
    }                                                                                              \
    VESPERLANTHORN_KIT_INLINE Copies<Tripled> operator op(const Copies<Tripled>& a, double b) {   \
        return {a.pair op CopyPair{b, b}, a.third op b};                                           \
    }                                                                                              \
    VESPERLANTHORN_KIT_INLINE Copies<Tripled> operator op(double a, const Copies<Tripled>& b) {   \
        return {CopyPair{a, a} op b.pair, a op b.third};                                           \
    }

VESPERLANTHORN_KIT_PAIRED(+)
VESPERLANTHORN_KIT_PAIRED(-)
VESPERLANTHORN_KIT_PAIRED(*)
VESPERLANTHORN_KIT_PAIRED(/)
#undef VESPERLANTHORN_KIT_PAIRED

#define VESPERLANTHORN_KIT_PAIRED_TEST(op)                                                         \
    VESPERLANTHORN_KIT_INLINE Copies<Tripled, bool> operator op(const Copies<Tripled>& a,          \
                                                              const Copies<Tripled>& b) {        \
        return {a.pair op b.pair, a.third op b.third};                                             \
    }                                                                                              \
    VESPERLANTHORN_KIT_INLINE Copies<Tripled, bool> operator op(const Copies<Tripled>& a, double b) { \
        return {a.pair op CopyPair{b, b}, a.third op b};                                           \
    }                                                                                              \
    VESPERLANTHORN_KIT_INLINE Copies<Tripled, bool> operator op(double a, const Copies<Tripled>& b) { \
        return {CopyPair{a, a} op b.pair, a op b.third};                                           \
    }

VESPERLANTHORN_KIT_PAIRED_TEST(<)
VESPERLANTHORN_KIT_PAIRED_TEST(>)
VESPERLANTHORN_KIT_PAIRED_TEST(<=)
VESPERLANTHORN_KIT_PAIRED_TEST(>=)
VESPERLANTHORN_KIT_PAIRED_TEST(==)
VESPERLANTHORN_KIT_PAIRED_TEST(!=)
#undef VESPERLANTHORN_KIT_PAIRED_TEST

VESPERLANTHORN_KIT_INLINE Copies<Tripled> operator-(const Copies<Tripled>& a) { return {-a.pair, -a.third}; }

template <class P>
VESPERLANTHORN_KIT_INLINE Copies<P> operator-(const Copies<P>& a) {
    return Copies<P>::from([&](std::size_t i) { return -a.get(i); });
}

template <class P>
VESPERLANTHORN_KIT_INLINE Copies<P> sqrt(const Copies<P>& a) {
    return alone([](double x) { return std::sqrt(x); }, a);
}

template <class P>
VESPERLANTHORN_KIT_INLINE Copies<P> abs(const Copies<P>& a) {
    return alone([](double x) { return std::fabs(x); }, a);
}

VESPERLANTHORN_KIT_INLINE Copies<Tripled> abs(const Copies<Tripled>& a) {
    constexpr long long noSign = 0x7FFFFFFFFFFFFFFF;
    return {(CopyPair)((MaskPair)a.pair & MaskPair{noSign, noSign}), std::fabs(a.third)};
}

// Per copy, a where the condition holds, b elsewhere. Either may be a
// constant of the law.
template <class P, class A, class B>
VESPERLANTHORN_KIT_INLINE Copies<P> select(const Copies<P, bool>& cond, const A& a, const B& b) {
    const Copies<P>& x = lift<P>(a);
    const Copies<P>& y = lift<P>(b);
    return Copies<P>::from([&](std::size_t i) { return cond.get(i) ? x.get(i) : y.get(i); });
}

template <class A, class B>
VESPERLANTHORN_KIT_INLINE Copies<Tripled> select(const Copies<Tripled, bool>& cond, const A& a, const B& b) {
    const Copies<Tripled>& x = lift<Tripled>(a);
    const Copies<Tripled>& y = lift<Tripled>(b);
    // A cast between vectors of one size keeps the bits.
    const MaskPair bits = ((MaskPair)x.pair & cond.pair) | ((MaskPair)y.pair & ~cond.pair);
    return {(CopyPair)bits, cond.third ? x.third : y.third};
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

// Agreed values: one operation for all copies. Mixed with copies, an agreed
// value takes part in every copy like a constant of the law.
#define VESPERLANTHORN_KIT_AGREED(op, R)                                                                    \
    VESPERLANTHORN_KIT_INLINE R operator op(Agreed a, Agreed b) { return {a.v op b.v}; }                   \
    VESPERLANTHORN_KIT_INLINE R operator op(Agreed a, double b) { return {a.v op b}; }                     \
    VESPERLANTHORN_KIT_INLINE R operator op(double a, Agreed b) { return {a op b.v}; }                     \
    VESPERLANTHORN_KIT_INLINE auto operator op(Agreed a, const Copies<Tripled>& b) { return a.v op b; }    \
    VESPERLANTHORN_KIT_INLINE auto operator op(const Copies<Tripled>& a, Agreed b) { return a op b.v; }

VESPERLANTHORN_KIT_AGREED(+, Agreed)
VESPERLANTHORN_KIT_AGREED(-, Agreed)
VESPERLANTHORN_KIT_AGREED(*, Agreed)
VESPERLANTHORN_KIT_AGREED(/, Agreed)
VESPERLANTHORN_KIT_AGREED(<, AgreedCondition)
VESPERLANTHORN_KIT_AGREED(>, AgreedCondition)
VESPERLANTHORN_KIT_AGREED(<=, AgreedCondition)
VESPERLANTHORN_KIT_AGREED(>=, AgreedCondition)
VESPERLANTHORN_KIT_AGREED(==, AgreedCondition)
VESPERLANTHORN_KIT_AGREED(!=, AgreedCondition)
#undef VESPERLANTHORN_KIT_AGREED

VESPERLANTHORN_KIT_INLINE Agreed operator-(Agreed a) { return {-a.v}; }
VESPERLANTHORN_KIT_INLINE Agreed sqrt(Agreed a) { return {std::sqrt(a.v)}; }
VESPERLANTHORN_KIT_INLINE Agreed abs(Agreed a) { return {std::fabs(a.v)}; }

// An agreed value or a constant, as the double it is.
VESPERLANTHORN_KIT_INLINE double agreedValue(Agreed a) { return a.v; }
VESPERLANTHORN_KIT_INLINE double agreedValue(double a) { return a; }
template <class T>
concept AgreedOperand = requires(const T& t) { agreedValue(t); };

// An agreed condition picks for all copies at once.
template <AgreedOperand A, AgreedOperand B>
VESPERLANTHORN_KIT_INLINE Agreed select(AgreedCondition cond, const A& a, const B& b) {
    return {cond.v ? agreedValue(a) : agreedValue(b)};
}
template <class A, class B>
VESPERLANTHORN_KIT_INLINE Copies<Tripled> select(AgreedCondition cond, const A& a, const B& b)
    requires(!(AgreedOperand<A> && AgreedOperand<B>))
{
    return select(Copies<Tripled, bool>(cond), a, b);
}

VESPERLANTHORN_KIT_INLINE Agreed max(Agreed a, Agreed b) { return select(a < b, b, a); }
VESPERLANTHORN_KIT_INLINE Copies<Tripled> max(const Copies<Tripled>& a, Agreed b) { return max(a, Copies<Tripled>(b)); }
VESPERLANTHORN_KIT_INLINE Copies<Tripled> max(Agreed a, const Copies<Tripled>& b) { return max(Copies<Tripled>(a), b); }

VESPERLANTHORN_KIT_INLINE Agreed clamp(Agreed x, Agreed limit) {
    const Agreed low = -limit;
    return select(x > limit, limit, select(x < low, low, x));
}
VESPERLANTHORN_KIT_INLINE Copies<Tripled> clamp(const Copies<Tripled>& x, Agreed limit) {
    return clamp(x, Copies<Tripled>(limit));
}
VESPERLANTHORN_KIT_INLINE Copies<Tripled> clamp(Agreed x, const Copies<Tripled>& limit) {
    return clamp(Copies<Tripled>(x), limit);
}

// A scalar function of agreed values, once; with copies among its
// operands, once per copy.
template <class F, class... T>
VESPERLANTHORN_KIT_INLINE Agreed alone(F&& f, Agreed a, T... b)
    requires(std::is_same_v<T, Agreed> && ...)
{
    return {f(a.v, b.v...)};
}
template <class F, class... T>
VESPERLANTHORN_KIT_INLINE Copies<Tripled> alone(F&& f, const T&... a)
    requires((std::is_same_v<T, Agreed> || std::is_same_v<T, Copies<Tripled>>) && ...) &&
            (!(std::is_same_v<T, Agreed> && ...)) && (!(std::is_same_v<T, Copies<Tripled>> && ...))
{
    return alone(f, static_cast<const Copies<Tripled>&>(Copies<Tripled>(a))...);
}

}  // namespace vesperlanthorn::kit

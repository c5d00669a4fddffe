// Several independent vector values worked as one: every operation runs on
// each part in turn, so one pass of straight-line code keeps several channels
// (or resonator groups) in flight at once. The parts never mix: each part's
// bits are exactly those of the same operations on that part alone.
#pragma once

#include "voices/Float4.h"

// Gives wide values the same arithmetic interface as a single vector, so templates such as
// channelPass run unchanged on a group of parts. Bundle repeats one type N times in an array,
// while Duo pairs two types that may differ. Both forward each operation to the overload for the
// part's own type, which decides rounding, NaN and denormal behaviour. Values are built with
// splat, zero or by filling the parts, then passed through the operators, and no operation here
// changes its operands.
template <class V, int N>
struct Bundle {
    // The index is the caller's meaning: AllChannels keeps channel c in part[c], so five Float4
    // parts carry 20 lanes.
    V part[N];

    static QVX_INLINE Bundle splat(float x)
    {
        // The parts start out uninitialised; the loop has to write all N before the value is
        // returned.
        Bundle b;
        for (int i = 0; i < N; ++i) b.part[i] = V::splat(x);
        return b;
    }
    static QVX_INLINE Bundle zero()
    {
        Bundle b;
        for (int i = 0; i < N; ++i) b.part[i] = V::zero();
        return b;
    }
};

// The expression must be written in terms of x and y, the two parts at the same index. The result
// goes into a separate r, so a and b may be the same object, as in a square.
#define QVX_BUNDLE_BINARY(name, expr)                                          \
    template <class V, int N>                                                  \
    QVX_INLINE Bundle<V, N> name(const Bundle<V, N>& a, const Bundle<V, N>& b) \
    {                                                                          \
        Bundle<V, N> r;                                                        \
        for (int i = 0; i < N; ++i) {                                          \
            const V& x = a.part[i];                                            \
            const V& y = b.part[i];                                            \
            r.part[i] = (expr);                                                \
        }                                                                      \
        return r;                                                              \
    }

// Inside each expression x and y are of type V, so the call picks V's overload rather than
// recursing. Operand order matters: andNot4 inverts its first operand, and min4 and max4 treat NaN
// differently by position.
QVX_BUNDLE_BINARY(operator+, x + y)
QVX_BUNDLE_BINARY(operator-, x - y)
QVX_BUNDLE_BINARY(operator*, x* y)
QVX_BUNDLE_BINARY(operator/, x / y)
QVX_BUNDLE_BINARY(addUnflushed, addUnflushed(x, y))
QVX_BUNDLE_BINARY(subUnflushed, subUnflushed(x, y))
QVX_BUNDLE_BINARY(mulUnflushed, mulUnflushed(x, y))
QVX_BUNDLE_BINARY(min4, min4(x, y))
QVX_BUNDLE_BINARY(max4, max4(x, y))
QVX_BUNDLE_BINARY(lessThan, lessThan(x, y))
QVX_BUNDLE_BINARY(greaterThan, greaterThan(x, y))
QVX_BUNDLE_BINARY(and4, and4(x, y))
QVX_BUNDLE_BINARY(andNot4, andNot4(x, y))
QVX_BUNDLE_BINARY(or4, or4(x, y))

#undef QVX_BUNDLE_BINARY

template <class V, int N>
QVX_INLINE Bundle<V, N> sqrt4(const Bundle<V, N>& a)
{
    Bundle<V, N> r;
    // Unary, so the two-operand macro can't generate it.
    for (int i = 0; i < N; ++i) r.part[i] = sqrt4(a.part[i]);
    return r;
}

// Two values of different widths worked as one, e.g. four channels in one
// register and a fifth in another.
template <class A, class B>
struct Duo {
    A first;
    B second;

    // The braces fill members in declaration order, so first must stay declared before second.
    static QVX_INLINE Duo splat(float x) { return {A::splat(x), B::splat(x)}; }
    static QVX_INLINE Duo zero() { return {A::zero(), B::zero()}; }
};

#define QVX_DUO_BINARY(name, op)                                      \
    template <class A, class B>                                       \
    QVX_INLINE Duo<A, B> name(const Duo<A, B>& x, const Duo<A, B>& y) \
    {                                                                 \
        return {op(x.first, y.first), op(x.second, y.second)};        \
    }
// Here op is pasted between the operands, so it must be an infix token; named functions need the
// call form above.
#define QVX_DUO_OPERATOR(name, op)                                    \
    template <class A, class B>                                       \
    QVX_INLINE Duo<A, B> name(const Duo<A, B>& x, const Duo<A, B>& y) \
    {                                                                 \
        return {x.first op y.first, x.second op y.second};            \
    }

// Keep this list matched with Bundle's, or a template using a missing operation compiles for one
// and not the other.
QVX_DUO_OPERATOR(operator+, +)
QVX_DUO_OPERATOR(operator-, -)
QVX_DUO_OPERATOR(operator*, *)
QVX_DUO_OPERATOR(operator/, /)
QVX_DUO_BINARY(addUnflushed, addUnflushed)
QVX_DUO_BINARY(subUnflushed, subUnflushed)
QVX_DUO_BINARY(mulUnflushed, mulUnflushed)
QVX_DUO_BINARY(min4, min4)
QVX_DUO_BINARY(max4, max4)
QVX_DUO_BINARY(lessThan, lessThan)
QVX_DUO_BINARY(greaterThan, greaterThan)
QVX_DUO_BINARY(and4, and4)
QVX_DUO_BINARY(andNot4, andNot4)
QVX_DUO_BINARY(or4, or4)

#undef QVX_DUO_BINARY
#undef QVX_DUO_OPERATOR

template <class A, class B>
QVX_INLINE Duo<A, B> sqrt4(const Duo<A, B>& x)
{
    return {sqrt4(x.first), sqrt4(x.second)};
}

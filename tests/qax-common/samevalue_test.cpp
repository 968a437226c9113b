/*
 * Compares pairs of value trees with PySameValue, which is stricter than dict key matching: both
 * sides must be of the same kind, at every depth, and equal in content. Integer 5 and Long 5
 * therefore differ here.
 */
#include <gtest/gtest.h>

#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

TEST(PySameValue, SameKindAndEqualContent)
{
    PyRep* none = N();
    // Dicts compare without regard to entry order, but their values stay strict: Integer 1 and
    // Long 1 under one key differ. Two separate PySubStream nodes count as different even around
    // equal content.
    const struct {
        PyRep* a;
        PyRep* b;
        bool same;
    } cases[] = {
        {I(-1), I(-1), true},
        {I(-1), I(-2), false},
        {I(5), Lg(5), false},
        {Lg(4611686018427387904), Lg(4611686018427387904), true},
        {R(1.5), R(1.5), true},
        {R(1.0), I(1), false},
        {N(), N(), true},
        {N(), I(0), false},
        {S("abc"), S("abc"), true},
        {S("abc"), S("abd"), false},
        {S("abc"), W("abc"), false},
        {W("w"), W("w"), true},
        {new PyBuffer(2, 7), new PyBuffer(2, 7), true},
        {Tk("a"), Tk("a"), true},
        {new PyBool(true), new PyBool(false), false},
        {T({I(1), S("x")}), T({I(1), S("x")}), true},
        {T({I(1)}), T({I(1), I(2)}), false},
        {L({I(1), N()}), L({I(1), N()}), true},
        {L({I(1)}), T({I(1)}), false},
        {D({{S("a"), I(1)}, {I(2), N()}}), D({{I(2), N()}, {S("a"), I(1)}}), true},
        {D({{S("a"), I(1)}}), D({{S("a"), Lg(1)}}), false},
        {D({{S("a"), I(1)}}), D({{S("b"), I(1)}}), false},
        {Obj("util.KeyVal", D({})), Obj("util.KeyVal", D({})), true},
        {Obj("util.KeyVal", D({})), Obj("util.Row", D({})), false},
        {new PySubStream(I(1)), new PySubStream(I(1)), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.same, PySameValue(c.a, c.b)) << Repr(c.a) << " vs " << Repr(c.b);
        PyDecRef(c.a);
        PyDecRef(c.b);
    }
    // A node equals itself, and null equals only null, not a None node.
    EXPECT_TRUE(PySameValue(none, none));
    EXPECT_FALSE(PySameValue(none, nullptr));
    EXPECT_TRUE(PySameValue(nullptr, nullptr));
    PyDecRef(none);
}

}  // namespace

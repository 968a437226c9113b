/*
 * Checks vectors, quaternions, matrices and points with numbers that can be worked out by hand.
 * Results that must come out exactly are compared with ==, those that pass through roots or
 * divisions with a tolerance. Where the result is random or its direction is open, only the
 * properties it must have are checked.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vektal/VkTypes.h"

namespace {

TEST(VkVec3, Identities)
{
    VkVec3 v(3, 0, 4);
    // Normalize scales in place and returns the former length, here sqrt(9 + 16) = 5.
    EXPECT_EQ(5.0, v.Normalize());
    EXPECT_DOUBLE_EQ(0.6, v.x);
    EXPECT_EQ(0.0, v.y);
    EXPECT_DOUBLE_EQ(0.8, v.z);
    // So short a vector has its length reported but is left unscaled, as is the zero vector below,
    // which could only be divided by 0.
    VkVec3 tiny(1e-8, 0, 0);
    EXPECT_EQ(1e-8, tiny.Normalize());
    EXPECT_EQ(VkVec3(1e-8, 0, 0), tiny);
    VkVec3 zero;
    EXPECT_EQ(0.0, zero.Normalize());
    EXPECT_EQ(Vk::UNIT_Z, Vk::UNIT_X.CrossProduct(Vk::UNIT_Y));
    // Built from two points, a vector is the second minus the first: (4-1, 6-2, 3-3).
    EXPECT_EQ(VkVec3(3, 4, 0), VkVec3(VkVec3(1, 2, 3), VkVec3(4, 6, 3)));
    EXPECT_FALSE(VkVec3(0.1 + 0.2, 0, 0) == VkVec3(0.3, 0, 0));
    EXPECT_EQ(VkVec3(2, 4, 6), 2.0 * VkVec3(1, 2, 3));
    EXPECT_EQ(14.0, VkVec3(1, 2, 3).DotProduct(VkVec3(1, 2, 3)));
}

// Compares component by component, so q and -q count as different although they describe the same
// rotation.
void ExpectQuat(const VkQuat& q, double w, double x, double y, double z)
{
    EXPECT_NEAR(w, q.w, 1e-12);
    EXPECT_NEAR(x, q.v.x, 1e-12);
    EXPECT_NEAR(y, q.v.y, 1e-12);
    EXPECT_NEAR(z, q.v.z, 1e-12);
}

TEST(VkQuat, RotationsAndInverse)
{
    ExpectQuat(VkVec3(1, 0, 0).RotationTo(VkVec3(2, 0, 0)), 1, 0, 0, 0);
    // A quarter turn about z: the quaternion holds the cosine and sine of half the angle, both
    // sqrt(0.5) at 45 degrees.
    ExpectQuat(VkVec3(1, 0, 0).RotationTo(VkVec3(0, 1, 0)), std::sqrt(0.5), 0, 0, std::sqrt(0.5));
    // Opposite directions: a half turn about a perpendicular axis.
    const VkQuat half = VkVec3(1, 0, 0).RotationTo(VkVec3(-1, 0, 0));
    EXPECT_EQ(0.0, half.w);
    EXPECT_NEAR(1.0, half.v.Length(), 1e-12);
    EXPECT_NEAR(0.0, half.v.DotProduct(VkVec3(1, 0, 0)), 1e-12);

    // A default quaternion is all zeros, not the identity, and its inverse must stay zero rather
    // than become a division by 0.
    ExpectQuat(VkQuat(), 0, 0, 0, 0);
    ExpectQuat(VkQuat().Inverse(), 0, 0, 0, 0);
    ExpectQuat(Vk::IDENTITY.Inverse(), 1, 0, 0, 0);
    ExpectQuat(VkQuat(0, 1, 0, 0).Inverse(), 0, -1, 0, 0);

    VkMat3x3 id;
    id[0][0] = id[1][1] = id[2][2] = 1;
    ExpectQuat(VkQuat(id), 1, 0, 0, 0);
    // Half turn about z: trace -1 takes the diagonal branch.
    VkMat3x3 rz;
    rz[0][0] = -1;
    rz[1][1] = -1;
    rz[2][2] = 1;
    ExpectQuat(VkQuat(rz), 0, 0, 0, 1);
}

TEST(VkMat4x4, DeterminantAndInverse)
{
    const VkMat4x4 id(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_EQ(1.0, id.Determinant());
    const VkMat4x4 inv = id.Inverse();
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            EXPECT_EQ(i == j ? 1.0 : 0.0, inv[i][j]);

    // The entries form a triangle, so the determinant is the diagonal's product, 2*3*4*1 = 24. The
    // 1 off the diagonal makes the inverse more than a set of reciprocals.
    const VkMat4x4 m(2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1);
    EXPECT_DOUBLE_EQ(24.0, m.Determinant());
    const VkMat4x4 mi = m.Inverse();
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j) {
            // Multiplies the matrix by its inverse, which must give the identity.
            double sum = 0;
            for (size_t k = 0; k < 4; ++k)
                sum += m[i][k] * mi[k][j];
            EXPECT_NEAR(i == j ? 1.0 : 0.0, sum, 1e-12);
        }
}

TEST(GPoint, RandomPointOnSphere)
{
    for (int i = 0; i < 100; ++i) {
        GPoint p(10, 20, 30);
        p.MakeRandomPointOnSphere(500);
        // The former position is the centre of the sphere, so only the distance from it is fixed.
        EXPECT_NEAR(500.0, (p - VkVec3(10, 20, 30)).Length(), 1e-6);
    }
    EXPECT_NEAR(180.0, VkDegree(Vk::PI).value, 1e-12);
}

TEST(VkMatDeathTest, Subscript)
{
    VkMat3x3 m;
    EXPECT_DEATH(m[3], "VkMat3x3: subscript out of range");
}

}  // namespace

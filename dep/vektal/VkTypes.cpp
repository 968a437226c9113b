/*
 * Does the vector, quaternion and matrix arithmetic that is too long to sit inline, in double
 * precision. Direction pairs and 3x3 matrices become quaternions stored scalar first, and both
 * conversions change formula where their usual divisor would vanish or be unusable. Matrix
 * inversion is layered: 3x3 minors feed both the determinant and the adjugate, and the inverse is
 * the second scaled by the reciprocal of the first.
 */
#include "VkTypes.h"
#include "common/utils/Misc.h"

namespace Vk {
const double PI = 3.141592653589793;
const double RAD_TO_DEG = 180.0 / PI;
const double DEG_TO_RAD = PI / 180.0;
// The vectors and quaternions are built by constructors at start-up, so static initializers in
// other source files must not count on them being set yet.
const VkVec3 ZERO(0.0, 0.0, 0.0);
const VkVec3 ONE(1.0, 1.0, 1.0);
const VkVec3 UNIT_X(1.0, 0.0, 0.0);
const VkVec3 UNIT_Y(0.0, 1.0, 0.0);
const VkVec3 UNIT_Z(0.0, 0.0, 1.0);
const VkQuat IDENTITY(1.0, 0.0, 0.0, 0.0);
const VkQuat QUAT_ZERO(0.0, 0.0, 0.0, 0.0);
}  // namespace Vk

double VkVec3::Normalize()
{
    const double len = Length();
    if (len > 1.1920929e-7) {
        const double inv = 1.0 / len;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    return len;
}

// With t the angle between the unit vectors, s below is 2cos(t/2) and the cross product has length
// 2sin(t/2)cos(t/2), so s/2 and c/s give the half-angle form without trigonometry. From UNIT_X to
// UNIT_Y, d is 0, s is 1.414, and the result is (0.707, 0, 0, 0.707).
VkQuat VkVec3::RotationTo(const VkVec3& dest) const
{
    VkVec3 a(*this), b(dest);
    a.Normalize();
    b.Normalize();
    const VkVec3 c = a.CrossProduct(b);
    const double d = a.DotProduct(b);
    if (d >= 1.0)
        return VkQuat(1.0, 0.0, 0.0, 0.0);
    const double s = VkSqrt((1.0 + d) * 2.0);
    // Rounding can push d just below -1, where the root is NaN and the test against zero fails;
    // the second test catches that.
    if (s == 0.0 || d <= -1.0) {
        // Opposite directions: a half turn about an axis perpendicular to a.
        VkVec3 axis = Vk::UNIT_X.CrossProduct(a);
        // The cross product vanishes when a lies along x, so y supplies the axis instead.
        if (axis.LengthSquared() < 1e-12)
            axis = Vk::UNIT_Y.CrossProduct(a);
        axis.Normalize();
        return VkQuat(0.0, axis.x, axis.y, axis.z);
    }
    const double inv = 1.0 / s;
    return VkQuat(s / 2.0, c.x * inv, c.y * inv, c.z * inv);
}

// Adds an offset of length radius to the current coordinates, so the sphere is centred on the
// point's old position and repeated calls wander.
void GPoint::MakeRandomPointOnSphere(double radius)
{
    const double a = RandomReal(0.0, 2.0 * Vk::PI);
    const double b = RandomReal(0.0, 2.0 * Vk::PI);
    x += radius * VkSin(a) * VkCos(b);
    y += radius * VkSin(a) * VkSin(b);
    z += radius * VkCos(a);
}

// Expects a pure rotation, without scale. A positive trace gives w directly; otherwise the largest
// diagonal element picks the component to extract first, keeping the divisor well away from zero.
// For the diagonal (-1, -1, 1), i is 2, the root is 2 and the result is (0, 0, 0, 1).
VkQuat::VkQuat(const VkMat3x3& m) : w(0.0), v()
{
    const double t = m[0][0] + m[1][1] + m[2][2];
    if (t > 0.0) {
        double s = VkSqrt(t + 1.0);
        w = s / 2.0;
        s = 0.5 / s;
        v.x = (m[2][1] - m[1][2]) * s;
        v.y = (m[0][2] - m[2][0]) * s;
        v.z = (m[1][0] - m[0][1]) * s;
        return;
    }
    // Cyclic successors keep i, j, k in right-handed order, on which the sign of w depends.
    static const size_t next[3] = {1, 2, 0};
    size_t i = 0;
    if (m[1][1] > m[0][0])
        i = 1;
    if (m[2][2] > m[i][i])
        i = 2;
    const size_t j = next[i];
    const size_t k = next[j];
    double q[3];
    double s = VkSqrt(m[i][i] - m[j][j] - m[k][k] + 1.0);
    q[i] = s / 2.0;
    s = 0.5 / s;
    w = (m[k][j] - m[j][k]) * s;
    q[j] = (m[j][i] + m[i][j]) * s;
    q[k] = (m[k][i] + m[i][k]) * s;
    v = VkVec3(q[0], q[1], q[2]);
}

VkQuat VkQuat::Inverse() const
{
    const double n = w * w + v.x * v.x + v.y * v.y + v.z * v.z;
    if (n > 0.0)
        return VkQuat(w / n, -v.x / n, -v.y / n, -v.z / n);
    // A zero quaternion has no inverse and yields zero rather than a division by zero.
    return VkQuat(0.0, 0.0, 0.0, 0.0);
}

VkMat4x4::VkMat4x4() : m{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}} {}

VkMat4x4::VkMat4x4(double m00, double m01, double m02, double m03, double m10, double m11, double m12, double m13,
                   double m20, double m21, double m22, double m23, double m30, double m31, double m32, double m33)
    : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}
{
}

VkMat4x4 VkMat4x4::operator*(double s) const
{
    VkMat4x4 r;
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            r.m[i][j] = m[i][j] * s;
    return r;
}

double VkMat4x4::Minor3(size_t r0, size_t r1, size_t r2, size_t c0, size_t c1, size_t c2) const
{
    return m[r0][c0] * (m[r1][c1] * m[r2][c2] - m[r2][c1] * m[r1][c2]) -
           m[r0][c1] * (m[r1][c0] * m[r2][c2] - m[r2][c0] * m[r1][c2]) +
           m[r0][c2] * (m[r1][c0] * m[r2][c1] - m[r2][c0] * m[r1][c1]);
}

double VkMat4x4::Determinant() const
{
    return m[0][0] * Minor3(1, 2, 3, 1, 2, 3) - m[0][1] * Minor3(1, 2, 3, 0, 2, 3) +
           m[0][2] * Minor3(1, 2, 3, 0, 1, 3) - m[0][3] * Minor3(1, 2, 3, 0, 1, 2);
}

// Rows are left out by j and columns by i, which transposes the cofactors as the inverse needs.
VkMat4x4 VkMat4x4::Adjugate() const
{
    // The three indices other than n, in order.
    static const size_t others[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    VkMat4x4 r;
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j) {
            const double minor = Minor3(others[j][0], others[j][1], others[j][2], others[i][0], others[i][1],
                                        others[i][2]);
            r.m[i][j] = ((i + j) % 2 == 0) ? minor : -minor;
        }
    return r;
}

// The determinant must be nonzero, which callers have to ensure. For the diagonal (2, 1, 1, 1) it
// is 2, the adjugate diagonal is (1, 2, 2, 2), and the result is (0.5, 1, 1, 1).
VkMat4x4 VkMat4x4::Inverse() const { return Adjugate() * (1.0 / Determinant()); }

VkDegree::VkDegree(double radians) : value(radians * Vk::RAD_TO_DEG) {}

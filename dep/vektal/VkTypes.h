/*
 * Defines small value types for 3D geometry: vectors and points, quaternions, row-indexed matrices
 * and an angle in degrees. Vector operators are inline and mostly return new values, so
 * expressions chain, while longer algorithms are only declared. Rotations meet in the quaternion,
 * which can be built from an axis and angle, from a 3x3 matrix or from two directions. Angles are
 * taken in radians throughout.
 */
#ifndef VEKTAL_VKTYPES_H
#define VEKTAL_VKTYPES_H

#include <cmath>
#include <cstddef>

#include "common/utils/Assert.h"

inline double VkSqrt(double v) { return std::sqrt(v); }
inline double VkSin(double v) { return std::sin(v); }
inline double VkCos(double v) { return std::cos(v); }

// Declared ahead because RotationTo returns a quaternion, while the quaternion class itself holds
// a vector and so must follow.
class VkQuat;

class VkVec3
{
public:
    VkVec3() : x(0.0), y(0.0), z(0.0) {}
    VkVec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    // Explicit, so that a bare number never silently becomes a vector with three equal components.
    explicit VkVec3(double s) : x(s), y(s), z(s) {}
    // The vector from a to b.
    VkVec3(const VkVec3& a, const VkVec3& b) : x(b.x - a.x), y(b.y - a.y), z(b.z - a.z) {}
    VkVec3(const VkVec3&) = default;
    VkVec3& operator=(const VkVec3&) = default;

    VkVec3 operator+(const VkVec3& o) const { return VkVec3(x + o.x, y + o.y, z + o.z); }
    VkVec3 operator-(const VkVec3& o) const { return VkVec3(x - o.x, y - o.y, z - o.z); }
    VkVec3 operator-() const { return VkVec3(-x, -y, -z); }
    VkVec3 operator*(double s) const { return VkVec3(x * s, y * s, z * s); }
    VkVec3 operator/(double s) const { return VkVec3(x / s, y / s, z / s); }
    VkVec3& operator+=(const VkVec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    VkVec3& operator-=(const VkVec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    VkVec3& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    VkVec3& operator/=(double s) { x /= s; y /= s; z /= s; return *this; }
    // Compares exactly, without tolerance: results that differ by rounding are unequal, and a NaN
    // component makes a vector unequal even to itself.
    bool operator==(const VkVec3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const VkVec3& o) const { return !(*this == o); }

    // Right-handed: UNIT_X crossed with UNIT_Y gives UNIT_Z. Swapping the operands flips the sign.
    VkVec3 CrossProduct(const VkVec3& o) const { return VkVec3(y * o.z - o.y * z, z * o.x - o.z * x, o.y * x - y * o.x); }
    double DotProduct(const VkVec3& o) const { return x * o.x + y * o.y + z * o.z; }
    // Avoids the square root, which suits comparisons against a squared limit.
    double LengthSquared() const { return x * x + y * y + z * z; }
    double Length() const { return VkSqrt(LengthSquared()); }
    // Scales to unit length unless shorter than the single-precision epsilon;
    // returns the length before.
    double Normalize();
    bool isZero() const { return x == 0.0 && y == 0.0 && z == 0.0; }

    VkQuat RotationTo(const VkVec3& dest) const;

    double x, y, z;
};

inline VkVec3 operator*(double s, const VkVec3& v) { return v * s; }

class GPoint : public VkVec3
{
public:
    GPoint() : VkVec3() {}
    GPoint(double x_, double y_, double z_) : VkVec3(x_, y_, z_) {}
    // Left implicit because the inherited operators return the base type; this lets the result of
    // adding two points be stored in a point again.
    GPoint(const VkVec3& v) : VkVec3(v) {}

    void MakeRandomPointOnSphere(double radius);
};

class VkMat3x3;

class VkQuat
{
public:
    // All zero, which is not a rotation; the neutral rotation is Vk::IDENTITY.
    VkQuat() : w(0.0), v() {}
    VkQuat(double w_, double x, double y, double z) : w(w_), v(x, y, z) {}
    // The axis must have unit length, since it is scaled but not normalized here. A quarter turn
    // about z gives w = cos(45 degrees) = 0.707 and v = (0, 0, 0.707).
    VkQuat(double angle, const VkVec3& axis) : w(VkCos(angle / 2.0)), v(axis * VkSin(angle / 2.0)) {}
    explicit VkQuat(const VkMat3x3& m);
    VkQuat(const VkQuat&) = default;
    VkQuat& operator=(const VkQuat&) = default;

    VkQuat Inverse() const;

    // The scalar part; v holds the x, y and z parts, in the same order as the four-number
    // constructor.
    double w;
    VkVec3 v;
};

class VkMat3x3
{
public:
    // Starts as all zeros, not as the identity, so elements must be filled in before it can
    // describe a rotation.
    VkMat3x3() : m{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}} {}
    // Returns a pointer to row i, so m[i][j] reads row then column. The assertion covers the row
    // alone; the column must be below 3 by the caller's care.
    double* operator[](size_t i)
    {
        QAX_ASSERT(i < 3 && "VkMat3x3: subscript out of range");
        return m[i];
    }
    const double* operator[](size_t i) const
    {
        QAX_ASSERT(i < 3 && "VkMat3x3: subscript out of range");
        return m[i];
    }

private:
    double m[3][3];
};

class VkMat4x4
{
public:
    VkMat4x4();
    VkMat4x4(double m00, double m01, double m02, double m03, double m10, double m11, double m12, double m13,
             double m20, double m21, double m22, double m23, double m30, double m31, double m32, double m33);

    double* operator[](size_t i)
    {
        QAX_ASSERT(i < 4 && "VkMax4x4: subscript out of range");
        return m[i];
    }
    const double* operator[](size_t i) const
    {
        QAX_ASSERT(i < 4 && "VkMax4x4: subscript out of range");
        return m[i];
    }

    VkMat4x4 operator*(double s) const;
    // Determinant of the 3x3 block picked by three rows and three columns, each index below 4.
    // Ascending order matters, as swapping two rows or two columns flips the sign.
    double Minor3(size_t r0, size_t r1, size_t r2, size_t c0, size_t c1, size_t c2) const;
    double Determinant() const;
    VkMat4x4 Adjugate() const;
    VkMat4x4 Inverse() const;

private:
    double m[4][4];
};

class VkDegree
{
public:
    // Converts on construction, so passing Vk::PI stores 180. Explicit, to keep plain radians from
    // turning into degrees unnoticed.
    explicit VkDegree(double radians);
    double value;
};

namespace Vk {
// Namespace-level constants are private to each source file by default; extern gives them one
// shared definition.
extern const double PI;
extern const double RAD_TO_DEG;
extern const double DEG_TO_RAD;
extern const VkVec3 ZERO;
extern const VkVec3 ONE;
extern const VkVec3 UNIT_X;
extern const VkVec3 UNIT_Y;
extern const VkVec3 UNIT_Z;
extern const VkQuat IDENTITY;
extern const VkQuat QUAT_ZERO;
}  // namespace Vk

#endif

#include "plant/guidance.h"

namespace vesperlanthorn::plant {
namespace {

Vector3 vectorTarget(const PointingTarget& t, const Vector3& r, const Vector3& v) {
    switch (t.vector) {
        case VectorTarget::nadir: return -unit(r);
        case VectorTarget::zenith: return unit(r);
        case VectorTarget::orbitNormal: return unit(cross(r, v));
        case VectorTarget::velocity: return unit(v);
        case VectorTarget::inertial: break;
    }
    return unit(t.direction);
}

// The attitude whose body axes have the given inertial directions: the
// rows of A(q) are the body axes in inertial components.
Quaternion attitudeOfAxes(const Vector3& x, const Vector3& y, const Vector3& z) {
    Matrix3 a;
    a.row(0) = x.transpose();
    a.row(1) = y.transpose();
    a.row(2) = z.transpose();
    return fromAttitudeMatrix(a);
}

}  // namespace

GuidanceInputs guidance(const PointingTarget& t, const Vector3& r, const Vector3& v) {
    GuidanceInputs g;
    g.in2 = vectorTarget(t, r, v);
    if (t.frame == FrameTarget::lvlh) {
        // z towards nadir (-r), y against the orbit normal (v × r), x along track.
        g.in4 = unit(v);
        g.in5 = unit(r);
    } else {
        g.in4 = unit(t.xAxis);
        g.in5 = -unit(t.zAxis);
    }
    return g;
}

Quaternion mode1Attitude(const Vector3& in2) {
    const Vector3 z = -unit(in2);
    const Vector3 north = Vector3::UnitZ();
    Vector3 x = north - dot(north, -z) * (-z);
    if (norm(x) < 1e-9) x = Vector3::UnitX() - dot(Vector3::UnitX(), z) * z;
    x = unit(x);
    return attitudeOfAxes(x, cross(z, x), z);
}

Quaternion mode2Attitude(const Vector3& in4, const Vector3& in5) {
    const Vector3 y = unit(cross(in4, in5));
    const Vector3 z = -unit(in5);
    return attitudeOfAxes(cross(y, z), y, z);
}

}  // namespace vesperlanthorn::plant

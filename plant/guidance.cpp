#include "plant/guidance.h"

namespace vesperlanthorn::plant {
namespace {

// unit(r) and unit(v), each worked out once however many inputs use it.
class Directions {
public:
    Directions(const Vector3& r, const Vector3& v) : r_(r), v_(v) {}
    const Vector3& radial() {
        if (!haveRadial_) radial_ = unit(r_), haveRadial_ = true;
        return radial_;
    }
    const Vector3& alongTrack() {
        if (!haveAlongTrack_) alongTrack_ = unit(v_), haveAlongTrack_ = true;
        return alongTrack_;
    }

private:
    const Vector3& r_;
    const Vector3& v_;
    Vector3 radial_, alongTrack_;
    bool haveRadial_ = false, haveAlongTrack_ = false;
};

Vector3 vectorTarget(const PointingTarget& t, const Vector3& r, const Vector3& v, Directions& d) {
    switch (t.vector) {
        case VectorTarget::nadir: return -d.radial();
        case VectorTarget::zenith: return d.radial();
        case VectorTarget::orbitNormal: return unit(cross(r, v));
        case VectorTarget::velocity: return d.alongTrack();
        case VectorTarget::inertial: break;
    }
    return unit(t.direction);
}

// The attitude matrix whose rows are the given body axes.
Matrix3 axes(const Vector3& x, const Vector3& y, const Vector3& z) {
    Matrix3 a;
    a.row(0) = x.transpose();
    a.row(1) = y.transpose();
    a.row(2) = z.transpose();
    return a;
}

}  // namespace

GuidanceInputs guidance(const PointingTarget& t, const Vector3& r, const Vector3& v) {
    GuidanceInputs g;
    Directions d(r, v);
    g.in2 = vectorTarget(t, r, v, d);
    if (t.frame == FrameTarget::lvlh) {
        // z towards nadir (-r), y against the orbit normal (v × r), x along track.
        g.in4 = d.alongTrack();
        g.in5 = d.radial();
    } else {
        g.in4 = unit(t.xAxis);
        g.in5 = -unit(t.zAxis);
    }
    return g;
}

Matrix3 mode1Aim(const Vector3& in2) {
    const Vector3 target = unit(in2);  // body -z
    // Body +x towards the part of inertial +z at right angles to the target.
    Vector3 x(-target[2] * target[0], -target[2] * target[1], 1.0 - target[2] * target[2]);
    if (norm(x) < 1e-9) x = Vector3(1.0 - target[0] * target[0], -target[0] * target[1], -target[0] * target[2]);
    x = unit(x);
    return axes(x, cross(x, target), -target);
}

bool mode1LeavesTurnFree(const Vector3& in2) {
    constexpr double gap = 1e-6;  // the law's alignment test
    const double cosine = in2[2] / norm(in2);
    return std::fabs(cosine - 1.0) < gap || std::fabs(cosine + 1.0) < gap;
}

double boresightError(const Quaternion& attitude, const Vector3& in2) {
    const Vector3 boresight = toInertial(attitude, Vector3(0.0, 0.0, -1.0));
    const Vector3 target = unit(in2);
    return std::atan2(norm(cross(boresight, target)), dot(boresight, target));
}

Matrix3 mode2Aim(const Vector3& in4, const Vector3& in5) {
    const Vector3 y = unit(cross(in4, in5));
    const Vector3 z = -unit(in5);
    return axes(cross(y, z), y, z);
}

Quaternion mode1Attitude(const Vector3& in2) { return fromAttitudeMatrix(mode1Aim(in2)); }

Quaternion mode2Attitude(const Vector3& in4, const Vector3& in5) {
    return fromAttitudeMatrix(mode2Aim(in4, in5));
}

}  // namespace vesperlanthorn::plant

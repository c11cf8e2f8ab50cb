#include "environment/igrf.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "environment/igrf13_table.h"

namespace vesperlanthorn::environment {

namespace {

constexpr int N = igrf13::degree;
constexpr int epochCount = 25;  // 1900.0 to 2020.0
constexpr double epochSpacing = 5.0;

}  // namespace

bool igrfCovers(double decimalYear) {
    return decimalYear >= igrf13::firstYear && decimalYear <= igrf13::lastYear;
}

GaussCoefficients igrfCoefficients(double decimalYear) {
    if (!igrfCovers(decimalYear)) {
        throw std::domain_error("IGRF-13 covers the years 1900.0 to 2030.0");
    }
    GaussCoefficients k{};
    // From 2020.0 the last epoch and its secular variation; before it, the
    // straight line between the two epochs around the date.
    const bool predicted = decimalYear >= igrf13::lastEpoch;
    int epoch = 0;
    double weight = 0.0;
    if (predicted) {
        weight = decimalYear - igrf13::lastEpoch;  // years
    } else {
        epoch = static_cast<int>((decimalYear - igrf13::firstYear) / epochSpacing);
        if (epoch > epochCount - 2) epoch = epochCount - 2;
        weight = (decimalYear - (igrf13::firstYear + epochSpacing * epoch)) / epochSpacing;
    }
    for (const igrf13_table::Row& row : igrf13_table::rows) {
        const double* v = row.values;
        const double value = predicted ? v[epochCount - 1] + weight * v[epochCount]
                                       : v[epoch] + weight * (v[epoch + 1] - v[epoch]);
        (row.kind == 'g' ? k.g : k.h)[row.n][row.m] = value;
    }
    return k;
}

NorthEastDown igrfField(const GaussCoefficients& k, double radius, double colatitude, double longitude) {
    const double c = std::cos(colatitude), s = std::sin(colatitude);
    // p[n][m] = P_n^m(cos theta), dp its derivative in theta, q = P_n^m / sin theta
    // for m >= 1: each its own recursion, so that no division by sin theta
    // appears and the east component stays finite at the poles (q_n^m
    // carries sin^(m-1) theta; q_n^1 is finite where sin theta = 0).
    double p[N + 1][N + 1] = {};
    double dp[N + 1][N + 1] = {};
    double q[N + 1][N + 1] = {};
    p[0][0] = 1.0;
    p[1][1] = s;
    dp[1][1] = c;
    q[1][1] = 1.0;
    for (int m = 2; m <= N; ++m) {
        const double f = std::sqrt((2.0 * m - 1.0) / (2.0 * m));
        p[m][m] = f * (s * p[m - 1][m - 1]);
        dp[m][m] = f * (c * p[m - 1][m - 1] + s * dp[m - 1][m - 1]);
        q[m][m] = f * (s * q[m - 1][m - 1]);
    }
    for (int m = 0; m <= N; ++m) {
        for (int n = m + 1; n <= N; ++n) {
            if (n == 0) continue;
            const double root = std::sqrt(static_cast<double>(n * n - m * m));
            const double a = (2.0 * n - 1.0) / root;
            // P_n^m = a cos P_(n-1)^m - b P_(n-2)^m; there is no P_(m-1)^m.
            const double b = n >= m + 2 ? std::sqrt(static_cast<double>((n - 1) * (n - 1) - m * m)) / root
                                        : 0.0;
            const double p2 = n >= m + 2 ? p[n - 2][m] : 0.0;
            const double dp2 = n >= m + 2 ? dp[n - 2][m] : 0.0;
            const double q2 = n >= m + 2 ? q[n - 2][m] : 0.0;
            p[n][m] = a * (c * p[n - 1][m]) - b * p2;
            dp[n][m] = a * (c * dp[n - 1][m] - s * p[n - 1][m]) - b * dp2;
            q[n][m] = a * (c * q[n - 1][m]) - b * q2;
        }
    }
    double cosm[N + 1], sinm[N + 1];
    for (int m = 0; m <= N; ++m) {
        cosm[m] = std::cos(m * longitude);
        sinm[m] = std::sin(m * longitude);
    }
    const double ratio = igrf13::referenceRadius / radius;
    double scale = ratio * ratio;  // (a/r)^(n+2), n = 0
    double north = 0.0, east = 0.0, up = 0.0;
    for (int n = 1; n <= N; ++n) {
        scale *= ratio;
        double radial = 0.0, meridional = 0.0, azimuthal = 0.0;
        for (int m = 0; m <= n; ++m) {
            const double term = k.g[n][m] * cosm[m] + k.h[n][m] * sinm[m];
            radial += term * p[n][m];
            meridional += term * dp[n][m];
            if (m > 0) azimuthal += m * (k.g[n][m] * sinm[m] - k.h[n][m] * cosm[m]) * q[n][m];
        }
        up += (n + 1) * scale * radial;  // B_r
        north += scale * meridional;     // -B_theta
        east += scale * azimuthal;       // B_phi
    }
    return {north, east, -up};
}

NorthEastDown igrfField(const GaussCoefficients& k, const Geocentric& p) {
    return igrfField(k, p.radius, std::numbers::pi / 2.0 - p.latitude, p.longitude);
}

NorthEastDown igrfField(const GaussCoefficients& k, const Geodetic& p) {
    const Vector3 x = ecefFromGeodetic(p);
    const double rho = std::hypot(x[0], x[1]);
    // The colatitude straight from the meridian coordinates: exact near the poles.
    const double colatitude = std::atan2(rho, x[2]);
    const NorthEastDown b = igrfField(k, std::hypot(rho, x[2]), colatitude, p.longitude);
    const double delta = p.latitude - (std::numbers::pi / 2.0 - colatitude);
    return geodeticFrameFromGeocentric(b, delta);
}

Vector3 igrfFieldEcef(const GaussCoefficients& k, const Vector3& position) {
    const double rho = std::hypot(position[0], position[1]);
    const double colatitude = std::atan2(rho, position[2]);
    const double longitude = std::atan2(position[1], position[0]);
    const NorthEastDown b = igrfField(k, std::hypot(rho, position[2]), colatitude, longitude);
    return ecefFromNorthEastDown(b, std::numbers::pi / 2.0 - colatitude, longitude);
}

double magnitude(const NorthEastDown& b) {
    return std::sqrt(b.north * b.north + b.east * b.east + b.down * b.down);
}

Dipole dipole(const GaussCoefficients& k) {
    const double g10 = k.g[1][0], g11 = k.g[1][1], h11 = k.h[1][1];
    const double b0 = std::sqrt(g10 * g10 + g11 * g11 + h11 * h11);
    const double a = igrf13::referenceRadius * 1e3;  // m
    const double mu0 = 4e-7 * std::numbers::pi;
    // The dipole moment points along (g11, h11, g10); its north pole lies opposite.
    return {b0, 4.0 * std::numbers::pi * (a * a * a) * (b0 * 1e-9) / mu0, std::asin(-g10 / b0),
            std::atan2(-h11, -g11)};
}

}  // namespace vesperlanthorn::environment

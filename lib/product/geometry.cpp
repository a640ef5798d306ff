#include "product/geometry.h"

#include <cmath>

void solve_spherical_triangle(spherical_triangle& t) {
    const double s = std::sin(t.A * 0.5);
    const double k = std::cos(t.A * 0.5);
    const double S = (t.c + t.b) * 0.5;
    const double D = (t.c - t.b) * 0.5;

    if (s == 0.0) {
        // Degenerate: both sides on one line from the vertex.
        if (t.c > t.b) {
            t.C = MPJ_PI;
            t.B = 0.0;
        } else if (t.c == t.b) {
            t.C = MPJ_HALF_PI;
            t.B = MPJ_HALF_PI;
        } else {
            t.C = 0.0;
            t.B = MPJ_PI;
        }
    } else if (s == 1.0) {
        // The sides run in opposite directions from the vertex.
        if (t.b + t.c > MPJ_PI) {
            t.B = t.C = MPJ_PI;
        } else if (t.b + t.c == MPJ_PI) {
            t.B = t.C = MPJ_HALF_PI;
        } else {
            t.B = t.C = 0.0;
        }
    } else {
        // Napier's analogies.
        const double tk = k / s;
        const double P = std::atan2(std::cos(D) * tk, std::cos(S));
        const double Q = std::atan2(std::sin(D) * tk, std::sin(S));
        t.C = P + Q;
        t.B = P - Q;
    }

    const double cos_a = std::cos(t.b) * std::cos(t.c) + std::sin(t.b) * std::sin(t.c) * std::cos(t.A);
    if (cos_a <= -1.0) {
        t.a = MPJ_PI;
    } else if (cos_a >= 1.0) {
        t.a = 0.0;
    } else {
        t.a = std::acos(cos_a);
    }
}

void great_circle_range_azimuth(const geo_point& from, const geo_point& to, range_azimuth& result) {
    spherical_triangle t{};
    t.b = MPJ_HALF_PI - from.lat;
    t.c = MPJ_HALF_PI - to.lat;
    double A = to.lon - from.lon;
    if (A < 0.0) A += MPJ_TWO_PI;
    bool west = false;
    if (A > MPJ_PI) {
        A = MPJ_TWO_PI - A;
        west = true;
    }
    t.A = A;
    solve_spherical_triangle(t);
    result.range_km = EARTH_RADIUS_KM * t.a;
    result.azimuth = west ? MPJ_TWO_PI - t.C : t.C;
}

void great_circle_range_azimuths(const geo_point& a, const geo_point& b, double& range_km,
                                 double& azimuth_ab, double& azimuth_ba) {
    range_azimuth ab{};
    range_azimuth ba{};
    great_circle_range_azimuth(a, b, ab);
    great_circle_range_azimuth(b, a, ba);
    range_km = ab.range_km;
    azimuth_ab = ab.azimuth;
    azimuth_ba = ba.azimuth;
}

void great_circle_destination(const geo_point& start, const range_azimuth& way, geo_point& point) {
    double c = way.range_km / EARTH_RADIUS_KM;
    double z = way.azimuth;
    if (c == 0.0) {
        point = start;
        return;
    }
    if (c < 0.0) {
        c = -c;
        z += MPJ_PI;
        if (z >= MPJ_TWO_PI) z -= MPJ_TWO_PI;
    }
    spherical_triangle t{};
    t.b = MPJ_HALF_PI - start.lat;
    t.c = c;
    bool west = false;
    if (z > MPJ_PI) {
        t.A = MPJ_TWO_PI - z;
        west = true;
    } else {
        t.A = z;
    }
    solve_spherical_triangle(t);

    const double start_lon = start.lon;
    point = geo_point{};
    point.lat = MPJ_HALF_PI - t.a;
    if (west) {
        point.lon = start_lon - t.C;
        if (point.lon < -MPJ_PI) point.lon += MPJ_TWO_PI;
    } else {
        point.lon = start_lon + t.C;
        if (point.lon > MPJ_PI) point.lon -= MPJ_TWO_PI;
    }
}

void destination_point(const geo_point& start, double range_km, double azimuth, geo_point& point) {
    great_circle_destination(start, range_azimuth{range_km, azimuth}, point);
}

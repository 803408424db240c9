#include "engine/Curve.h"

#include <algorithm>

Curve::Curve() { reset(); }

Curve::~Curve() { freePoints(); }

// Unlinks node by node so that a long list never recurses through the owners' destructors.
void Curve::freePoints() {
    while (points) points = std::move(points->next);
}

void Curve::reset() {
    freePoints();
    points = std::make_unique<CurvePoint>();
    points->next = std::make_unique<CurvePoint>();
    points->next->x = 255;
    points->next->y = 255;
    for (std::int32_t i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = i;
}

void Curve::setPoint(std::int32_t x, std::int32_t y) {
    x = std::clamp(x, 0, 255);
    std::unique_ptr<CurvePoint>* link = &points;
    while (*link && (*link)->x < x) link = &(*link)->next;
    if (*link && (*link)->x == x) {
        (*link)->y = y;
    } else {
        auto point = std::make_unique<CurvePoint>();
        point->x = x;
        point->y = y;
        point->next = std::move(*link);
        *link = std::move(point);
    }
    rebuildTable();
}

// Interpolates each segment in double precision; a segment's end belongs to the next one, so
// the entry at the last point (255) keeps what reset gave it.
void Curve::rebuildTable() {
    for (const CurvePoint* p = points.get(); p && p->next; p = p->next.get()) {
        const CurvePoint* q = p->next.get();
        const double slope = (static_cast<double>(q->y) - static_cast<double>(p->y)) /
                             (static_cast<double>(q->x) - static_cast<double>(p->x));
        const double intercept = static_cast<double>(p->y) - slope * static_cast<double>(p->x);
        for (std::int32_t i = p->x; i < q->x; ++i) {
            const double v = static_cast<double>(i) * slope + intercept + 0.5;
            // Clamping before the conversion equals truncating first and clamping after,
            // and keeps far-out values (a huge y) away from an undefined conversion.
            table[static_cast<std::size_t>(i)] = v <= 0.0 ? 0 : (v >= 255.0 ? 255 : static_cast<std::int32_t>(v));
        }
    }
}

std::int32_t Curve::whiteInput() const {
    if (!points) return 255;
    const CurvePoint* p = points.get();
    for (; p->next; p = p->next.get())
        if (p->y == 255) return p->x;
    return p->x;
}

std::int32_t Curve::blackInput() const {
    if (!points) return 0;
    const CurvePoint* p = points.get();
    if (p->y != 0) return p->x;
    while (p->next && p->next->y == 0) p = p->next.get();
    return p->x;
}

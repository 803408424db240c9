// Piecewise-linear tone curve over 8-bit levels: a sorted list of control points and a
// 256-entry table rebuilt on every setPoint, so that mapping a level is one table read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/CurveBase.h"

struct CurvePoint {
    std::int32_t x = 0;  // input level
    std::int32_t y = 0;  // output level; not clamped
    std::unique_ptr<CurvePoint> next;
};

class Curve : public CurveBase {
public:
    using Table = std::array<std::int32_t, 256>;

    Curve();
    ~Curve() override;
    Curve(const Curve&) = delete;
    Curve& operator=(const Curve&) = delete;

    // x outside 0..255 is taken as the nearest end level (callers keep to 0..255).
    void setPoint(std::int32_t x, std::int32_t y) override;
    void reset() override;
    std::int32_t lookup(std::int32_t v) const override {
        if (v > 255) return 255;
        if (v < 0) return 0;
        return table[static_cast<std::size_t>(v)];
    }
    std::int32_t whiteInput() const override;
    std::int32_t blackInput() const override;

    const CurvePoint* firstPoint() const { return points.get(); }
    // Every entry lies in 0..255; the per-pixel stage copies it once per run.
    const Table& entries() const { return table; }

private:
    void freePoints();
    void rebuildTable();

    std::unique_ptr<CurvePoint> points;
    Table table{};
};

// A curve's control points as (x, y) pairs in list order, for comparisons in the tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Curve.h"

namespace support {

using Points = std::vector<std::pair<std::int32_t, std::int32_t>>;

inline Points pointsOf(const Curve& curve) {
    Points out;
    for (const CurvePoint* p = curve.firstPoint(); p; p = p->next.get()) out.emplace_back(p->x, p->y);
    return out;
}

}  // namespace support

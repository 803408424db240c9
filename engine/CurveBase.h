// The interface of an 8-bit tone curve: control points plus a level-to-level mapping.
#pragma once

#include <cstdint>

class CurveBase {
public:
    virtual ~CurveBase() = default;
    // Sets the control point at input level x (0..255) to output y, then rebuilds the mapping.
    virtual void setPoint(std::int32_t x, std::int32_t y) = 0;
    // Back to the identity: points (0, 0) and (255, 255).
    virtual void reset() = 0;
    // Output level for v; below 0 answers 0, above 255 answers 255.
    virtual std::int32_t lookup(std::int32_t v) const = 0;
    // Input level of the first point mapped to 255 (else of the last point).
    virtual std::int32_t whiteInput() const = 0;
    // Input level where the leading run of points mapped to 0 ends.
    virtual std::int32_t blackInput() const = 0;
};

// Serving the rectangles a module asks for in the filter record (inRect and outRect with
// their planes): the whole document straight from the host's buffers, anything smaller
// through staging copies of exactly the requested rows, columns and planes, packed without
// padding, whose output is written back into the document afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "host/HostApi.h"
#include "hostside/HostImage.h"

namespace hostside {

// No pixel inside: the module asks for nothing.
inline bool emptyRect(const ps::Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

class RectangleStaging {
public:
    // Commits the output of the previous serve, then points the record's inData and
    // outData (with their row lengths) at what it asks for now; an empty or wholly
    // outside rectangle gets null. No selection mask is offered.
    void serve(ps::FilterRecord& r, HostImage& image);
    // Writes a staged output rectangle back into the document's output, once.
    void commit(HostImage& image);

private:
    std::vector<std::uint8_t> inStage_, outStage_;
    bool outStaged_ = false;
    ps::Rect stagedOut_{};
    ps::int16 stagedLo_ = 0, stagedHi_ = 0;
};

}  // namespace hostside

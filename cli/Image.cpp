#include "cli/Image.h"

namespace cli {

void Image::allocate() {
    samples8.clear();
    samples16.clear();
    if (bits == 16)
        samples16.assign(sampleCount(), 0);
    else
        samples8.assign(sampleCount(), 0);
}

}  // namespace cli

// Template part of ApplyRun.h: the temporary-file-and-rename write.
#pragma once

#include <cerrno>
#include <cstring>

#include "cli/System.h"

namespace cli {

class InterruptedError : public std::runtime_error {
public:
    InterruptedError() : std::runtime_error("interrupted") {}
};

template <typename Writer>
void writeAtomically(const std::string& destination, Writer write) {
    const std::string temp = sys::createTempFileBeside(destination);
    if (temp.empty()) throw ImageError(std::string("cannot create a file beside it: ") + std::strerror(errno));
    try {
        write(temp);
        if (sys::interrupted()) throw InterruptedError();
        std::string why;
        if (!sys::replaceFile(temp, destination, &why)) throw ImageError("cannot rename into place: " + why);
    } catch (...) {
        sys::removeFile(temp);
        throw;
    }
}

}  // namespace cli

/*
 * Derives the module's folder from its file name and keeps it in one shared string.
 */
#include "engine/ModuleFolder.h"

#include "host/Platform.h"

std::string moduleFolder;

std::string folderOfPath(const std::string& path, char separator) {
    // The closing '\0' ends the set for find_last_of and is not searched for.
    const char separators[] = {separator, '/', '\0'};
    const std::size_t last = path.find_last_of(separators);
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

void setModuleFolder() { moduleFolder = folderOfPath(platform::moduleFileName(), platform::folderSeparator()); }

void clearModuleFolder() { moduleFolder.clear(); }

// The folder the module file lives in, with its trailing separator: presets, the help page
// and the window-state file are found beside the module through it. Empty while no
// controller exists.
#pragma once

#include <string>

extern std::string moduleFolder;

// The folder part of path, up to and including its last separator (the given one, or '/');
// empty when the path names no folder.
std::string folderOfPath(const std::string& path, char separator);

// Set from the module's file name by the controller's constructor; cleared by its destructor.
void setModuleFolder();
void clearModuleFolder();

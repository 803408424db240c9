// Where the controller gets its view. The tie between engine and ui is the design's own: the
// controller creates the filter's dialog. Builds without a dialog answer null, and the start
// sequence then runs the filter with the settings it has.
#pragma once

#include <memory>

#include "engine/FilterView.h"

std::unique_ptr<FilterView> createDialogView();

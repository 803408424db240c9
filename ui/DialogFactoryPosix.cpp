#include "ui/DialogFactory.h"

// No dialog off Windows: the module runs with the settings of the replayed action.
std::unique_ptr<FilterView> createDialogView() { return nullptr; }

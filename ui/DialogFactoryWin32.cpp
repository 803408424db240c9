/*
 * Supplies the factory's view as a new MainDialog that the caller owns.
 */
#include "ui/DialogFactory.h"

#include "ui/MainDialog.h"

std::unique_ptr<FilterView> createDialogView() { return std::make_unique<MainDialog>(); }

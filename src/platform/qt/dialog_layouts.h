#pragma once
// The dialog layouts compiled from resources/*.ui, by resource name. The
// table is generated at configure time from the .ui files there, so a new
// dialog resource needs no code here.

#include <QString>

class QDialog;

namespace orvanex::qt {

using DialogLayoutSetup = void (*)(QDialog* dialog);

// Builds the controls of resource `name` into `dialog`; false when there is
// no such resource.
bool SetUpDialogLayout(const QString& name, QDialog* dialog);
bool HasDialogLayout(const QString& name);

} // namespace orvanex::qt

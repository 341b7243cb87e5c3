/*
 * Turns clicks on the two closing buttons into Ok or Cancel and then EndDialog; an overriding
 * OnCommand must call this to keep that.
 */
#include "platform/dialog_host.h"

namespace orvanex {

void Dialog::OnCommand(DialogControls& controls, int id, Notification notification) {
    if (notification != Notification::Clicked) return;
    if (id == DialogOk) {
        if (Ok(controls)) controls.EndDialog(DialogOk);
    } else if (id == DialogCancel) {
        Cancel(controls);
        controls.EndDialog(DialogCancel);
    }
}

} // namespace orvanex

#pragma once
// The numbered message table of the main window, as the layers below the
// application reach it.

namespace orvanex {

class MessageService {
public:
    virtual ~MessageService() = default;
    // Shows message `number` of the main window's table (title "Orvanex",
    // exclamation icon, OK).
    virtual void ShowMessage(int number) = 0;
};

} // namespace orvanex

// The window menu's Device... prompt: asks for HOST[:PORT] until the text is
// a valid address or the user cancels.
#pragma once

#include "device_address.h"

#include <optional>

class QWidget;

std::optional<DeviceAddress> AskDeviceAddress(QWidget* parent, const DeviceAddress& current);

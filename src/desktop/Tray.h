#pragma once

#include <optional>

// Whether the desktop offers a system tray. Many Linux desktops have none, and a window hidden there
// could never be brought back; tests override the answer because headless platforms never have one.
namespace Tray {

bool available();
void overrideAvailable(std::optional<bool> available);

} // namespace Tray

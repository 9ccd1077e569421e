#pragma once

// Registers the icons compiled into the GUI library; a static library's resources are not
// registered by themselves. Safe to call more than once.
void initRendalResources();

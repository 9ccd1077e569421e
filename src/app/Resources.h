#pragma once

// Registers the resources compiled into the core library; a static library's resources are not
// registered by themselves. Safe to call more than once.
void initRendalResources();

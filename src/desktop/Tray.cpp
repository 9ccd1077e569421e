/*
 * Answers from the override while one is set, otherwise asks Qt anew on each call.
 */
#include "Tray.h"

#include <QSystemTrayIcon>

namespace Tray {

namespace {

std::optional<bool> g_override;

} // namespace

bool available()
{
    return g_override ? *g_override : QSystemTrayIcon::isSystemTrayAvailable();
}

void overrideAvailable(std::optional<bool> available)
{
    g_override = available;
}

} // namespace Tray

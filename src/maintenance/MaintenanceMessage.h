#pragma once

#include <QString>

// One box that a backup or a restore asks the window to show over itself.
struct MaintenanceMessage
{
    enum class Kind
    {
        Information,
        Warning,
    };
    Kind kind = Kind::Warning;
    QString title;
    QString text;

    static MaintenanceMessage information(const QString& text)
    {
        return {Kind::Information, QStringLiteral("Внимание !"), text};
    }
    static MaintenanceMessage warning(const QString& text)
    {
        return {Kind::Warning, QStringLiteral("Внимание!"), text};
    }
};

#pragma once

#include <QString>

// The version the about box and `rendal --version` show.
namespace ProgramVersion {

inline QString text()
{
    return QStringLiteral("1.0");
}

} // namespace ProgramVersion

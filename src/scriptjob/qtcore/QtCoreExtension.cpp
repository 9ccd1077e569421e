#include "QtCoreExtension.h"

#include <QScriptEngine>

QStringList QtCoreExtension::keys() const
{
    return {QStringLiteral("qt"), QStringLiteral("qt.core")};
}

void QtCoreExtension::initialize(const QString& key, QScriptEngine* engine)
{
    // No helpers yet: being found is what lets a script job import the extension without a failure line.
    Q_UNUSED(key)
    Q_UNUSED(engine)
}

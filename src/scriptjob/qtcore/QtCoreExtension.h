#pragma once

#include <QScriptExtensionPlugin>

// The "qt.core" script extension every script job imports. QtScript imports "qt" first, so the
// plug-in answers both keys.
class QtCoreExtension : public QScriptExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QScriptExtensionInterface" FILE "qtcore.json")

public:
    QStringList keys() const override;
    void initialize(const QString& key, QScriptEngine* engine) override;
};

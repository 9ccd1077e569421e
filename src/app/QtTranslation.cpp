#include "QtTranslation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

#include <memory>

namespace QtTranslation {

bool install(const QString& dataFolder)
{
    // The application object owns the translator, so it goes with it and a test's next application starts afresh.
    static QPointer<QTranslator> installed;
    if (installed)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    auto translator = std::make_unique<QTranslator>(app);
    if (!translator->load(dataFolder + QStringLiteral("/qt_ru.qm")))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed = translator.release();
    return true;
}

} // namespace QtTranslation

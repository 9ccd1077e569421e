#pragma once

#include <QString>

// Qt's own texts (the buttons of its boxes, its file dialogs) in Russian, from qt_ru.qm of the data folder.
namespace QtTranslation {

// Installs the translation once for the application object; false while there is no application object or the file
// cannot be loaded, so that a later call, after the data folder was restored, tries again.
bool install(const QString& dataFolder);

} // namespace QtTranslation

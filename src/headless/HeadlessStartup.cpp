/*
 * Takes the core through its start-up steps in a fixed order and hands the messages of the steps
 * to the caller's report function. The program settings and the task list are read only once the
 * database is open.
 */
#include "headless/HeadlessStartup.h"

#include "app/StartupMessage.h"
#include "core/EngineCore.h"

namespace HeadlessStartup {

namespace {

void pass(const QList<StartupMessage>& messages, const std::function<void(const QString&)>& report)
{
    for (const StartupMessage& m : messages)
        report(m.kind == StartupMessage::Kind::ConsoleLine ? m.text : m.title + QStringLiteral(": ") + m.text);
}

bool openSteps(EngineCore& core, const std::function<void(const QString&)>& report)
{
    Startup& startup = core.startup();
    startup.prepareDataFolder();
    pass(startup.restoreInstallation(), report);
    pass(startup.openSettings(), report);
    const QString title = startup.configureDatabase();
    pass(startup.openDatabase(), report);
    if (!startup.database().database().isOpen()) {
        report(QStringLiteral("База данных не открыта (") + title + QStringLiteral(")"));
        return false;
    }
    core.readProgramSettings();
    // The answer of the list load is passed on, so an open database alone does not make open()
    // succeed.
    return core.loadFirstTaskList();
}

} // namespace

bool open(EngineCore& core, const std::function<void(const QString&)>& report)
{
    // What the core sends to the console meanwhile (a list that cannot be read) is reported with the rest.
    const QMetaObject::Connection console = QObject::connect(&core, &EngineCore::consoleLine, report);
    const bool opened = openSteps(core, report);
    // Without this, lines the core sends later would still reach `report`, besides the connection
    // RunCommand makes for them itself.
    QObject::disconnect(console);
    return opened;
}

} // namespace HeadlessStartup

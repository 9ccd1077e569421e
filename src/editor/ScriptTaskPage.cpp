#include "ScriptTaskPage.h"

#include "ui_add_task.h"

#include "Editor.h"
#include "Highlighter.h"
#include "app/AppPaths.h"
#include "app/ProgramSettings.h"
#include "desktop/Dialogs.h"
#include "scriptjob/ScriptWrapper.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScriptEngine>
#include <QScriptEngineDebugger>
#include <QTextCodec>

ScriptTaskPage::ScriptTaskPage(QWidget* dialog, Ui::add_task& form)
    : m_dialog(dialog)
    , m_ui(form)
    , m_host(std::make_unique<ScriptWrapper>())
{
    m_editor = new Editor(m_ui.groupBox_6);
    m_highlighter = new Highlighter(m_editor->document());
    auto* layout = m_ui.editorLayout;
    layout->addWidget(m_editor, 0, 0, 1, 3);
    const std::pair<QString, void (ScriptTaskPage::*)()> buttons[]
        = {{QStringLiteral("Загрузить из файла"), &ScriptTaskPage::loadFromFile},
           {QStringLiteral("Выполнить по шагам"), &ScriptTaskPage::debugRun},
           {QStringLiteral("Сохранить в файл"), &ScriptTaskPage::showSaveMenu}};
    int column = 0;
    for (const auto& entry : buttons) {
        auto* button = new QPushButton(entry.first, m_ui.groupBox_6);
        connect(button, &QPushButton::clicked, this, entry.second);
        layout->addWidget(button, 1, column++);
    }

    // The dialog owns the engine, as it owns the widgets of its pages.
    m_engine = new QScriptEngine(m_dialog);
    const QScriptValue imported = m_engine->importExtension(QStringLiteral("qt.core"));
    // Said at the first step-by-step run, where it matters, rather than before the main window shows.
    m_extensionMissing = imported.isError();
    if (m_extensionMissing)
        m_engine->clearExceptions();
    // As in a script job, the script can neither delete its host nor rename it.
    const QScriptValue hostObject
        = m_engine->newQObject(m_host.get(), QScriptEngine::QtOwnership,
                               QScriptEngine::ExcludeSuperClassContents | QScriptEngine::ExcludeDeleteLater);
    m_engine->globalObject().setProperty(QStringLiteral("engine"), hostObject);
    // A script that loops forever still lets the dialog and the debugger window take their events.
    m_engine->setProcessEventsInterval(100);
}

ScriptTaskPage::~ScriptTaskPage() = default;

void ScriptTaskPage::reset()
{
    m_ui.task_name_2->clear();
    m_editor->clear();
    m_ui.groupBox_6->setTitle(QStringLiteral("Редактор"));
}

void ScriptTaskPage::load(const QString& taskname, const QString& script)
{
    m_ui.task_name_2->setText(taskname);
    m_editor->setPlainText(script);
}

bool ScriptTaskPage::readForSave(QString* taskname, QString* script)
{
    const QString text = m_editor->toPlainText();
    if (m_ui.task_name_2->text().isEmpty() && !text.isEmpty())
        m_ui.task_name_2->setText(QStringLiteral("Новый скрипт"));
    const QString name = m_ui.task_name_2->text();
    if (name.isEmpty() || text.isEmpty()) {
        Dialogs::instance().information(m_dialog, QStringLiteral("Внимание!"),
                                        QStringLiteral("Заполнены не все поля - имя задания, скрипт."));
        return false;
    }
    *taskname = name;
    *script = text;
    return true;
}

void ScriptTaskPage::reportSaved(bool editMode)
{
    if (editMode)
        Dialogs::instance().information(m_dialog, QStringLiteral("Сохранение данных"),
                                        QStringLiteral("Задача обновлена !"));
    else
        Dialogs::instance().information(
            m_dialog, QStringLiteral("Сохранение данных"),
            QStringLiteral("Новый скрипт добавлен ! Для включения выполнения настройте планировщик."));
}

void ScriptTaskPage::stopDebugRun()
{
    if (!m_debugger)
        return;
    // The debugger takes events while the run is being set up, before the engine evaluates anything.
    m_debugStopRequested = true;
    m_host->requestStop();
    if (!m_engine->isEvaluating())
        return;
    m_engine->abortEvaluation();
    m_debugger->action(QScriptEngineDebugger::ContinueAction)->trigger();
}

bool ScriptTaskPage::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the debugger's window ends its run.
    if (m_debugger && watched == m_debugger->standardWindow() && event->type() == QEvent::Close)
        stopDebugRun();
    return QObject::eventFilter(watched, event);
}

QString ScriptTaskPage::scriptsFolder()
{
    return QDir::toNativeSeparators(AppPaths::programDataFolder() + QStringLiteral("/Scripts/"));
}

QString ScriptTaskPage::decodeScript(const QByteArray& bytes)
{
    QByteArray body = bytes;
    const QByteArray bom("\xEF\xBB\xBF");
    const bool marked = body.startsWith(bom);
    if (marked)
        body.remove(0, bom.size());
    if (marked || SettingsFile::isUtf8Text(body))
        return QString::fromUtf8(body);
    // A file that some editor saved as UTF-16 or UTF-32 says so by its byte order mark; read as CP1251 it would
    // come out as letters between zero characters.
    if (QTextCodec* marked16 = QTextCodec::codecForUtfText(bytes, nullptr))
        return marked16->toUnicode(bytes);
    return QTextCodec::codecForName("Windows-1251")->toUnicode(body);
}

QByteArray ScriptTaskPage::encodeScript(const QString& text)
{
    QTextCodec* cp1251 = QTextCodec::codecForName("Windows-1251");
    // A character without a CP1251 form would become "?", so such a text is kept whole as UTF-8.
    if (cp1251->canEncode(text))
        return cp1251->fromUnicode(text);
    return text.toUtf8();
}

void ScriptTaskPage::loadFromFile()
{
    const QString path = Dialogs::instance().getOpenFileName(m_dialog, QStringLiteral("Выберите скрипт для открытия"),
                                                             scriptsFolder(), QStringLiteral("файлы скриптов (*.js)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Dialogs::instance().warning(m_dialog, QStringLiteral("Ошибка"), file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // Line ends are read as text would be.
    QString text = decodeScript(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_editor->setPlainText(text);
    m_ui.groupBox_6->setTitle(QStringLiteral("Редактор ") + path);
}

void ScriptTaskPage::showSaveMenu()
{
    QMenu menu(m_dialog);
    menu.addAction(QStringLiteral("Сохранить в  существующий"), this, &ScriptTaskPage::saveToExistingFile);
    menu.addAction(QStringLiteral("Сохранить в новый файл"), this, &ScriptTaskPage::saveToNewFile);
    Dialogs::instance().popupMenu(&menu, QCursor::pos());
}

bool ScriptTaskPage::writeScriptFile(const QString& path, QIODevice::OpenMode mode)
{
    QFile file(path);
    if (!file.open(mode | QIODevice::Text)) {
        Dialogs::instance().warning(m_dialog, QStringLiteral("Ошибка сохранения скрипта"), file.errorString());
        return false;
    }
    const QByteArray bytes = encodeScript(m_editor->toPlainText());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        Dialogs::instance().warning(m_dialog, QStringLiteral("Ошибка сохранения скрипта"), file.errorString());
        return false;
    }
    file.close();
    Dialogs::instance().information(m_dialog, QStringLiteral("Сохранение файла"), QStringLiteral("Файл сохранен !"));
    return true;
}

void ScriptTaskPage::saveToExistingFile()
{
    const QString path = Dialogs::instance().getOpenFileName(m_dialog, QStringLiteral("Выберите куда сохранить скрипт"),
                                                             scriptsFolder(), QStringLiteral("файлы скриптов (*.js)"));
    if (path.isEmpty())
        return;
    writeScriptFile(path, QIODevice::WriteOnly | QIODevice::Truncate);
}

void ScriptTaskPage::saveToNewFile()
{
    bool ok = false;
    const QString name
        = Dialogs::instance().getText(m_dialog, QStringLiteral("Введите имя файла, без расширения."),
                                      QStringLiteral("Будет сохранено в: ") + scriptsFolder(), QString(), &ok);
    if (!ok)
        return;
    const QString path = scriptsFolder() + name + QStringLiteral(".js");
    if (QFileInfo::exists(path)) {
        Dialogs::instance().warning(m_dialog, QStringLiteral("Внимание !"), QStringLiteral("Файл уже существует !"));
        return;
    }
    writeScriptFile(path, QIODevice::WriteOnly | QIODevice::NewOnly);
}

void ScriptTaskPage::debugRun()
{
    if (m_debugger)
        return;
    if (m_extensionMissing) {
        m_extensionMissing = false;
        Dialogs::instance().information(nullptr, QStringLiteral("Внимание !"),
                                        QStringLiteral("Ошибка загрузки плагина для расширений"));
    }
    QScriptEngineDebugger debugger;
    m_debugger = &debugger;
    m_debugStopRequested = false;
    debugger.standardWindow()->resize(800, 600);
    debugger.standardWindow()->installEventFilter(this);
    debugger.attachTo(m_engine);
    // A quit() of an earlier run would otherwise keep every host call of this one from acting.
    m_host->resetStopFlag();
    debugger.action(QScriptEngineDebugger::InterruptAction)->trigger();
    const QScriptValue result
        = m_debugStopRequested ? QScriptValue() : m_engine->evaluate(m_editor->toPlainText(), QString(), 1);
    if (result.isError()) {
        Dialogs::instance().information(nullptr, QStringLiteral("Внимание !"),
                                        QStringLiteral("Ошибка выполнения скрипта:\n") + result.toString()
                                            + QLatin1Char(' ')
                                            + m_engine->uncaughtExceptionBacktrace().join(QLatin1Char('\n')));
    }
    m_engine->clearExceptions();
    debugger.detach();
    m_debugger = nullptr;
}

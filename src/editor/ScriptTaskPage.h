#pragma once

#include <QIODevice>
#include <QObject>
#include <QString>

#include <memory>

class Editor;
class Highlighter;
class QScriptEngine;
class QScriptEngineDebugger;
class QWidget;
class ScriptWrapper;

namespace Ui {
class add_task;
}

// The task editor's script page: the task's name, the script editor, script files, and a step-by-step run of the
// script under the debugger with a host object of its own.
class ScriptTaskPage : public QObject
{
    Q_OBJECT

public:
    // Puts the editor and its buttons into the script page of `form`, already set up on `dialog`.
    ScriptTaskPage(QWidget* dialog, Ui::add_task& form);
    ~ScriptTaskPage() override;

    // Empties the name and the editor and forgets the file shown in the editor's title.
    void reset();
    void load(const QString& taskname, const QString& script);
    // The name and the text a save sends, the name filled in when only it is empty; false when one of the two is
    // still empty, having said so.
    bool readForSave(QString* taskname, QString* script);
    void reportSaved(bool editMode);

    ScriptWrapper* host() const { return m_host.get(); }
    Editor* editor() const { return m_editor; }
    Highlighter* highlighter() const { return m_highlighter; }
    QScriptEngine* engine() const { return m_engine; }
    // The run under the debugger, while there is one.
    QScriptEngineDebugger* debugger() const { return m_debugger; }

    // The page's slots, which the dialog forwards to.
    void loadFromFile();
    void debugRun();
    void showSaveMenu();
    void saveToNewFile();
    void saveToExistingFile();
    // Ends a step-by-step run at once, also one waiting in the debugger or looping forever.
    void stopDebugRun();

    // The folder of script files: "Scripts" in the program data folder, never created by the program.
    static QString scriptsFolder();
    // Script files: UTF-8 when the bytes are valid UTF-8, CP1251 otherwise; written as CP1251 when every character
    // has a CP1251 form, as UTF-8 otherwise.
    static QString decodeScript(const QByteArray& bytes);
    static QByteArray encodeScript(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool writeScriptFile(const QString& path, QIODevice::OpenMode mode);

    QWidget* m_dialog;
    Ui::add_task& m_ui;
    std::unique_ptr<ScriptWrapper> m_host;
    Editor* m_editor = nullptr;
    Highlighter* m_highlighter = nullptr;
    QScriptEngine* m_engine = nullptr;
    QScriptEngineDebugger* m_debugger = nullptr;
    // Asked to end the run under the debugger, perhaps before its evaluation began.
    bool m_debugStopRequested = false;
    bool m_extensionMissing = false;
};

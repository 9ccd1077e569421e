// Shows the task editor with a sample copy task and saves a picture of each of its pages:
//   rendal_editor_screenshots OUT_FOLDER   (writes editor-wizard.png, editor-copy.png, editor-filters.png,
//   editor-script.png, editor-schedule.png, editor-settings.png)
#include "app/ProgramSettings.h"
#include "desktop/Resources.h"
#include "editor/add_my_task.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTabWidget>
#include <QThread>

namespace {

// Appends one row per pair, with the text in column 0 and the number in column 1. The row index is
// taken from rowCount() before the insert, so rows keep the order of the list and follow anything
// already in the model.
void fillModel(QStandardItemModel& model, const QList<QPair<QString, int>>& rows)
{
    // The columns must exist before the loop: in a model without columns, index(r, 0) is invalid
    // and setData would store nothing.
    model.setColumnCount(2);
    for (const auto& row : rows) {
        const int r = model.rowCount();
        model.insertRow(r);
        model.setData(model.index(r, 0), row.first);
        model.setData(model.index(r, 1), row.second);
    }
}

bool grab(QWidget* dialog, const QString& path)
{
    // Twenty rounds of 10 ms give the dialog at least 200 ms of event handling, so pending layout,
    // paint and short timer events run before the picture is taken. Sleeping alone would not
    // deliver them.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    // save() picks the format from the file suffix and returns false when the file cannot be
    // written, for example when the folder does not exist.
    return dialog->grab().save(path);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // QApplication takes argc by reference and removes the options it handles itself, so checking
    // after its construction counts only what is left. A missing folder argument exits with 2, a
    // failed picture with 1.
    if (argc < 2)
        return 2;
    initRendalResources();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');

    add_my_task editor;
    // The button is looked up by its object name, and findChild returns null when there is no
    // match, so the editor has to keep a radio button with this name.
    editor.findChild<QRadioButton*>(QStringLiteral("radioButton"))->setChecked(true);
    editor.show();
    bool ok = grab(&editor, out + QStringLiteral("editor-wizard.png"));

    // The task below holds only the addresses of these models, so they are declared in main's own
    // scope and stay alive through all the later pages.
    QStandardItemModel ext, files, dirs;
    fillModel(ext, {{QStringLiteral("*.bak"), 1}, {QStringLiteral("*.tmp"), 1}});
    fillModel(files, {{QStringLiteral("/home/user/Документы/план.odt"), 2}});
    fillModel(dirs, {{QStringLiteral("/home/user/Документы/Архив"), 1}});
    CopyTaskParams task;
    task.taskname = QStringLiteral("Документы в архив");
    task.sourcefilesnames = QStringList{QStringLiteral("/home/user/Документы"), QStringLiteral("/home/user/Фото")};
    task.destdir = QStringLiteral("/mnt/backup");
    task.create_add_dir = 1;
    task.name_add_dir = QStringLiteral("dd.MM.yyyy");
    task.cmp_md5 = 1;
    task.notrewrite = 1;
    task.exDate = 1;
    task.condition = 3;
    task.ex_Date_Copy = QStringLiteral("30");
    task.ex_Size_Copy = QStringLiteral("2");
    task.sizeCombo = 3;
    task.do_after = 1;
    task.execute_after = QStringLiteral("/usr/bin/notify-send");
    task.execute_after_cmd = QStringLiteral("\"Копия готова\"");
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    editor.setEditMode(true);
    editor.loadCopyTask(task);
    editor.showPage(add_my_task::CopyPage);
    editor.showCopyTab(0);
    // grab() stands left of && so that it runs even after an earlier failure: one unsaved picture
    // does not stop the rest, yet ok stays false.
    ok = grab(&editor, out + QStringLiteral("editor-copy.png")) && ok;
    editor.showCopyTab(1);
    ok = grab(&editor, out + QStringLiteral("editor-filters.png")) && ok;

    editor.loadScript(
        QStringLiteral("Отчёт о свободном месте"),
        QStringLiteral("/* Пишет в консоль место на диске резервных копий\n   и размер папки документов. */\n"
                       "var free = engine.GetDiskFreeSp(\"/mnt/backup\");\n"
                       "engine.writeLn(\"Свободно: \" + free);\n"
                       "if (free < 1000000) {\n"
                       "    engine.showMessage(\"Мало места\", \"Осталось \" + free);\n"
                       "} else\n"
                       "    engine.copyFile(\"/home/user/Документы/план.odt\", \"/mnt/backup/\");\n"
                       "// конец\n"));
    editor.showPage(add_my_task::ScriptPage);
    ok = grab(&editor, out + QStringLiteral("editor-script.png")) && ok;

    // Stands in for stored schedules: whichever task is asked for, it fills in the same values
    // under that id and returns true. It is installed before a row of the plan list is selected.
    editor.setScheduleReader([](qint64 taskId, ScheduleParams& schedule, QString*) {
        // clang-format off
        schedule = ScheduleParams{taskId, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60,
                                  QStringLiteral("14.03.2026"), QStringLiteral("21:30")};
        // clang-format on
        return true;
    });
    const QStringList names = {QStringLiteral("Документы в архив"), QStringLiteral("Отчёт о свободном месте"),
                               QStringLiteral("Фото на сервер")};
    for (int i = 0; i < names.size(); ++i) {
        auto* item = new QListWidgetItem(names.at(i));
        // Ids start at 1, so the three names carry 1, 2 and 3, and row 0, selected below, has id
        // 1.
        item->setData(Qt::UserRole, i + 1);
        editor.planItems()->addItem(item);
    }
    editor.switchToSchedulePage();
    editor.planItems()->setCurrentRow(0);
    ok = grab(&editor, out + QStringLiteral("editor-schedule.png")) && ok;

    ProgramSettings settings;
    settings.autostart_planner = true;
    settings.viewMessages = true;
    settings.repeat = 2;
    settings.months = QVector<bool>(12, true);
    settings.days = QVector<bool>(7, false);
    settings.start_date = QDate(2026, 3, 1);
    settings.start_time = QTime(3, 0);
    settings.repeat_min = 60;
    settings.do_limited_threds = true;
    settings.count_limited_threads = 2;
    settings.copy_empty_dir = true;
    editor.loadSettings(settings);
    ok = grab(&editor, out + QStringLiteral("editor-settings.png")) && ok;
    return ok ? 0 : 1;
}

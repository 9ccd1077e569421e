// Shows the task editor with a sample copy task and saves a picture of each of its pages:
//   rendal_editor_screenshots OUT_FOLDER   (writes editor-wizard.png, editor-copy.png, editor-filters.png)
#include "app/Resources.h"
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

void fillModel(QStandardItemModel& model, const QList<QPair<QString, int>>& rows)
{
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
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    return dialog->grab().save(path);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    initRendalResources();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');

    add_my_task editor;
    editor.findChild<QRadioButton*>(QStringLiteral("radioButton"))->setChecked(true);
    editor.show();
    bool ok = grab(&editor, out + QStringLiteral("editor-wizard.png"));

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
    ok = grab(&editor, out + QStringLiteral("editor-copy.png")) && ok;
    editor.showCopyTab(1);
    ok = grab(&editor, out + QStringLiteral("editor-filters.png")) && ok;
    return ok ? 0 : 1;
}

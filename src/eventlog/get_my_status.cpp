/*
 * Remembers the dialog's geometry between uses and turns user actions into signals that carry the
 * current task id. Showing the dialog and the refresh entry both emit viewLog, so setTaskId has to
 * come before show, or the previous id's log is requested. The clear entry emits doClsErr and then
 * empties the list. The constructor reads the geometry that closeEvent saved, so both must name
 * the same file.
 */
#include "get_my_status.h"

#include "ui_get_status.h"

#include "app/AppPaths.h"
#include "app/WindowStateFile.h"

#include <QCloseEvent>
#include <QMenu>

get_my_status::get_my_status(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::get_status>())
    , m_dataFolder(AppPaths::computeProgramDataFolder())
{
    m_ui->setupUi(this);
    const WindowStateFile::Content saved = WindowStateFile::read(m_dataFolder + QStringLiteral("/size_err.dat"));
    // Qt restores a cut-off geometry as a dialog of one pixel; the form's size is the safer choice, as for the
    // main window.
    if (saved.complete && !saved.geometry.isEmpty())
        restoreGeometry(saved.geometry);
}

get_my_status::~get_my_status() = default;

QListWidget* get_my_status::messageList() const
{
    return m_ui->messageList;
}

QMenu* get_my_status::createContextMenu()
{
    auto* menu = new QMenu;
    menu->addAction(QStringLiteral("Очистить лог ошибок"), this, &get_my_status::clsErr);
    menu->addAction(QStringLiteral("Обновить лог"), this, &get_my_status::update);
    return menu;
}

void get_my_status::on_messageList_customContextMenuRequested(const QPoint& pos)
{
    std::unique_ptr<QMenu> menu(createContextMenu());
    // The position is relative to the viewport, not to the list widget, so the viewport has to map
    // it.
    menu->exec(m_ui->messageList->viewport()->mapToGlobal(pos));
}

void get_my_status::clsErr()
{
    emit doClsErr(m_taskId);
    m_ui->messageList->clear();
}

void get_my_status::update()
{
    emit viewLog(m_taskId);
}

void get_my_status::showEvent(QShowEvent* event)
{
    emit viewLog(m_taskId);
    QDialog::showEvent(event);
}

void get_my_status::closeEvent(QCloseEvent* event)
{
    WindowStateFile::write(m_dataFolder + QStringLiteral("/size_err.dat"), saveGeometry());
    event->accept();
}

#pragma once

#include <QDialog>

#include <memory>

class QListWidget;
class QMenu;

namespace Ui {
class get_status;
}

// The event viewer: shows one task's log a line per item. It reads nothing itself; the main window
// answers its signals by filling or clearing the list.
class get_my_status : public QDialog
{
    Q_OBJECT

public:
    explicit get_my_status(QWidget* parent = nullptr);
    ~get_my_status() override;

    qint64 taskId() const { return m_taskId; }
    void setTaskId(qint64 taskId) { m_taskId = taskId; }
    QListWidget* messageList() const;
    // The entries of the list's context menu; the caller owns the menu.
    QMenu* createContextMenu();

signals:
    void viewLog(qint64 taskId);
    void doClsErr(qint64 taskId);

public slots:
    void on_messageList_customContextMenuRequested(const QPoint& pos);
    void clsErr();
    void update();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::get_status> m_ui;
    qint64 m_taskId = 0;
    QString m_dataFolder;
};

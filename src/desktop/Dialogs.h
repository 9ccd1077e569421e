#pragma once

#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QWidget;

// Every question and report to the user goes through this seam, so that tests can answer the
// questions and read what was shown instead of blocking on a modal box.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons)
        = 0;
    virtual void about(QWidget* parent, const QString& title, const QString& richText) = 0;
    // A question answered by one of `buttons` (the first accepts, the last cancels and is the default): answers the
    // index of the button chosen, -1 when the box was closed without one.
    virtual int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    // A text input box; `ok` tells whether it was confirmed.
    virtual QString getText(QWidget* parent, const QString& title, const QString& label, const QString& text, bool* ok)
        = 0;
    // File and folder pickers; a cancelled picker answers an empty result.
    virtual QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& folder,
                                         const QString& filter)
        = 0;
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter)
        = 0;
    virtual QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder) = 0;
    // A picker for a file to write, which asks itself before an existing file is replaced.
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter)
        = 0;
    // A pop-up menu at `pos`; answers the chosen action (triggered) or null.
    virtual QAction* popupMenu(QMenu* menu, const QPoint& pos) = 0;

    // The process-wide instance: message boxes unless a test installed its own.
    static Dialogs& instance();
    static void install(Dialogs* dialogs);
};

class MessageBoxDialogs : public Dialogs
{
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons) override;
    void about(QWidget* parent, const QString& title, const QString& richText) override;
    int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    QString getText(QWidget* parent, const QString& title, const QString& label, const QString& text,
                    bool* ok) override;
    QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter) override;
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) override;
    QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& folder) override;
    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter) override;
    QAction* popupMenu(QMenu* menu, const QPoint& pos) override;
};

#pragma once

#include <QMessageBox>
#include <QString>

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
                                                 QMessageBox::StandardButtons buttons) = 0;
    virtual void about(QWidget* parent, const QString& title, const QString& richText) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    // A line of text; false when the user cancelled, and then `text` is left alone.
    virtual bool textInput(QWidget* parent, const QString& title, const QString& label, QString* text) = 0;
    // The chosen file's path, empty when none was chosen.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;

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
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    bool textInput(QWidget* parent, const QString& title, const QString& label, QString* text) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
};

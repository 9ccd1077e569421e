#pragma once

#include <QLabel>
#include <QList>

class QTextEdit;

// A small always-on-top note window that shows one message from a script; it deletes itself when closed.
class my_stiker : public QLabel
{
    Q_OBJECT

public:
    explicit my_stiker(QWidget* parent = nullptr);
    ~my_stiker() override;

    void setMessage(const QString& text);
    QString message() const;

    // The notes that are open, the oldest first.
    static QList<my_stiker*> openNotes();
    // Closes the oldest notes until at most `keep` are open.
    static void closeOldest(int keep);
    // Opens a note with `text` at a place on the screen that `seed` picks, then closes the oldest beyond `keep`.
    static my_stiker* showSomewhere(const QString& text, quint32 seed, int keep);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void forget();

    QTextEdit* m_text;
};

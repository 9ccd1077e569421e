#pragma once

#include <QLabel>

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

private:
    QTextEdit* m_text;
};

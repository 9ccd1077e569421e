#pragma once

#include <QString>
#include <QStringList>

class QStandardItemModel;

// Every field of a copy task, in the order of the add_data parameters. Switches are 0 or 1.
// The three filter lists are two-column models (entry text, mark) owned by whoever fills the record.
struct CopyTaskParams
{
    QString taskname;
    QStringList sourcefilesnames;
    QString destdir;
    int create_add_dir = 0;
    QString name_add_dir;
    int docleardest = 0;
    int notrewrite = 0;
    int reWrite = 0;
    int exDate = 0;
    QString ex_Date_Copy;
    int condition = 0;
    QStandardItemModel* ext = nullptr;
    QStandardItemModel* files = nullptr;
    QStandardItemModel* dirs = nullptr;
    int exSize = 0;
    int condition_2 = 0;
    // Decimal digits in the unit of sizeCombo; a record read from the database holds the stored 64-bit value.
    QString ex_Size_Copy;
    int sizeCombo = 0;
    int do_before = 0;
    QString execute_before;
    QString execute_before_cmd;
    QString execute_before_dir;
    int do_after = 0;
    QString execute_after;
    QString execute_after_cmd;
    QString execute_after_dir;
    int cmp_md5 = 0;
    bool noRecursive = false;
    int index = 1;
};

#pragma once

#include "CopyTaskParams.h"

#include <QStandardItemModel>

// A copy task with filter models of its own, to read a stored task into.
class CopyTaskRecord
{
public:
    CopyTaskRecord()
    {
        params.ext = &m_ext;
        params.files = &m_files;
        params.dirs = &m_dirs;
    }
    CopyTaskRecord(const CopyTaskRecord&) = delete;
    CopyTaskRecord& operator=(const CopyTaskRecord&) = delete;

    CopyTaskParams params;

private:
    QStandardItemModel m_ext;
    QStandardItemModel m_files;
    QStandardItemModel m_dirs;
};

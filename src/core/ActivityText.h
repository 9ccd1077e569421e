#pragma once

#include "job/JobActivity.h"

#include <QString>

// How the task table's tooltip and the status bar tell where a running job is.
namespace ActivityText {

// Several lines: the current file, files and bytes done, the speed and the time left, as far as they are known;
// for a script job its last console line.
QString toolTip(const JobActivity& activity);
// One line for the status bar: "Копия: /home/a.txt — файлов 12 из 40, 3,1 МБ/с, осталось 0 мин. 07 сек.".
QString statusLine(const QString& taskName, const JobActivity& activity);

} // namespace ActivityText

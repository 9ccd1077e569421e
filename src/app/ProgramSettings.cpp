/*
 * Loads and stores the program's options in an INI file, in the groups MainSetup and Headers.
 * open() settles the text encoding and yields the QSettings that the other functions take. read()
 * fills a whole ProgramSettings, with a fallback for each missing key, while each write function
 * sets just its own keys and leaves the others as they were. The functions that touch a group
 * close it again before they return, because an open group would become a prefix of the next one;
 * the writers then sync, so that the change reaches the disk at once.
 */
#include "ProgramSettings.h"

#include "job/TimeText.h"

#include <QFile>
#include <QSettings>
#include <QSysInfo>
#include <QTextCodec>

#include <algorithm>
#include <iterator>

// Nearly all arguments are plain ints, so the compiler does not notice two swapped ones: the order
// here must match the declaration and the callers exactly.
SaveSetupValues SaveSetupValues::fromSignal(int autostart_planner, int concurrent_execution, int ext_log,
                                            int viewMessages, int currentIndex, int Monday_1, int Tuesday_1,
                                            int Wednesday_1, int Thursday_1, int Friday_1, int Saturday_1, int Sunday_1,
                                            int month_1_1, int month_1_2, int month_1_3, int month_1_4, int month_1_5,
                                            int month_1_6, int month_1_7, int month_1_8, int month_1_9, int month_1_10,
                                            int month_1_11, int month_1_12, int repeat_min_2, const QString& dateEdit_2,
                                            const QString& timeEdit_2, int clear_log, int stream_waiting,
                                            int copy_empty_dir, int do_limited_threds, int count_limited_threads,
                                            int do_add_dir, int doHide)
{
    SaveSetupValues v;
    v.autostart_planner = autostart_planner;
    v.concurrent_execution = concurrent_execution;
    v.ext_log = ext_log;
    v.viewMessages = viewMessages;
    v.currentIndex = currentIndex;
    // The arrays put the separate arguments in index order from 0: Monday_1 becomes days[0] and
    // month_1_10 becomes months[9].
    const int days[7] = {Monday_1, Tuesday_1, Wednesday_1, Thursday_1, Friday_1, Saturday_1, Sunday_1};
    const int months[12] = {month_1_1, month_1_2, month_1_3, month_1_4,  month_1_5,  month_1_6,
                            month_1_7, month_1_8, month_1_9, month_1_10, month_1_11, month_1_12};
    std::copy(std::begin(days), std::end(days), v.days);
    std::copy(std::begin(months), std::end(months), v.months);
    v.repeat_min_2 = repeat_min_2;
    v.dateEdit_2 = dateEdit_2;
    v.timeEdit_2 = timeEdit_2;
    v.clear_log = clear_log;
    v.stream_waiting = stream_waiting;
    v.copy_empty_dir = copy_empty_dir;
    v.do_limited_threds = do_limited_threds;
    v.count_limited_threads = count_limited_threads;
    v.do_add_dir = do_add_dir;
    v.doHide = doHide;
    return v;
}

namespace SettingsFile {

namespace {

const QString mainSetup()
{
    return QStringLiteral("MainSetup");
}

// Numbers start at 1 in the file: key("day_", 3) gives "day_3".
QString key(const char* name, int number)
{
    return QLatin1String(name) + QString::number(number);
}

} // namespace

bool isUtf8Text(const QByteArray& bytes)
{
    bool nonAscii = false;
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative, and without the cast this test
        // would never be true.
        if (static_cast<unsigned char>(c) >= 0x80) {
            nonAscii = true;
            break;
        }
    }
    // Pure ASCII reads the same in UTF-8 and CP1251, so it needs no special treatment.
    if (!nonAscii)
        return false;
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // Invalid characters show a broken sequence, remaining ones a sequence cut off at the end. The
    // bytes D0 96 pass as one letter; a lone C6, a letter in CP1251, is the start of an unfinished
    // pair and fails.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

std::unique_ptr<QSettings> open(const QString& path)
{
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    QFile file(path);
    // A file that is missing or cannot be read skips this branch and gets CP1251 for reading as
    // well.
    if (file.open(QIODevice::ReadOnly) && isUtf8Text(file.readAll())) {
        // Written by a Linux editor. QSettings decodes each group when it is first read, so every group is
        // decoded now, while the codec is UTF-8; what the program writes afterwards is CP1251 as before.
        settings->setIniCodec(QTextCodec::codecForName("UTF-8"));
        settings->allKeys();
    }
    settings->setIniCodec(QTextCodec::codecForName("CP1251"));
    return settings;
}

// Numbers outside their range are corrected here and not in the file: a catch_up_delay of -5
// becomes 0, and a claim_expiry_seconds of 2 becomes 4, which leaves one second between
// heartbeats.
ProgramSettings read(QSettings& settings)
{
    ProgramSettings p;
    settings.beginGroup(mainSetup());
    // Any non-zero number counts as on, so both 1 and 2 give true; text that is not a number
    // converts to 0 and gives false.
    auto flag = [&settings](const QString& k) { return settings.value(k, 0).toInt() != 0; };
    auto number = [&settings](const QString& k) { return settings.value(k, 0).toInt(); };
    p.autostart_planner = flag(QStringLiteral("autostart_planner"));
    p.concurrent_execution = flag(QStringLiteral("concurrent_execution"));
    p.do_limited_threds = flag(QStringLiteral("do_limited_threds"));
    p.count_limited_threads = number(QStringLiteral("count_limited_threads"));
    p.ext_log = flag(QStringLiteral("ext_log"));
    p.viewMessages = flag(QStringLiteral("viewMessages"));
    p.clear_log = flag(QStringLiteral("clear_log"));
    p.stream_waiting = flag(QStringLiteral("stream_waiting"));
    p.copy_empty_dir = flag(QStringLiteral("copy_empty_dir"));
    p.do_add_dir = number(QStringLiteral("do_add_dir"));
    p.doHide = flag(QStringLiteral("doHide"));
    p.repeat = number(QStringLiteral("repeat"));
    // Cleared first, so that the list ends up with exactly seven entries, day_1 at index 0; the
    // months below follow the same pattern with twelve.
    p.days.clear();
    for (int d = 1; d <= 7; ++d)
        p.days.append(flag(key("day_", d)));
    p.months.clear();
    for (int m = 1; m <= 12; ++m)
        p.months.append(flag(key("month_", m)));
    p.repeat_min = number(QStringLiteral("repeat_min"));
    // Text that is missing or does not fit the format gives an invalid time; the dates below
    // behave alike, so users of these fields must check validity.
    p.start_time = QTime::fromString(settings.value(QStringLiteral("start_time"), QString()).toString(),
                                     QLatin1String(TimeText::TimeFormat));
    p.start_date = QDate::fromString(settings.value(QStringLiteral("start_date"), QString()).toString(),
                                     QLatin1String(TimeText::DateFormat));
    p.catch_up_missed = flag(QStringLiteral("catch_up_missed"));
    // A missing key means the default delay; a negative one none.
    p.catch_up_delay = qMax(0, settings.value(QStringLiteral("catch_up_delay"), 2).toInt());
    p.no_start_on_battery = flag(QStringLiteral("no_start_on_battery"));
    p.last_export_folder = settings.value(QStringLiteral("last_export_folder"), QString()).toString();
    // Trimmed before the test, so that a name made of blanks also falls back to the host name.
    p.machine_name = settings.value(QStringLiteral("machine_name"), QString()).toString().trimmed();
    if (p.machine_name.isEmpty())
        p.machine_name = QSysInfo::machineHostName();
    // A claim must outlive a few heartbeats, which come every quarter of it.
    p.claim_expiry_seconds = qMax(4, settings.value(QStringLiteral("claim_expiry_seconds"), 180).toInt());
    p.last_run = QDateTime::fromString(settings.value(QStringLiteral("last_run"), QString()).toString(),
                                       QLatin1String(TimeText::LastRunFormat));
    settings.endGroup();
    return p;
}

// The values go out as the ints they came in as, without range checks; read() later turns the
// switches into booleans.
void write(QSettings& settings, const SaveSetupValues& v)
{
    settings.beginGroup(mainSetup());
    settings.setValue(QStringLiteral("autostart_planner"), v.autostart_planner);
    settings.setValue(QStringLiteral("concurrent_execution"), v.concurrent_execution);
    settings.setValue(QStringLiteral("do_limited_threds"), v.do_limited_threds);
    settings.setValue(QStringLiteral("count_limited_threads"), v.count_limited_threads);
    settings.setValue(QStringLiteral("ext_log"), v.ext_log);
    settings.setValue(QStringLiteral("viewMessages"), v.viewMessages);
    settings.setValue(QStringLiteral("clear_log"), v.clear_log);
    settings.setValue(QStringLiteral("stream_waiting"), v.stream_waiting);
    settings.setValue(QStringLiteral("copy_empty_dir"), v.copy_empty_dir);
    settings.setValue(QStringLiteral("do_add_dir"), v.do_add_dir);
    settings.setValue(QStringLiteral("doHide"), v.doHide);
    // The field and the key differ in name: read() returns this value as `repeat`.
    settings.setValue(QStringLiteral("repeat"), v.currentIndex);
    for (int d = 0; d < 7; ++d)
        settings.setValue(key("day_", d + 1), v.days[d]);
    for (int m = 0; m < 12; ++m)
        settings.setValue(key("month_", m + 1), v.months[m]);
    settings.setValue(QStringLiteral("repeat_min"), v.repeat_min_2);
    // Date and time are stored as the text received. They must already be in the TimeText formats,
    // or read() returns them as invalid.
    settings.setValue(QStringLiteral("start_date"), v.dateEdit_2);
    settings.setValue(QStringLiteral("start_time"), v.timeEdit_2);
    settings.endGroup();
    settings.sync();
}

void writeLastRun(QSettings& settings, const QDateTime& when)
{
    settings.beginGroup(mainSetup());
    // Must use the same format as read(). An invalid `when` is stored as an empty text and comes
    // back invalid.
    settings.setValue(QStringLiteral("last_run"), when.toString(QLatin1String(TimeText::LastRunFormat)));
    settings.endGroup();
    settings.sync();
}

void writePowerSetup(QSettings& settings, const PowerSetupValues& values)
{
    settings.beginGroup(mainSetup());
    settings.setValue(QStringLiteral("catch_up_missed"), values.catch_up_missed);
    // The same lower limit as in read(), so a negative delay never gets into the file from here.
    settings.setValue(QStringLiteral("catch_up_delay"), qMax(0, values.catch_up_delay));
    settings.setValue(QStringLiteral("no_start_on_battery"), values.no_start_on_battery);
    settings.endGroup();
    settings.sync();
}

void writeLastExportFolder(QSettings& settings, const QString& folder)
{
    settings.beginGroup(mainSetup());
    settings.setValue(QStringLiteral("last_export_folder"), folder);
    settings.endGroup();
    settings.sync();
}

int headerWidth(QSettings& settings, int column)
{
    settings.beginGroup(QStringLiteral("Headers"));
    // 0 stands for a column with no stored width, so the caller needs a width of its own for that
    // case.
    const int width = settings.value(QString::number(column), 0).toInt();
    settings.endGroup();
    return width;
}

void writeHeaderWidths(QSettings& settings, int width1, int width2)
{
    settings.beginGroup(QStringLiteral("Headers"));
    // These keys are the column numbers that headerWidth() looks up, so column 1 finds width1 and
    // column 2 finds width2.
    settings.setValue(QStringLiteral("1"), width1);
    settings.setValue(QStringLiteral("2"), width2);
    settings.endGroup();
    settings.sync();
}

void restrictToOwner(const QString& path)
{
    // A file that does not exist yet is passed over, so call this once it has been created. The
    // mode is replaced as a whole: group and others lose all access.
    if (QFile::exists(path))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace SettingsFile

// The driver of bench/run.sh: makes the benchmark's files, runs the real copy and script jobs on them as the
// task runner starts them (no GUI), and checks what a run left. The script times the whole process, as it does
// for cp, rsync and md5sum; every mode answers 0 only when its work was done and done right.
//
//   make-tree <folder> <folders> <files per folder> <bytes> [prefix]   random files, distinct times and bits
//   make-deep <folder> <levels> <files per level> <bytes>   the same files in a chain of folders, each inside the last
//   task <destination> <source>...        a copy task over the sources (a first copy or a run with nothing to do)
//   task-md5 <destination> <source>...    the same with the comparison by MD5
//   task-version <destination> <yyyyMMddhhmmss> <source>...
//                                         a copy task with linked dated versions ("yyyy-MM-dd_hh-mm-ss"), run at
//                                         that moment: unchanged files become links to the newest earlier version
//   linked <earlier> <later> <copies>     exactly <copies> files of <later> are not second names of <earlier>'s
//   change-files <folder> <every>         new random bytes (same size) and a new time for every <every>-th file,
//                                         in name order; prints the bytes changed
//   script-copydir <source> <target>      a script task that runs engine.copyDir(source, target, "*")
//   verify <source> <destination>         same files, bytes, modification times and permission bits, nothing more
//   verify-part <source> <destination>    the same, the destination's top level may hold more (other sources)
//   snapshot <folder>                     one line per file: path, inode, change time (to show nothing was written)
//   peak-memory <destination> <source>... a copy task; prints the driver's idle and peak resident memory in KiB
#include "copyjob/CopyJobOptions.h"
#include "copyjob/ThreadCopy.h"
#include "platform/Clock.h"
#include "scheduler/ProgressRelay.h"
#include "scriptjob/ThreadScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The format of the versions that task-version makes.
const char versionFormat[] = "yyyy-MM-dd_hh-mm-ss";

// A clock that stands at one moment, so that a version's folder name is known before its run.
class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime now)
        : m_now(std::move(now))
    {
    }
    QDateTime currentDateTime() const override { return m_now; }

private:
    QDateTime m_now;
};

void configure(ThreadCopy& job, const QStringList& sources, const QString& target, bool cmpMd5, bool versions = false)
{
    CopyJobOptions options;
    options.taskname = QStringLiteral("bench");
    options.sourcefilesnames = sources;
    options.destdir = target;
    options.taskId = 1;
    options.cmp_md5 = cmpMd5;
    options.create_add_dir = versions;
    options.name_add_dir = versions ? QString::fromLatin1(versionFormat) : QString();
    options.versions.link_versions = versions;
    job.setOptions(options);
}

long statusKb(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, length) == 0) {
            kb = std::strtol(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

// A whole copy task on its own thread, with its percent carried by the relay as to the main window's table.
// Fails when the log holds anything but the start line and the two closing lines, or when the percent did not
// reach the end (some file was neither copied nor found equal).
int runTask(QCoreApplication& app, const QStringList& sources, const QString& target, bool cmpMd5, bool memory,
            const Clock* versionClock = nullptr)
{
    ThreadCopy job;
    configure(job, sources, target, cmpMd5, versionClock != nullptr);
    job.setClock(versionClock);
    ProgressRelay relay;
    relay.follow(&job);
    double shown = 0;
    QObject::connect(&relay, &ProgressRelay::progress, [&](qint64, double percent) { shown = percent; });
    QObject::connect(&job, &QThread::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    const long idle = statusKb("VmHWM:");
    job.start();
    app.exec();
    job.wait();
    QCoreApplication::processEvents();
    const long peak = statusKb("VmHWM:");
    const QStringList log = job.logLines();
    bool ok = log.size() == 3 && job.byteTotal() > 0 && job.percent() > 99.999 && shown > 99.999;
    if (!ok) {
        for (const QString& line : log)
            std::fprintf(stderr, "%s\n", qPrintable(line));
        std::fprintf(stderr, "task: %.3f %% of %lld bytes done\n", job.percent(),
                     static_cast<long long>(job.byteTotal()));
    }
    if (memory)
        std::printf("%ld %ld\n", idle, peak);
    return ok ? 0 : 1;
}

int runScriptCopyDir(QCoreApplication& app, const QString& source, const QString& target)
{
    const auto js = [](QString text) -> QString {
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    };
    ThreadScript job;
    // A non-empty answer lists what failed; thrown, it ends in the log as an error line.
    job.setJob(QStringLiteral("var r = engine.copyDir(%1, %2, \"*\");\nif (r != \"\") throw new Error(r);\n")
                   .arg(js(source), js(target)),
               1);
    QObject::connect(&job, &QThread::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    job.start();
    app.exec();
    job.wait();
    QStringList log = job.logLines();
    // The qt.core extension is not needed here and may not be found beside the driver.
    log.erase(std::remove_if(log.begin(), log.end(),
                             [](const QString& l) { return l.startsWith(QStringLiteral("Ошибка загрузки плагина")); }),
              log.end());
    if (log.size() == 2)
        return 0;
    for (const QString& line : log)
        std::fprintf(stderr, "%s\n", qPrintable(line));
    return 1;
}

// Random content that differs from file to file, times spread over past years with nanoseconds, and a few
// permission patterns, so that a copy that loses any of them is caught by verify.
class RandomFiles
{
public:
    RandomFiles(const std::string& seed, long bytes)
        : m_random(std::hash<std::string>()(seed))
        , m_buffer(static_cast<size_t>(bytes))
    {
    }

    bool write(const std::string& path, int pattern)
    {
        static const mode_t modes[] = {0644, 0640, 0600, 0755, 0444};
        for (size_t i = 0; i + 8 <= m_buffer.size(); i += 8) {
            const uint64_t word = m_random();
            std::memcpy(m_buffer.data() + i, &word, 8);
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, m_buffer.data(), m_buffer.size()) != static_cast<ssize_t>(m_buffer.size())) {
            std::perror(path.c_str());
            return false;
        }
        const timespec t
            = {static_cast<time_t>(1500000000 + m_random() % 200000000), static_cast<long>(m_random() % 1000000000)};
        const timespec times[2] = {t, t};
        return ::fchmod(fd, modes[pattern % 5]) == 0 && ::futimens(fd, times) == 0 && ::close(fd) == 0;
    }

private:
    std::mt19937_64 m_random;
    std::vector<char> m_buffer;
};

int makeTree(const std::string& top, int folders, int files, long bytes, const std::string& prefix)
{
    RandomFiles maker(top + prefix, bytes);
    ::mkdir(top.c_str(), 0755);
    for (int d = 0; d < folders; ++d) {
        const std::string folder = top + "/" + prefix + std::to_string(d);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(folder.c_str());
            return 1;
        }
        for (int f = 0; f < files; ++f) {
            if (!maker.write(folder + "/f" + std::to_string(f) + ".dat", d + f))
                return 1;
        }
    }
    return 0;
}

// A chain of `levels` folders, each inside the last and holding `files` files, for the cost of depth alone.
int makeDeep(const std::string& top, int levels, int files, long bytes)
{
    RandomFiles maker(top + "deep", bytes);
    std::string folder = top;
    for (int level = 0; level < levels; ++level) {
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            std::perror(folder.c_str());
            return 1;
        }
        for (int f = 0; f < files; ++f) {
            if (!maker.write(folder + "/f" + std::to_string(f) + ".dat", level + f))
                return 1;
        }
        folder += "/l" + std::to_string(level);
    }
    return 0;
}

bool sameContent(const std::string& a, const std::string& b)
{
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    static char one[1 << 20];
    static char two[1 << 20];
    while (same) {
        const ssize_t n = ::read(fa, one, sizeof one);
        ssize_t m = 0;
        while (n > 0 && m < n) {
            const ssize_t k = ::read(fb, two + m, static_cast<size_t>(n - m));
            if (k <= 0)
                break;
            m += k;
        }
        if (n < 0 || m != n || std::memcmp(one, two, static_cast<size_t>(n)) != 0)
            same = false;
        if (n == 0)
            break;
    }
    if (same && ::read(fb, two, 1) != 0)
        same = false;
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            names.emplace_back(d->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Both trees hold the same names; files have the same bytes, modification time to the nanosecond and bits.
int verify(const std::string& source, const std::string& dest, long* files, bool part = false)
{
    const std::vector<std::string> a = entries(source);
    const std::vector<std::string> b = entries(dest);
    if (part ? !std::includes(b.begin(), b.end(), a.begin(), a.end()) : a != b) {
        std::fprintf(stderr, "verify: %s and %s hold different names\n", source.c_str(), dest.c_str());
        return 1;
    }
    for (const std::string& name : a) {
        const std::string s = source + "/" + name;
        const std::string d = dest + "/" + name;
        struct stat ss;
        struct stat ds;
        if (::lstat(s.c_str(), &ss) != 0 || ::lstat(d.c_str(), &ds) != 0
            || (ss.st_mode & S_IFMT) != (ds.st_mode & S_IFMT)) {
            std::fprintf(stderr, "verify: %s differs in kind\n", d.c_str());
            return 1;
        }
        if (S_ISDIR(ss.st_mode)) {
            if (verify(s, d, files) != 0)
                return 1;
            continue;
        }
        ++*files;
        if (ss.st_size != ds.st_size || (ss.st_mode & 07777) != (ds.st_mode & 07777)
            || ss.st_mtim.tv_sec != ds.st_mtim.tv_sec || ss.st_mtim.tv_nsec != ds.st_mtim.tv_nsec
            || !sameContent(s, d)) {
            std::fprintf(stderr, "verify: %s differs in size, bits, time or bytes\n", d.c_str());
            return 1;
        }
    }
    return 0;
}

// Counts the regular files below `later` that are not the file of the same path below `earlier`.
bool countUnlinked(const std::string& earlier, const std::string& later, long* files, long* unlinked)
{
    for (const std::string& name : entries(later)) {
        const std::string a = earlier + "/" + name;
        const std::string b = later + "/" + name;
        struct stat sb;
        if (::lstat(b.c_str(), &sb) != 0)
            return false;
        if (S_ISDIR(sb.st_mode)) {
            if (!countUnlinked(a, b, files, unlinked))
                return false;
            continue;
        }
        if (!S_ISREG(sb.st_mode))
            continue;
        ++*files;
        struct stat sa;
        if (::lstat(a.c_str(), &sa) != 0 || sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino)
            ++*unlinked;
    }
    return true;
}

// Every regular file below `folder` in name order, for change-files.
void filesOf(const std::string& folder, std::vector<std::string>* files)
{
    for (const std::string& name : entries(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            filesOf(path, files);
        else if (S_ISREG(st.st_mode))
            files->push_back(path);
    }
}

// Rewrites every `every`-th file with new bytes of the same size and a time a day later; prints the bytes written.
int changeFiles(const std::string& folder, int every)
{
    std::vector<std::string> files;
    filesOf(folder, &files);
    std::mt19937_64 random(std::hash<std::string>()(folder) + 7);
    long long changed = 0;
    for (size_t i = 0; every > 0 && i < files.size(); i += size_t(every)) {
        struct stat st;
        if (::stat(files[i].c_str(), &st) != 0)
            return 1;
        std::vector<char> buffer(static_cast<size_t>(st.st_size));
        for (char& c : buffer)
            c = static_cast<char>(random());
        const int fd = ::open(files[i].c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0 || ::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
            std::perror(files[i].c_str());
            return 1;
        }
        const timespec t = {st.st_mtim.tv_sec + 86400, st.st_mtim.tv_nsec};
        const timespec times[2] = {t, t};
        if (::futimens(fd, times) != 0 || ::close(fd) != 0)
            return 1;
        changed += st.st_size;
    }
    std::printf("%lld\n", changed);
    return 0;
}

void snapshot(const std::string& folder)
{
    for (const std::string& name : entries(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            snapshot(path);
            continue;
        }
        std::printf("%s %llu %lld.%09ld %lld.%09ld\n", path.c_str(), static_cast<unsigned long long>(st.st_ino),
                    static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec,
                    static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Plain modes need no Qt at all; they run before the application object is made.
    if (argc >= 7 && std::strcmp(argv[1], "make-tree") == 0)
        return makeTree(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atol(argv[5]), argc > 6 ? argv[6] : "d");
    if (argc >= 6 && std::strcmp(argv[1], "make-tree") == 0)
        return makeTree(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atol(argv[5]), "d");
    if (argc == 6 && std::strcmp(argv[1], "make-deep") == 0)
        return makeDeep(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atol(argv[5]));
    if (argc == 4 && (std::strcmp(argv[1], "verify") == 0 || std::strcmp(argv[1], "verify-part") == 0)) {
        long files = 0;
        const int code = verify(argv[2], argv[3], &files, std::strcmp(argv[1], "verify-part") == 0);
        if (code == 0 && files == 0) {
            std::fprintf(stderr, "verify: no file in %s\n", argv[2]);
            return 1;
        }
        return code;
    }
    if (argc == 3 && std::strcmp(argv[1], "snapshot") == 0) {
        snapshot(argv[2]);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "linked") == 0) {
        long files = 0;
        long unlinked = 0;
        if (!countUnlinked(argv[2], argv[3], &files, &unlinked) || files == 0) {
            std::fprintf(stderr, "linked: cannot compare %s with %s\n", argv[2], argv[3]);
            return 1;
        }
        if (unlinked != std::atol(argv[4])) {
            std::fprintf(stderr, "linked: %ld of %ld files are not links, %s expected\n", unlinked, files, argv[4]);
            return 1;
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "change-files") == 0)
        return changeFiles(argv[2], std::atoi(argv[3]));

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(
            stderr,
            "usage: bench_copy make-tree|task|task-md5|task-version|script-copydir|verify|snapshot|linked|change-files|"
            "peak-memory ...\n");
        return 2;
    }
    const QString mode = args.at(1);
    if (mode == QLatin1String("task") || mode == QLatin1String("task-md5") || mode == QLatin1String("peak-memory"))
        return runTask(app, args.mid(3), args.at(2), mode == QLatin1String("task-md5"),
                       mode == QLatin1String("peak-memory"));
    if (mode == QLatin1String("task-version") && args.size() >= 5) {
        const QDateTime at = QDateTime::fromString(args.at(3), QStringLiteral("yyyyMMddhhmmss"));
        if (!at.isValid()) {
            std::fprintf(stderr, "task-version: %s is no yyyyMMddhhmmss\n", qPrintable(args.at(3)));
            return 2;
        }
        const FixedClock clock(at);
        return runTask(app, args.mid(4), args.at(2), false, false, &clock);
    }
    if (mode == QLatin1String("script-copydir"))
        return runScriptCopyDir(app, args.at(2), args.at(3));
    std::fprintf(stderr, "bench_copy: unknown mode %s\n", qPrintable(mode));
    return 2;
}

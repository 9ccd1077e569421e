// Which entries of a version a restore takes and where each goes, the versions a task offers, and the version tree
// the dialog browses: real folders in a temporary one, no database.
#include "TestSupport.h"

#include "restore/RestorePlan.h"
#include "restore/RestoreVersions.h"
#include "restore/VersionTreeModel.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// "source -> target" per entry of a plan, sorted, with the test folder written as "@".
QStringList described(const RestorePlan& plan, const QString& base)
{
    QStringList lines;
    for (int i = 0; i < plan.sources.size(); ++i) {
        // The two lists run in parallel: the source at an index goes to the target at the same
        // index.
        QString line = plan.sources.at(i) + QStringLiteral(" -> ") + plan.targets.at(i);
        lines.append(line.replace(base, QStringLiteral("@")));
    }
    // Sorting keeps the comparisons independent of the order in which a plan lists its entries.
    lines.sort();
    return lines;
}

} // namespace

// Test table cells are QVariants, so addColumn() and QFETCH need this type registered. The macro
// specialises a Qt template and therefore stands outside any namespace.
Q_DECLARE_METATYPE(QVector<RestoreSelection>)

class TestRestorePlan : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each row of a data-driven test too, so no row sees the files of another.
    void init();
    void intoFolderKeepsTheLayout_data();
    void intoFolderKeepsTheLayout();
    void mergedSourcesGoBackToTheirRoots_data();
    void mergedSourcesGoBackToTheirRoots();
    void ownSubFoldersGoBackToTheirRoots();
    void versionsNewestFirstWithTheirResults();
    void treeChecksStandForWhatTheyHold();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    // Writes the entry's own name as its content, which fixes its size: "v/top.txt" holds 9 bytes,
    // and the tree test relies on that. A failed check returns from this helper only, with the
    // test already marked as failed.
    void put(const QString& name)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path(name)).absolutePath()));
        QVERIFY(TestSupport::writeFile(path(name), name.toUtf8()));
    }
    // Makes missing parents as well and succeeds when the folder is there already.
    void folder(const QString& name) { QVERIFY(QDir().mkpath(path(name))); }

    // The next init() replaces this and so deletes the previous test's folder; that is why there
    // is no cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRestorePlan::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestRestorePlan::intoFolderKeepsTheLayout_data()
{
    QTest::addColumn<QVector<RestoreSelection>>("selections");
    QTest::addColumn<QStringList>("expected");
    // An empty relative path marked as a folder stands for the root of the version. Its target is
    // the new folder itself, so the content of v lands directly in it.
    QTest::newRow("whole version") << QVector<RestoreSelection>{{QString(), true}}
                                   << QStringList{QStringLiteral("@/v -> @/new")};
    // The path inside the version is kept in full: x/deep arrives as new/x/deep and not as
    // new/deep.
    QTest::newRow("a folder") << QVector<RestoreSelection>{{QStringLiteral("x/deep"), true}}
                              << QStringList{QStringLiteral("@/v/x/deep -> @/new/x/deep")};
    // For a file the target is the folder that receives it: x/one.txt goes to new/x, and top.txt,
    // with no folder above it, to new.
    QTest::newRow("a file and a top file")
        << QVector<RestoreSelection>{{QStringLiteral("x/one.txt"), false}, {QStringLiteral("top.txt"), false}}
        << QStringList{QStringLiteral("@/v/top.txt -> @/new"), QStringLiteral("@/v/x/one.txt -> @/new/x")};
}

void TestRestorePlan::intoFolderKeepsTheLayout()
{
    QFETCH(QVector<RestoreSelection>, selections);
    QFETCH(QStringList, expected);
    // Nothing is created on disk for this test, so the folder flags of the selections have to be
    // enough to tell files from folders. The slash at the end of "new/" must not appear in the
    // targets.
    const RestorePlan plan
        = RestorePlan::intoFolder(path(QStringLiteral("v")), selections, path(QStringLiteral("new/")));
    QCOMPARE(described(plan, m_dir->path()), expected);
    QVERIFY(plan.unmapped.isEmpty());
}

void TestRestorePlan::mergedSourcesGoBackToTheirRoots_data()
{
    QTest::addColumn<QVector<RestoreSelection>>("selections");
    QTest::addColumn<QStringList>("expected");
    // Both roots hold common.txt; the version holds the second's, written last. x is only in s1, y only in s2, and
    // the task's single file is gone from its folder.
    QTest::newRow("whole version") << QVector<RestoreSelection>{{QString(), true}}
                                   << QStringList{QStringLiteral("@/v/common.txt -> @/s2"),
                                                  QStringLiteral("@/v/f.txt -> @/top"),
                                                  QStringLiteral("@/v/gone -> @/s1/gone"),
                                                  QStringLiteral("@/v/x -> @/s1/x"), QStringLiteral("@/v/y -> @/s2/y")};
    // two.txt is missing from both roots, but its folder y exists in s2 alone, and that settles
    // the root.
    QTest::newRow("a missing file of one root") << QVector<RestoreSelection>{{QStringLiteral("y/two.txt"), false}}
                                                << QStringList{QStringLiteral("@/v/y/two.txt -> @/s2/y")};
    // Neither s1 nor s2 has a folder named gone, so nothing points to a root and the first source
    // takes it.
    QTest::newRow("a missing folder goes to the first root")
        << QVector<RestoreSelection>{{QStringLiteral("gone"), true}}
        << QStringList{QStringLiteral("@/v/gone -> @/s1/gone")};
}

void TestRestorePlan::mergedSourcesGoBackToTheirRoots()
{
    QFETCH(QVector<RestoreSelection>, selections);
    QFETCH(QStringList, expected);
    // The version as a merging backup leaves it: the content of all the sources side by side, with
    // no sign of where each entry came from.
    put(QStringLiteral("v/x/one.txt"));
    put(QStringLiteral("v/y/two.txt"));
    put(QStringLiteral("v/common.txt"));
    put(QStringLiteral("v/f.txt"));
    put(QStringLiteral("v/gone/three.txt"));
    // The folders still present in the roots are what the plan can go by: x leads to s1 and y to
    // s2.
    folder(QStringLiteral("s1/x"));
    folder(QStringLiteral("s2/y"));
    folder(QStringLiteral("top"));
    put(QStringLiteral("s1/common.txt"));
    put(QStringLiteral("s2/common.txt"));
    // One source ends with a slash, and one is a single file that no longer exists. The file maps
    // to its folder, so v/f.txt goes to top.
    const QStringList sources{path(QStringLiteral("s1")), path(QStringLiteral("s2/")),
                              path(QStringLiteral("top/f.txt"))};
    // The last argument says whether each source has a sub-folder of its own in the version; here
    // they are merged.
    const RestorePlan plan = RestorePlan::toOriginal(path(QStringLiteral("v")), selections, sources, false);
    QCOMPARE(described(plan, m_dir->path()), expected);
    QVERIFY(plan.unmapped.isEmpty());
}

void TestRestorePlan::ownSubFoldersGoBackToTheirRoots()
{
    // Here the first level of the version tells the source: s1 and s2 are named after the source
    // folders, top after the folder of the single file.
    put(QStringLiteral("v/s1/x/one.txt"));
    put(QStringLiteral("v/s2/y/two.txt"));
    put(QStringLiteral("v/top/f.txt"));
    // Neither this file nor junk.txt belongs to a source, so both must be reported and not
    // restored somewhere by guess.
    put(QStringLiteral("v/top/other.txt"));
    put(QStringLiteral("v/junk.txt"));
    folder(QStringLiteral("a/s1"));
    folder(QStringLiteral("b/s2"));
    folder(QStringLiteral("top"));
    const QStringList sources{path(QStringLiteral("a/s1")), path(QStringLiteral("b/s2")),
                              path(QStringLiteral("top/f.txt"))};
    // The whole version is asked for, yet it can't go back as one entry, because its parts belong
    // to three places.
    const RestorePlan plan = RestorePlan::toOriginal(path(QStringLiteral("v")), {{QString(), true}}, sources, true);
    // s1 and s2 go back as whole folders. top is split up, since only f.txt in it comes from a
    // source.
    QCOMPARE(described(plan, m_dir->path()),
             (QStringList{QStringLiteral("@/v/s1 -> @/a/s1"), QStringLiteral("@/v/s2 -> @/b/s2"),
                          QStringLiteral("@/v/top/f.txt -> @/top")}));
    // Sorted in a copy, as the order of the unmapped entries is not what is tested.
    QStringList unmapped = plan.unmapped;
    unmapped.sort();
    QCOMPARE(unmapped, (QStringList{QStringLiteral("junk.txt"), QStringLiteral("top/other.txt")}));
    // One entry deep inside a source's sub-folder.
    const RestorePlan one
        = RestorePlan::toOriginal(path(QStringLiteral("v")), {{QStringLiteral("s2/y/two.txt"), false}}, sources, true);
    QCOMPARE(described(one, m_dir->path()), QStringList{QStringLiteral("@/v/s2/y/two.txt -> @/b/s2/y")});
    // originals gives the full path of the file itself, while targets gives the folder it is put
    // in.
    QCOMPARE(one.originals, QStringList{path(QStringLiteral("b/s2/y/two.txt"))});
}

void TestRestorePlan::versionsNewestFirstWithTheirResults()
{
    // Created out of date order, so the order checked below has to come from the listing.
    folder(QStringLiteral("d/2024-01-02"));
    folder(QStringLiteral("d/2024-01-03"));
    folder(QStringLiteral("d/2024-01-01"));
    // A folder whose name does not fit the pattern, and next a file whose name does: neither may
    // be listed as a version.
    folder(QStringLiteral("d/мои файлы"));
    put(QStringLiteral("d/2024-01-04"));
    // There is no record for 2024-01-01, which must still be listed, with an unknown result.
    const QVector<StoredVersion> stored{
        {QStringLiteral("2024-01-02"), QDateTime(QDate(2024, 1, 2), QTime(10, 30)), true},
        {QStringLiteral("2024-01-03"), QDateTime(QDate(2024, 1, 3), QTime(11, 0)), false}};
    QVector<RestoreVersion> versions;
    QString error;
    QVERIFY2(
        RestoreVersions::list(path(QStringLiteral("d")), true, QStringLiteral("yyyy-MM-dd"), stored, &versions, &error),
        qPrintable(error));
    QStringList seen;
    for (const RestoreVersion& version : versions)
        seen << version.name + QLatin1Char('|') + RestoreVersion::resultText(version.result);
    // The first entry, with an empty name, is the destination itself; the dated folders follow
    // from 3 January down to 1 January.
    QCOMPARE(seen,
             (QStringList{QStringLiteral("|результат неизвестен"), QStringLiteral("2024-01-03|Завершено с ошибками"),
                          QStringLiteral("2024-01-02|Завершено без ошибок"),
                          QStringLiteral("2024-01-01|результат неизвестен")}));
    // Index 2 is 2024-01-02, after the destination and 2024-01-03; its time comes from the stored
    // record and not from the folder.
    QCOMPARE(versions.at(2).made, QDateTime(QDate(2024, 1, 2), QTime(10, 30)));
    QCOMPARE(versions.at(2).label(), QStringLiteral("2024-01-02 — 02.01.2024 10:30:00 (Завершено без ошибок)"));
    // Positions count the destination at index 0, so the oldest of the three dates is at 3; a name
    // not in the list gives -1.
    QCOMPARE(RestoreVersions::indexOf(versions, QStringLiteral("2024-01-01")), 3);
    QCOMPARE(RestoreVersions::indexOf(versions, QStringLiteral("мои файлы")), -1);
    // Without dated sub-folders the destination is the only version.
    QVERIFY(RestoreVersions::list(path(QStringLiteral("d")), false, QString(), stored, &versions, &error));
    // The same vector is passed again, so a size of 1 also shows that list() replaces what it
    // held. The stored records add no versions here.
    QCOMPARE(versions.size(), 1);
    QVERIFY(versions.first().isDestination());
}

void TestRestorePlan::treeChecksStandForWhatTheyHold()
{
    put(QStringLiteral("v/x/one.txt"));
    put(QStringLiteral("v/x/two.txt"));
    put(QStringLiteral("v/y/z/three.txt"));
    put(QStringLiteral("v/top.txt"));
    VersionTreeModel model;
    model.setRoot(path(QStringLiteral("v")));
    // Only the top level counts: x, y and top.txt.
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(!model.hasSelection());

    // A folder checked before it was read: what it holds comes checked when it is opened.
    const QModelIndex y = model.indexOf(QStringLiteral("y"));
    QVERIFY(y.isValid());
    QVERIFY(model.setData(y, Qt::Checked, Qt::CheckStateRole));
    // The lookup goes down through y and z, and the check set on y has to reach a file two levels
    // below it.
    QCOMPARE(model.indexOf(QStringLiteral("y/z/three.txt")).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // A checked folder is given as one selection; the checked entries below it are not listed
    // again.
    QCOMPARE(model.selections().size(), 1);
    QCOMPARE(model.selections().first().relative, QStringLiteral("y"));
    QVERIFY(model.selections().first().folder);

    // One file of a folder: the folder shows partly checked and the file alone is taken.
    QVERIFY(model.setData(y, Qt::Unchecked, Qt::CheckStateRole));
    const QModelIndex one = model.indexOf(QStringLiteral("x/one.txt"));
    QVERIFY(model.setData(one, Qt::Checked, Qt::CheckStateRole));
    // two.txt is still unchecked, so x can be neither fully checked nor unchecked.
    QCOMPARE(model.indexOf(QStringLiteral("x")).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    QCOMPARE(model.selections().size(), 1);
    QCOMPARE(model.selections().first().relative, QStringLiteral("x/one.txt"));
    QVERIFY(!model.selections().first().folder);
    // Both files: the folder is checked and stands for them.
    QVERIFY(model.setData(model.indexOf(QStringLiteral("x/two.txt")), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.indexOf(QStringLiteral("x")).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.selections().first().relative, QStringLiteral("x"));

    // With everything checked the selections shrink to a single one with an empty path, the same
    // form a plan takes for the whole version.
    model.checkAll(true);
    QCOMPARE(model.selections().size(), 1);
    QCOMPARE(model.selections().first().relative, QString());
    model.checkAll(false);
    QVERIFY(!model.hasSelection());

    // Sizes and times of the entries, the relative path in its own role.
    const QModelIndex top = model.indexOf(QStringLiteral("top.txt"));
    // The file's content is its own name, "v/top.txt", which makes 9 bytes.
    QCOMPARE(top.sibling(top.row(), VersionTreeModel::SizeColumn).data().toString(), QStringLiteral("9 Б"));
    // The time is the moment the test wrote the file, so only its presence can be checked.
    QVERIFY(!top.sibling(top.row(), VersionTreeModel::ModifiedColumn).data().toString().isEmpty());
    QCOMPARE(model.indexOf(QStringLiteral("y/z")).data(VersionTreeModel::RelativePathRole).toString(),
             QStringLiteral("y/z"));
    // A path that is not in the version gives an invalid index.
    QVERIFY(!model.indexOf(QStringLiteral("nothing")).isValid());
}

QTEST_GUILESS_MAIN(TestRestorePlan)
#include "TestRestorePlan.moc"

/*
 * Tests how ApplicationViewer finds, lists, detects and switches UI languages. Each case copies
 * compiled .qm files into the translations folder, sets the stored "language" setting, then builds
 * a viewer and calls initLanguages. It then checks which translators are live through two probe
 * strings: "Automatic" from the program's own catalogue and Qt's "Cancel". Detection depends on
 * the process environment, so detection starts this executable again as a child with a chosen
 * LANGUAGE and passes the expected results in QF_CHILD_* variables. init resets settings and the
 * default locale for every case, but a child keeps the folder its parent filled.
 */
#include "ApplicationViewer.h"
#include "ResizeSettings.h"
#include "Settings.h"
#include "ViewerTestEnv.h"

#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The translations folder of this test is "qm" beside its executable; every
// case fills it with the files it needs, named after this executable.
class TestLanguages : public QObject
{
    Q_OBJECT

    QString qmDir() const { return translationsDirectory(); }
    // The viewer finds its translations by this base name, so fixtures are copied in as
    // <base>.<code>.qm.
    QString base() const { return QFileInfo(QCoreApplication::applicationFilePath()).baseName(); }

    void clearFolder()
    {
        // The whole folder is removed, not just its files, so the "no translations folder" row
        // sees it absent.
        QDir(qmDir()).removeRecursively();
    }

    // Copies a fixture (compiled from tests/app/fixtures) in as base.<code>.qm.
    void installFixture(const QString &code, const QString &fixture = QString())
    {
        QDir().mkpath(qmDir());
        // Without an explicit fixture, the code selects lang.<code>.qm from the directory the
        // build passes in QF_FIXTURE_QM_DIR. An explicit fixture lets several codes share one
        // file.
        const QString from = QStringLiteral(QF_FIXTURE_QM_DIR "/") + (fixture.isEmpty() ? QStringLiteral("lang.") + code : fixture)
            + QStringLiteral(".qm");
        const QString to = qmDir() + QLatin1Char('/') + base() + QLatin1Char('.') + code + QStringLiteral(".qm");
        // QFile::copy will not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(to);
        QVERIFY2(QFile::copy(from, to), qPrintable(from));
    }

    // Copies a file under an exact name, for files that must not follow the <base>.<code>.qm
    // pattern, such as Qt's catalogues or another program's.
    void installFile(const QString &from, const QString &name)
    {
        QDir().mkpath(qmDir());
        const QString to = qmDir() + QLatin1Char('/') + name;
        QFile::remove(to);
        QVERIFY2(QFile::copy(from, to), qPrintable(from));
    }

    // Both probes go through whatever translators are installed, so their text shows which
    // catalogue is live; the fixtures translate "Automatic" with a marker such as "(Probe)".
    static QString automatic() { return QCoreApplication::translate("ApplicationViewer", "Automatic"); }
    static QString qtCancel() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }

private slots:
    void initTestCase() { ViewerTestEnv::isolate(); }

    void init()
    {
        // Every case starts from empty settings, so a language stored by an earlier case cannot
        // leak in.
        QSettings().clear();
        ViewerTestEnv::pointServicesAtClosedPort();
        // A child run works on the folder its parent filled.
        if (!qEnvironmentVariableIsSet("QF_CHILD_AUTOMATIC"))
            clearFolder();
        // A fixed en_US default locale makes any locale change by the viewer visible in the
        // checks.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void cleanupTestCase()
    {
        if (!qEnvironmentVariableIsSet("QF_CHILD_AUTOMATIC"))
            clearFolder();
    }

    void languageList_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");
        // "en" is always offered and comes first, even when the folder does not exist.
        QTest::addRow("no translations folder") << QStringList() << QStringList{QStringLiteral("en")};
        QTest::addRow("German and French") << QStringList{QStringLiteral("de"), QStringLiteral("fr")}
                                           << QStringList{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr")};
        // Once an English file exists, "en" sorts by name among the other codes instead of
        // leading.
        QTest::addRow("English file keeps its place by name")
            << QStringList{QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("de")}
            << QStringList{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr")};
        // Territory codes stay in their written form, pt_BR.
        QTest::addRow("territory codes as written")
            << QStringList{QStringLiteral("pt_BR"), QStringLiteral("de")}
            << QStringList{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("pt_BR")};
    }

    void languageList()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        for (const QString &code : files)
            installFixture(code, QStringLiteral("lang.de"));
        if (!files.isEmpty()) {
            // Neither another program's files nor Qt's own count.
            installFile(QStringLiteral(QF_FIXTURE_QM_DIR "/lang.fr.qm"), QStringLiteral("other.it.qm"));
            installFile(QStringLiteral(QF_FIXTURE_QM_DIR "/qt_fallback.de.qm"), QStringLiteral("qt_es.qm"));
        }
        // Storing "en" keeps this case independent of the system's languages.
        QSettings().setValue(QStringLiteral("language"), QStringLiteral("en"));
        ApplicationViewer viewer;
        viewer.initLanguages();
        QCOMPARE(viewer.languageList(), expected);
    }

    void storedChoiceInstallsTheProgramsAndQtsTranslators_data()
    {
        QTest::addColumn<bool>("qtbase");
        QTest::addColumn<bool>("qtFallback");
        QTest::addColumn<QString>("cancel");
        // For Qt's own texts, qtbase_<code>.qm wins over qt_<code>.qm. The fallback fixture
        // translates "Cancel" with a "(qt_de)" marker, so the test can tell which file loaded;
        // with neither file, Qt's texts stay English.
        QTest::addRow("qtbase_de preferred") << true << true << QStringLiteral("Abbrechen");
        QTest::addRow("else qt_de") << false << true << QStringLiteral("Abbrechen (qt_de)");
        QTest::addRow("else Qt's texts stay English") << false << false << QStringLiteral("Cancel");
    }

    void storedChoiceInstallsTheProgramsAndQtsTranslators()
    {
        QFETCH(bool, qtbase);
        QFETCH(bool, qtFallback);
        QFETCH(QString, cancel);
        installFixture(QStringLiteral("de"));
        installFixture(QStringLiteral("fr"));
        if (qtbase)
            installFile(QStringLiteral(QF_SHIPPED_QM_DIR "/qtbase_de.qm"), QStringLiteral("qtbase_de.qm"));
        if (qtFallback)
            installFile(QStringLiteral(QF_FIXTURE_QM_DIR "/qt_fallback.de.qm"), QStringLiteral("qt_de.qm"));
        QSettings().setValue(QStringLiteral("language"), QStringLiteral("de"));
        {
            // The viewer lives in its own scope, so the check after the block sees what its
            // destruction undoes.
            ApplicationViewer viewer;
            viewer.initLanguages();
            QCOMPARE(viewer.language(), QStringLiteral("de"));
            QCOMPARE(automatic(), QStringLiteral("Automatisch (Probe)"));
            // An empty code names the automatic choice, shown in the current language.
            QCOMPARE(viewer.languageDisplayName(QString()), QStringLiteral("Automatisch (Probe)"));
            QCOMPARE(qtCancel(), cancel);
            // Applying a language also sets the default QLocale, here from the en_US set in init
            // to German.
            QCOMPARE(QLocale().language(), QLocale::German);
        }
        // The translators go with the viewer.
        QCOMPARE(automatic(), QStringLiteral("Automatic"));
    }

    void switchingLanguage()
    {
        installFixture(QStringLiteral("de"));
        installFixture(QStringLiteral("fr"));
        QSettings().setValue(QStringLiteral("language"), QStringLiteral("fr"));
        ApplicationViewer viewer;
        viewer.initLanguages();
        QCOMPARE(automatic(), QStringLiteral("Automatique (essai)"));
        QSignalSpy changed(&viewer, &ApplicationViewer::languageChanged);

        viewer.setLanguage(QStringLiteral("fr")); // the current value: nothing happens
        QCOMPARE(changed.count(), 0);

        // 1572864 bytes is 1.5 * 1048576. The French locale writes a decimal comma and its own
        // unit, "Mo", which shows that formatDataSize follows the default locale.
        QCOMPARE(viewer.formatDataSize(1572864), QStringLiteral("1,5 Mo"));
        viewer.setLanguage(QStringLiteral("de"));
        QCOMPARE(changed.count(), 1);
        // A real change is written to the "language" setting and signalled once.
        QCOMPARE(QSettings().value(QStringLiteral("language")).toString(), QStringLiteral("de"));
        QCOMPARE(automatic(), QStringLiteral("Automatisch (Probe)"));
        QCOMPARE(viewer.formatDataSize(1572864), QStringLiteral("1,5 MB"));

        viewer.setLanguage(QStringLiteral("en"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(automatic(), QStringLiteral("Automatic"));
        QCOMPARE(viewer.formatDataSize(1572864), QStringLiteral("1.5 MB"));
        // Below a kilobyte, the size is given in whole bytes.
        QCOMPARE(viewer.formatDataSize(512), QStringLiteral("512 bytes"));
    }

    void aTranslationThatFailsToLoadLeavesTheLanguageWhole()
    {
        installFixture(QStringLiteral("de"));
        QDir().mkpath(qmDir());
        // The fr file exists but holds plain text, not a catalogue, so it is listed by name yet
        // cannot load.
        QVERIFY(TestSupport::writeFile(qmDir() + QLatin1Char('/') + base() + QStringLiteral(".fr.qm"),
                                       QByteArray("this is not a translation file")));
        installFile(QStringLiteral(QF_SHIPPED_QM_DIR "/qtbase_de.qm"), QStringLiteral("qtbase_de.qm"));
        QSettings().setValue(QStringLiteral("language"), QStringLiteral("de"));
        ApplicationViewer viewer;
        viewer.initLanguages();
        QCOMPARE(viewer.languageList(), (QStringList{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr")}));
        QSignalSpy changed(&viewer, &ApplicationViewer::languageChanged);

        // A failed switch changes nothing: no signal, the language and its stored value stay "de",
        // and the German program texts, Qt texts and locale all remain in force.
        viewer.setLanguage(QStringLiteral("fr"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(viewer.language(), QStringLiteral("de"));
        QCOMPARE(QSettings().value(QStringLiteral("language")).toString(), QStringLiteral("de"));
        QCOMPARE(automatic(), QStringLiteral("Automatisch (Probe)"));
        QCOMPARE(qtCancel(), QStringLiteral("Abbrechen"));
        QCOMPARE(QLocale().language(), QLocale::German);
        // The locale is still German here, hence the decimal comma in "1,5 MB".
        QCOMPARE(viewer.formatDataSize(1572864), QStringLiteral("1,5 MB"));
    }

    void displayNames_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::addRow("automatic") << QString() << QStringLiteral("Automatic");
        // Names are given in the language itself, and French comes back with its first letter
        // upper-cased.
        QTest::addRow("German") << QStringLiteral("de") << QStringLiteral("Deutsch");
        QTest::addRow("French, first letter raised") << QStringLiteral("fr") << QStringLiteral("Français");
        QTest::addRow("Brazilian Portuguese") << QStringLiteral("pt_BR") << QStringLiteral("Português");
    }

    void displayNames()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        ApplicationViewer viewer;
        // No initLanguages call or translation file is needed for these names, and with no
        // translator installed the automatic entry reads in English.
        QCOMPARE(viewer.languageDisplayName(code), expected);
    }

    // Detection reads the system's preferred languages, which a process takes
    // from its environment once; each row runs this program again with its own.
    void detection_data()
    {
        QTest::addColumn<QByteArray>("languages");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expectedAutomatic");
        QTest::addColumn<int>("expectedLocale");
        // LANGUAGE lists preferences in order and the first one with a file wins, so it_IT is
        // passed over for de_DE because there is no it file.
        QTest::addRow("it then de: de_DE loads the de file") << QByteArray("it_IT:de_DE") << QString()
                                                             << QStringLiteral("Automatisch (Probe)") << int(QLocale::German);
        // With no matching file, the program stays in English.
        QTest::addRow("only it: English") << QByteArray("it_IT") << QString() << QStringLiteral("Automatic")
                                          << int(QLocale::English);
        // English counts as available, so en_GB ahead of de_DE selects English even though a
        // German file exists.
        QTest::addRow("en_GB before de: English") << QByteArray("en_GB:de_DE") << QString()
                                                  << QStringLiteral("Automatic") << int(QLocale::English);
        QTest::addRow("fr") << QByteArray("fr_FR") << QString() << QStringLiteral("Automatique (essai)")
                            << int(QLocale::French);
        // A stored code that is not offered falls back to detection, yet the setting keeps "xx".
        QTest::addRow("stored code not in the list: detection") << QByteArray("fr_FR") << QStringLiteral("xx")
                                                                << QStringLiteral("Automatique (essai)")
                                                                << int(QLocale::French);
        QTest::addRow("stored choice beats the system") << QByteArray("fr_FR") << QStringLiteral("de")
                                                        << QStringLiteral("Automatisch (Probe)") << int(QLocale::German);
    }

    void detection()
    {
        QFETCH(QByteArray, languages);
        QFETCH(QString, stored);
        QFETCH(QString, expectedAutomatic);
        QFETCH(int, expectedLocale);
        installFixture(QStringLiteral("de"));
        installFixture(QStringLiteral("fr"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(languages));
        // With LANG set to C.UTF-8 and LC_ALL and LC_MESSAGES removed, LANGUAGE alone states the
        // preferred languages.
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        // The row's stored choice and expected results reach the child through these variables.
        // QF_CHILD_AUTOMATIC being set also makes the child's init and cleanup leave the folder
        // alone.
        env.insert(QStringLiteral("QF_CHILD_STORED"), stored);
        env.insert(QStringLiteral("QF_CHILD_AUTOMATIC"), expectedAutomatic);
        env.insert(QStringLiteral("QF_CHILD_LOCALE"), QString::number(expectedLocale));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Passing the test function's name makes the child run only detectionInChild, working on
        // the folder this process just filled.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("detectionInChild")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitCode() == 0, output.constData());
        // An exit code of 0 would also come from a skipped run, so the output must show that the
        // child's case actually passed.
        QVERIFY2(output.contains("PASS   : TestLanguages::detectionInChild()"), output.constData());
    }

    void detectionInChild()
    {
        // When run directly, without the variables, there is nothing to compare against.
        if (!qEnvironmentVariableIsSet("QF_CHILD_AUTOMATIC"))
            QSKIP("runs only as a child of detection()");
        const QString stored = qEnvironmentVariable("QF_CHILD_STORED");
        // An empty stored value is left unset, so the setting reads as empty, as on a fresh
        // install.
        if (!stored.isEmpty())
            QSettings().setValue(QStringLiteral("language"), stored);
        ApplicationViewer viewer;
        viewer.initLanguages();
        QCOMPARE(automatic(), qEnvironmentVariable("QF_CHILD_AUTOMATIC"));
        QCOMPARE(int(QLocale().language()), qEnvironmentVariableIntValue("QF_CHILD_LOCALE"));
        // A stored code outside the list stays stored.
        QCOMPARE(viewer.language(), stored);
        QCOMPARE(QSettings().value(QStringLiteral("language")).toString(), stored);

        // Only the rows with no stored choice go on to switch languages.
        if (!stored.isEmpty())
            return;
        // Choosing "automatic" stores the empty text and applies the detection.
        QSignalSpy changed(&viewer, &ApplicationViewer::languageChanged);
        viewer.setLanguage(QStringLiteral("de"));
        // Choosing "de" first makes the return to automatic a real change, after which the
        // detected translation has to be back in force.
        viewer.setLanguage(QString());
        QCOMPARE(QSettings().value(QStringLiteral("language")).toString(), QString());
        QCOMPARE(automatic(), qEnvironmentVariable("QF_CHILD_AUTOMATIC"));
        QVERIFY(changed.count() >= 1);
    }

    void shippedTranslationsTranslateCppAndQml_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("cppText");
        QTest::addColumn<QString>("qmlText");
        QTest::addColumn<QString>("qtText");
        QTest::addColumn<QString>("resizeText");
        QTest::addRow("German") << QStringLiteral("de") << QStringLiteral("Bild kann nicht gelesen werden")
                                << QStringLiteral("Automatisch") << QStringLiteral("Abbrechen")
                                << QStringLiteral("600px Breite");
        QTest::addRow("French") << QStringLiteral("fr") << QStringLiteral("Impossible de lire l'image")
                                << QStringLiteral("Automatique") << QStringLiteral("Annuler")
                                << QStringLiteral("600 px en largeur");
    }

    void shippedTranslationsTranslateCppAndQml()
    {
        QFETCH(QString, code);
        QFETCH(QString, cppText);
        QFETCH(QString, qmlText);
        QFETCH(QString, qtText);
        QFETCH(QString, resizeText);
        const QString shipped = QStringLiteral(QF_SHIPPED_QM_DIR "/");
        // The shipped program catalogue is renamed to <base>.<code>.qm so the viewer loads it as
        // its own; Qt's catalogue keeps its name.
        installFile(shipped + QStringLiteral("quillfen.") + code + QStringLiteral(".qm"),
                    base() + QLatin1Char('.') + code + QStringLiteral(".qm"));
        installFile(shipped + QStringLiteral("qtbase_") + code + QStringLiteral(".qm"),
                    QStringLiteral("qtbase_") + code + QStringLiteral(".qm"));
        // Starting in English lets every probe show a change after the switch.
        QSettings().setValue(QStringLiteral("language"), QStringLiteral("en"));

        ApplicationViewer viewer;
        viewer.initLanguages();
        QQmlEngine engine;
        viewer.registerQml(&engine);
        QQmlComponent component(&engine);
        // Because qsTranslate sits in a property binding, the engine can re-evaluate it when the
        // language changes.
        component.setData("import QtQml\nQtObject { property string text: qsTranslate(\"ApplicationViewer\", \"Automatic\");"
                          " property string name: backend.languageDisplayName(\"\") }",
                          QUrl());
        std::unique_ptr<QObject> object(component.create(engine.rootContext()));
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("text").toString(), QStringLiteral("Automatic"));
        ResizeSettings *resize = viewer.settings()->resize();
        resize->setSizeForMode(ResizeSettings::Width, 600);
        resize->setMode(ResizeSettings::Width);
        // The description is computed in English at this point, so the later check shows it is
        // recomputed rather than kept.
        QCOMPARE(resize->description(), QStringLiteral("600px by Width"));

        // This one switch must update C++ lookups, Qt's own texts, live QML bindings and cached
        // strings together.
        viewer.setLanguage(code);
        QCOMPARE(QCoreApplication::translate("CompressionEngine", "Cannot read image"), cppText);
        QCOMPARE(qtCancel(), qtText);
        // The engine re-read its texts.
        QCOMPARE(object->property("text").toString(), qmlText);
        QCOMPARE(viewer.languageDisplayName(QString()), qmlText);
        // The cached resize description follows the switch too.
        QCOMPARE(resize->description(), resizeText);
    }
};

QTEST_MAIN(TestLanguages)
#include "tst_languages.moc"

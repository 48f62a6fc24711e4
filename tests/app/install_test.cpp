// `cmake --install` into a folder of its own, and the installed program run
// from there as the converter.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Result of one child run. The code stays -1 unless the process ended normally within the wait, so
// a timeout or a crash fails any check for an expected exit code.
struct Ran {
    int code = -1;
    QByteArray output;
};

// Runs `program` to its end with stdout and stderr merged, so error text shows up in the assertion
// messages in the order it was written.
Ran RunProgram(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Ran ran;
    // Waits up to two minutes, since an install or a conversion can be slow.
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        ran.code = process.exitCode();
    // Read after the wait. On a timeout it holds whatever output had arrived so far.
    ran.output = process.readAll();
    return ran;
}

TEST(Install, PutsTheProgramAndItsFilesWhereTheyAreFoundAndItRuns)
{
    QTemporaryDir root;
    // The blank in the prefix checks that installed paths and the desktop entry survive a space,
    // which is why the Exec line below is expected to be quoted.
    const QString prefix = root.filePath(QStringLiteral("prefix with blank"));
    const Ran install = RunProgram(QStringLiteral(KADREL_CMAKE_COMMAND),
                                   {QStringLiteral("--install"), QStringLiteral(KADREL_BINARY_DIR),
                                    QStringLiteral("--prefix"), prefix});
    ASSERT_EQ(install.code, 0) << install.output.toStdString();

    const QString dir = prefix + QStringLiteral("/lib/kadrel/");
    for (const char* name :
         {"Kadrel", "libkadrel_window.so", "libkadrel_kit.so", "libkadrel_codec_module.so",
          "libkadrel_engine.so", "libkadrel_metadata_module.so", "en.lan", "de.lan", "ru.lan",
          "wait.gif"})
        EXPECT_TRUE(QFileInfo(dir + QLatin1StringView(name)).isFile()) << name;
    // Comparing canonical paths checks that bin/Kadrel resolves to the same file as
    // lib/kadrel/Kadrel, whatever kind of link joins them.
    EXPECT_EQ(QFileInfo(prefix + QStringLiteral("/bin/Kadrel")).canonicalFilePath(),
              QFileInfo(dir + QStringLiteral("Kadrel")).canonicalFilePath());
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        // An unreadable file gives empty bytes. Asserting that the source icon is non-empty keeps
        // two missing files from comparing equal.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray icon = bytesOf(QStringLiteral(KADREL_SOURCE_DIR "/res/icons/app.svg"));
    ASSERT_FALSE(icon.isEmpty());
    EXPECT_EQ(bytesOf(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/kadrel.svg")),
              icon);

    // Every library of the program resolves to the installed copy, none to the build tree.
    for (const QString& file :
         QDir(dir).entryList({QStringLiteral("Kadrel"), QStringLiteral("*.so")})) {
        // ldd lists each needed library with the path it resolves to, and marks one it cannot find
        // as "not found".
        const Ran ldd = RunProgram(QStringLiteral("ldd"), {dir + file});
        ASSERT_EQ(ldd.code, 0) << file.toStdString();
        EXPECT_FALSE(ldd.output.contains("not found")) << ldd.output.toStdString();
        for (const QByteArray& line : ldd.output.split('\n')) {
            if (line.contains("libkadrel_")) {
                // Each kadrel library must resolve inside the installed folder, so a search path
                // that still points at the build tree fails here.
                EXPECT_TRUE(line.contains(QFile::encodeName(dir))) << line.toStdString();
            }
        }
    }

    const QString entry = prefix + QStringLiteral("/share/applications/kadrel.desktop");
    QFile desktop(entry);
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QByteArray text = desktop.readAll();
    EXPECT_TRUE(text.contains("Exec=\"" + QFile::encodeName(prefix) + "/bin/Kadrel\" %f"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Icon=kadrel\n"));
    const QString validate =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The validator is optional: without it on PATH, the entry is checked only by the two text
    // matches above.
    if (!validate.isEmpty()) {
        const Ran valid = RunProgram(validate, {entry});
        EXPECT_EQ(valid.code, 0) << valid.output.toStdString();
        // Empty output is required too, since warnings can still leave the exit code at 0.
        EXPECT_EQ(valid.output, QByteArray()) << valid.output.toStdString();
    }

    // The installed converter, started through its link, as a user would.
    QTemporaryDir home;
    const QString out = home.filePath(QStringLiteral("out"));
    // The runtime folder must exist beforehand, because the window later creates its socket there.
    ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(home.filePath(QStringLiteral("run"))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Dropping LD_LIBRARY_PATH makes the program find its libraries only through what the install
    // set up. Dropping the display variables makes the conversion run with no display.
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    const Ran converted = RunProgram(
        prefix + QStringLiteral("/bin/Kadrel"),
        {QStringLiteral("-in"), QStringLiteral(KADREL_FIXTURES_DIR "/jpeg-exif/iptc.jpg"),
         QStringLiteral("-out"), out, QStringLiteral("-outformat"), QStringLiteral("png"),
         QStringLiteral("-w"), QStringLiteral("40"), QStringLiteral("-aspect")},
        env);
    EXPECT_EQ(converted.code, 0) << converted.output.toStdString();
    const QImage written(out + QStringLiteral("/iptc.png"), "PNG");
    // 40 is the width given with -w, and the output keeps the source's base name with the png
    // extension.
    EXPECT_EQ(written.width(), 40);

    // And its window (drawn offscreen): the window module beside it loads, and
    // the window serves the hand-off channel once it is up.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess window;
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::MergedChannels);
    // Started with no arguments, the program opens its window; under the offscreen platform this
    // needs no display.
    window.start(prefix + QStringLiteral("/bin/Kadrel"), {});
    ASSERT_TRUE(window.waitForStarted(5000));
    const QString socket = home.filePath(QStringLiteral("run/mypipe"));
    QElapsedTimer timer;
    timer.start();
    // Polls in 50 ms steps until the socket appears, the process ends, or 30 s pass, using
    // waitForFinished as the sleep.
    while (!QFileInfo::exists(socket) && window.state() == QProcess::Running &&
           timer.elapsed() < 30000)
        window.waitForFinished(50);
    // The socket's presence shows that the window module loaded and began listening. On failure,
    // the merged output is printed.
    EXPECT_TRUE(QFileInfo::exists(socket)) << window.readAll().toStdString();
    // The window does not end on its own, so it is killed, and the wait reaps it before the
    // temporary folders go.
    window.kill();
    window.waitForFinished(5000);
}

} // namespace

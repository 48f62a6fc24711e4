/*
 * Runs the built Kadrel converter as a child process and checks its exit status, the files it
 * leaves in the output folder and what ImageMagick reads from them. A suite-wide setup makes
 * camera-like JPEGs once. Each test gets a fresh temporary home holding an owner-only runtime
 * folder and an empty output folder. Run starts the binary with an environment that points HOME
 * and the XDG folders into that home and drops every display variable, and it expects both output
 * streams to stay empty. The tests expect status 0 on success and 1, 2 or 3 for the refusals they
 * provoke.
 */
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "platform/file_name.h"
#include "support/camera_jpeg.h"
#include "support/imagemagick.h"
#include "support/odd_names.h"
#include "support/special_files.h"

// The built executable run as a user would run it, without a display, with its
// own HOME and runtime folder so it never meets a running instance or the
// user's settings.
namespace {

// Fixture root given at build time; Source puts it before every case name that does not start with
// "made/".
const QString kFixtures = QStringLiteral(KADREL_FIXTURES_DIR);

// Result of one run. If the process did not finish in time it is killed, and the fields keep these
// defaults: finished false, crashed false, code -1.
struct Exit {
    bool finished = false;
    bool crashed = false;
    int code = -1;
};

class ConverterEndToEnd : public ::testing::Test {
protected:
    // Camera-like JPEGs made once for the suite: "made/<name>" in a case's source.
    static void SetUpTestSuite()
    {
        // Held by pointer because the folder must outlive every test of the suite;
        // TearDownTestSuite deletes it, and its pictures with it. A failed assertion here leaves
        // the rest of the setup undone.
        made = new QTemporaryDir;
        ASSERT_TRUE(MakeCameraJpeg(made->filePath(QStringLiteral("large.jpg")),
                                   {.width = 3264, .height = 2448, .picture = kBusyPicture}));
        ASSERT_TRUE(MakeCameraJpeg(made->filePath(QStringLiteral("camera.jpg")),
                                   {.width = 640, .height = 480, .picture = kBusyPicture}));
        ASSERT_TRUE(MakeCameraJpeg(made->filePath(QStringLiteral("small.jpg")),
                                   {.width = 100, .height = 72}));
    }
    static void TearDownTestSuite()
    {
        delete made;
        made = nullptr;
    }
    static QString Source(const QString& name)
    {
        // mid(5) drops the five characters of "made/", so "made/large.jpg" becomes large.jpg
        // inside the suite folder.
        return name.startsWith(QStringLiteral("made/")) ? made->filePath(name.mid(5))
                                                        : kFixtures + u'/' + name;
    }
    static inline QTemporaryDir* made = nullptr;

    void SetUp() override
    {
        // The fixture is built anew for each test, so home is a new temporary folder every time
        // and is removed with all its contents afterwards.
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("run")));
        // Qt expects the runtime folder to be owner-only and can otherwise print a warning; such a
        // warning would break Run's check that stderr stays empty.
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Each test starts with an empty output folder, which OutputFiles relies on.
        out = home.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        // With these removed the converter has no display to reach, so the tests show it works
        // headless.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    // Waits up to waitMs milliseconds, 60 s by default. The stream checks run only after a normal
    // finish, so a hang is reported once, through finished.
    Exit Run(const QStringList& args, int waitMs = 60000)
    {
        const QProcessEnvironment env = Environment();
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KADREL_BINARY_DIR "/Kadrel"), args);
        Exit exit;
        exit.finished = process.waitForFinished(waitMs);
        if (!exit.finished) {
            // Kill and reap the process so it cannot outlive this test's home folder.
            process.kill();
            process.waitForFinished();
            return exit;
        }
        // Code is taken only after a finish. When crashed is true, QProcess does not give a
        // meaningful exit code.
        exit.crashed = process.exitStatus() != QProcess::NormalExit;
        exit.code = process.exitCode();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << "the converter prints nothing";
        EXPECT_EQ(process.readAllStandardError(), QByteArray());
        return exit;
    }

    Exit Convert(const QString& source, const QStringList& more = {})
    {
        // The source and the shared output folder come first; a case's own switches follow them.
        return Run(QStringList{QStringLiteral("-in"), source, QStringLiteral("-out"), out} + more);
    }

    // Files left in the output folder, hidden ones included.
    QStringList OutputFiles() const
    {
        // Sorting by name gives a stable order, so whole lists can be compared.
        return QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir home;
    QString out;
};

// "%m %w %h" and the resolution in dots per inch, whatever unit the file keeps.
QString Described(const QString& path)
{
    // Six space-separated fields: format, width, height, x and y resolution, and unit. Any other
    // count means ImageMagick could not describe the file.
    const QStringList f = IdentifyFormat(path, QStringLiteral("%m %w %h %x %y %U")).split(u' ');
    if (f.size() != 6)
        return QStringLiteral("unreadable");
    double x = f[3].toDouble(), y = f[4].toDouble();
    // Per-centimetre values are turned into per-inch values: 39.37 × 2.54 is about 99.999, which
    // rounds to 100.
    if (f[5] == QStringLiteral("PixelsPerCentimeter"))
        x *= 2.54, y *= 2.54;
    else if (f[5] != QStringLiteral("PixelsPerInch"))
        return f.join(u' ');
    // For example "JPEG 800 600 100x100". Files with any other unit return their raw fields
    // instead, so a mismatch shows what was found.
    return QStringLiteral("%1 %2 %3 %4x%5")
        .arg(f[0], f[1], f[2])
        .arg(std::lround(x))
        .arg(std::lround(y));
}

TEST_F(ConverterEndToEnd, WritesFormatSizeAndResolution)
{
    // Each case names one source, its switches, the only file expected in the output folder and
    // its description. Among the expectations: -aspect fits 640 × 480 into 100 × 100 as 100 × 75,
    // "jpeg" is written with the .jpe extension, a height alone keeps the width of 640, and
    // -switchSides turns the 480 × 640 request into 640 × 480.
    const struct {
        const char* source;
        QStringList switches;
        const char* output;
        const char* described;
    } cases[] = {
        {"made/large.jpg",
         {"-w", "800", "-h", "600", "-aspect"},
         "large.jpg",
         "JPEG 800 600 100x100"},
        {"made/camera.jpg",
         {"-w", "320", "-h", "240", "-outformat", "png"},
         "camera.png",
         "PNG 320 240 100x100"},
        {"made/camera.jpg",
         {"-w", "100", "-h", "100", "-aspect", "-outformat", "jpeg"},
         "camera.jpe",
         "JPEG 100 75 100x100"},
        {"made/camera.jpg",
         {"-h", "120", "-outformat", "tiff"},
         "camera.tif",
         "TIFF 640 120 100x100"},
        {"made/camera.jpg",
         {"-w", "300", "-h", "300", "-smartCrop"},
         "camera.jpg",
         "JPEG 300 300 100x100"},
        {"made/camera.jpg",
         {"-w", "480", "-h", "640", "-switchSides"},
         "camera.jpg",
         "JPEG 640 480 100x100"},
        {"other/rgb24.bmp", {}, "rgb24.bmp", "BMP3 127 64 100x100"},
        {"gif/hopper.gif",
         {"-w", "64", "-aspect", "-outformat", "bmp"},
         "hopper.bmp",
         "BMP3 64 64 100x100"},
        {"png/basn6a08.png",
         {"-w", "16", "-h", "16", "-cw", "20", "-ch", "24"},
         "basn6a08.png",
         "PNG 20 24 100x100"},
        {"tiff/hopper_lzw.tif",
         {"-w", "50", "-outformat", "jpg"},
         "hopper_lzw.jpg",
         "JPEG 50 128 100x100"},
        // An empty or absurd format keeps the source's format and extension.
        {"made/camera.jpg", {"-w", "64", "-outformat", ""}, "camera.jpg", "JPEG 64 480 100x100"},
        {"made/camera.jpg",
         {"-w", "64", "-outformat", QString(3000, u'z') + "..jpg"},
         "camera.jpg",
         "JPEG 64 480 100x100"},
        {"made/camera.jpg",
         {"-w", "64", "-outformat", "png.jpg"},
         "camera.png",
         "PNG 64 480 100x100"},
    };
    // The output folder is emptied after each case, so each comparison sees only that case's file.
    // A hang stops the whole test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const Exit exit = Convert(Source(QString::fromUtf8(c.source)), c.switches);
        ASSERT_TRUE(exit.finished);
        EXPECT_FALSE(exit.crashed);
        EXPECT_EQ(exit.code, 0);
        EXPECT_EQ(OutputFiles(), QStringList{QString::fromUtf8(c.output)});
        // Checks format, size and a resolution of 100 dots per inch on the written file itself.
        EXPECT_EQ(Described(out + u'/' + QString::fromUtf8(c.output)),
                  QString::fromUtf8(c.described));
        for (const QString& f : OutputFiles())
            QFile::remove(out + u'/' + f);
    }
}

// The shrink (decoded at a reduced scale where allowed) shows the same picture
// as ImageMagick's own resize of the source.
TEST_F(ConverterEndToEnd, ShrunkPictureMatchesAnIndependentResize)
{
    // The 3264 × 2448 source is shrunk to 400 × 300 and saved as PNG, so lossy saving adds no
    // error of its own.
    const QString source = Source(QStringLiteral("made/large.jpg"));
    ASSERT_EQ(Convert(source, {"-w", "400", "-h", "300", "-outformat", "png"}).code, 0);
    const QString reference = home.filePath(QStringLiteral("reference.png"));
    // The "!" in ImageMagick's geometry forces exactly 400 × 300 whatever the aspect, matching the
    // converter's request.
    RunImageMagick(QStringLiteral("convert"),
                   {source, QStringLiteral("-resize"), QStringLiteral("400x300!"), reference});
    RgbaPixels ours, theirs;
    ASSERT_TRUE(ReadWithImageMagick(out + QStringLiteral("/large.png"), &ours));
    ASSERT_TRUE(ReadWithImageMagick(reference, &theirs));
    // Sizes must agree before both buffers are indexed with the length of ours.
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    double sum = 0;
    for (size_t i = 0; i < ours.rgba.size(); ++i)
        sum += std::abs(int(ours.rgba[i]) - int(theirs.rgba[i]));
    // Mean absolute difference per channel byte, on a 0 to 255 scale. Below 4 allows for the two
    // resizers filtering differently, but not for a shifted or wrong picture.
    EXPECT_LT(sum / double(ours.rgba.size()), 4.0);
}

TEST_F(ConverterEndToEnd, CanvasTakesTheColourOfTheSwitch)
{
    const Exit exit = Convert(Source(QStringLiteral("made/camera.jpg")),
                              {"-w", "200", "-h", "100", "-aspect", "-cw", "300", "-ch", "300",
                               "-cc", "#FF0000", "-outformat", "png"});
    ASSERT_EQ(exit.code, 0);
    RgbaPixels pixels;
    ASSERT_TRUE(ReadWithImageMagick(out + QStringLiteral("/camera.png"), &pixels));
    // The canvas size decides the output size, whatever size the fitted picture has inside it.
    ASSERT_EQ(pixels.width, 300u);
    ASSERT_EQ(pixels.height, 300u);
    // 200 x 150 in the middle: margins of 50 and 75.
    const uint8_t* margin = pixels.at(10, 10);
    EXPECT_EQ(margin[0], 255);
    EXPECT_EQ(margin[1], 0);
    EXPECT_EQ(margin[2], 0);
    // One pixel left of and above the corner the margin comment gives, so it must still be canvas
    // colour. Only red and green are checked here.
    const uint8_t* edge = pixels.at(49, 74);
    EXPECT_EQ(edge[0], 255);
    EXPECT_EQ(edge[1], 0);
}

TEST_F(ConverterEndToEnd, QuotedPathWithBlanksAndOverwrite)
{
    // The blanks reach the converter inside single arguments, since QProcess passes each list item
    // as one argument without a shell.
    const QString folder = home.filePath(QStringLiteral("in dir"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString source = folder + QStringLiteral("/my photo.jpg");
    ASSERT_TRUE(QFile::copy(Source(QStringLiteral("made/camera.jpg")), source));
    const QString target = home.filePath(QStringLiteral("out dir"));
    ASSERT_TRUE(QDir().mkpath(target));
    // A non-image file already sits under the output name. Reading back a 64 × 48 JPEG there
    // proves it was replaced: 640 × 480 fitted to width 64 keeps height 48.
    QFile old(target + QStringLiteral("/my photo.jpg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();

    const Exit exit = Run({QStringLiteral("-in"), source, QStringLiteral("-out"), target,
                           QStringLiteral("-w"), QStringLiteral("64"), QStringLiteral("-aspect")});
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(Described(target + QStringLiteral("/my photo.jpg")),
              QStringLiteral("JPEG 64 48 100x100"));
}

// Names that are not UTF-8, given as the argument bytes a shell would pass:
// the source is read and the output written under the same bytes.
TEST_F(ConverterEndToEnd, NamesThatAreNotUtf8KeepTheirBytes)
{
    // Built as byte strings so no QString conversion can change them. The target's first byte is
    // not valid UTF-8 either.
    const QByteArray folder = RawPath(home.path(), kOddFolderName);
    const QByteArray target = RawPath(home.path(), "\xfe"
                                                   "out");
    const RawTreeRemoval removeFolder(folder), removeTarget(target);
    // POSIX mkdir takes the bytes as they are, avoiding Qt's file-name encoding.
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(target.constData(), 0755), 0);
    // Each case lists the raw source name, its switches, the expected raw output name and the
    // bytes the written file must start with.
    const struct {
        QByteArray source;
        QList<QByteArray> switches;
        QByteArray output;
        QByteArray magic;
    } cases[] = {
        {kOddJpegName, {}, "\xff\xfe.jpg", "\xFF\xD8"},
        {kOddPngName, {"-outformat", "bmp"}, "a\xe9.bmp", "BM"},
    };
    // The target is not emptied between cases, so expected names pile up here. They are kept
    // sorted for the comparison with RawEntries.
    QList<QByteArray> written;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toHex().toStdString());
        const QByteArray source = folder + '/' + c.source;
        ASSERT_TRUE(WriteRawPicture(source));
        // RunRaw passes the arguments as bytes; the converter must accept them and end with status
        // 0.
        EXPECT_EQ(RunRaw(QStringLiteral(KADREL_BINARY_DIR "/Kadrel"),
                         QList<QByteArray>{"-in", source, "-out", target} + c.switches,
                         Environment(), 60000),
                  0);
        written << c.output;
        std::sort(written.begin(), written.end());
        EXPECT_EQ(RawEntries(target), written);
        EXPECT_TRUE(ReadRawBytes(target + '/' + c.output).startsWith(c.magic));
    }
}

// An empty destination is none: not the file-system root. A name of its own
// shows whether anything reached the root.
TEST_F(ConverterEndToEnd, AnEmptyDestinationWritesNothing)
{
    // Derived from the temporary folder's own name, so a file with this name in "/" can only come
    // from this run.
    const QString name = QFileInfo(home.path()).fileName() + QStringLiteral("-no-destination");
    const QString source = home.filePath(name + QStringLiteral(".jpg"));
    ASSERT_TRUE(QFile::copy(Source(QStringLiteral("made/small.jpg")), source));
    // A null string, a literal pair of quotes, a lone blank, and "-out" as the last argument with
    // no value. All four must count as no destination.
    const QStringList cases[] = {
        {QStringLiteral("-in"), source, QStringLiteral("-out"), QString()},
        {QStringLiteral("-in"), source, QStringLiteral("-out"), QStringLiteral("\"\"")},
        {QStringLiteral("-in"), source, QStringLiteral("-out"), QStringLiteral(" ")},
        {QStringLiteral("-in"), source, QStringLiteral("-outformat"), QStringLiteral("png"),
         QStringLiteral("-out")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u'|').toStdString());
        const Exit exit = Run(args);
        ASSERT_TRUE(exit.finished);
        EXPECT_FALSE(exit.crashed);
        // Status 2 for every form of empty destination.
        EXPECT_EQ(exit.code, 2);
        for (const char* extension : {".jpg", ".png"}) {
            const QString inRoot = u'/' + name + QLatin1StringView(extension);
            EXPECT_FALSE(QFileInfo::exists(inRoot));
            // Removed if it appeared, so one failing case leaves nothing in the root for later
            // cases or runs.
            QFile::remove(inRoot);
        }
        // Files only, so the run, out and config folders do not count. Nothing may be written next
        // to the source either.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{name + QStringLiteral(".jpg")});
    }
}

// A source that cannot be loaded and an output that cannot be written end with
// a non-zero status, leave nothing behind and damage nothing.
TEST_F(ConverterEndToEnd, FailuresLeaveNothingBehind)
{
    // Text with a .jpg name, so the extension alone must not make it load.
    const QString notImage = home.filePath(QStringLiteral("text.jpg"));
    QFile text(notImage);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is no image\n");
    text.close();

    const struct {
        QString source;
        QStringList switches;
    } cases[] = {
        {home.filePath(QStringLiteral("missing.jpg")), {}},
        {notImage, {}},
        {kFixtures + QStringLiteral("/png/xs1n0g01.png"), {}},
        {kFixtures + QStringLiteral("/other/shortfile.bmp"), {}},
        {Source(QStringLiteral("made/camera.jpg")), {"-outformat", "wmf"}},
        {Source(QStringLiteral("made/camera.jpg")), {"-outformat", "nef"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString() + " " + c.switches.join(u' ').toStdString());
        const Exit exit = Convert(c.source, c.switches);
        ASSERT_TRUE(exit.finished);
        EXPECT_FALSE(exit.crashed);
        EXPECT_NE(exit.code, 0);
        EXPECT_EQ(OutputFiles(), QStringList{});
    }

    // The output folder does not exist, and the run must not create it.
    const Exit noFolder =
        Run({QStringLiteral("-in"), kFixtures + QStringLiteral("/other/rgb24.bmp"),
             QStringLiteral("-out"), home.filePath(QStringLiteral("nowhere"))});
    EXPECT_FALSE(noFolder.crashed);
    EXPECT_NE(noFolder.code, 0);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("nowhere"))));
}

TEST_F(ConverterEndToEnd, FailedSaveKeepsTheExistingFile)
{
    // A file already holds the name the failed wmf save would use.
    QFile existing(out + QStringLiteral("/camera.wmf"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    const Exit exit = Convert(Source(QStringLiteral("made/camera.jpg")), {"-outformat", "wmf"});
    EXPECT_NE(exit.code, 0);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("keep me"));
    // No other file may appear beside it after the failed save.
    EXPECT_EQ(OutputFiles(), QStringList{QStringLiteral("camera.wmf")});
}

// A FIFO, socket or device is no image to read and no file to replace: the
// converter ends at once with its load or save status and leaves the node as
// it was. Reading a FIFO the ordinary way would wait for a writer for good.
TEST_F(ConverterEndToEnd, SpecialFilesAreNeitherReadNorReplaced)
{
    // Each special node is given a .jpg name, so the extension does not keep it from being tried.
    const QString src = home.filePath(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(src));
    const std::vector<SpecialFile> sources = MakeSpecialFiles(src, QStringLiteral(".jpg"));
    ASSERT_FALSE(sources.empty());
    for (const SpecialFile& f : sources) {
        // Ten seconds rather than the default, since a blocked read on a FIFO is the hang this
        // guards against. Every kind must end with status 1.
        const Exit exit = Run({QStringLiteral("-in"), f.path, QStringLiteral("-out"), out}, 10000);
        EXPECT_TRUE(exit.finished) << f.kind;
        EXPECT_EQ(exit.code, 1) << f.kind;
        EXPECT_EQ(OutputFiles(), QStringList{}) << f.kind;
    }

    const std::vector<SpecialFile> outputs = MakeSpecialFiles(out, QStringLiteral(".png"));
    ASSERT_FALSE(outputs.empty());
    // Listing taken before any save, to compare with the listing after each attempt.
    const QStringList nodes = OutputFiles();
    for (const SpecialFile& f : outputs) {
        struct stat before {};
        // lstat does not follow symbolic links, so the node itself is recorded. EncodeFileName
        // gives the bytes the file system uses.
        ASSERT_EQ(::lstat(EncodeFileName(f.path).constData(), &before), 0);
        // The source takes the node's base name, so the PNG the converter would write lands
        // exactly on that node.
        const QString source = home.filePath(QFileInfo(f.path).completeBaseName() + ".jpg");
        ASSERT_TRUE(QFile::copy(Source(QStringLiteral("made/small.jpg")), source));
        const Exit exit = Convert(source, {"-outformat", "png"});
        EXPECT_TRUE(exit.finished) << f.kind;
        // Status 2, and the node keeps its mode and inode: it was neither replaced nor changed
        // into another kind of file.
        EXPECT_EQ(exit.code, 2) << f.kind;
        struct stat after {};
        ASSERT_EQ(::lstat(EncodeFileName(f.path).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << f.kind;
        EXPECT_EQ(after.st_ino, before.st_ino) << f.kind;
        EXPECT_EQ(OutputFiles(), nodes) << f.kind;
    }
}

// Arguments the converter hands on unchecked: the kit refuses what it cannot
// do, the file is written all the same, nothing crashes or hangs.
TEST_F(ConverterEndToEnd, OddArgumentsNeverCrash)
{
    // Each case gives the expected "width height" of the output, or nullptr where any readable
    // output will do. Every case must end with status 0.
    const QString source = Source(QStringLiteral("made/small.jpg")); // 100 x 72
    const struct {
        QStringList switches;
        const char* size; // nullptr: any size
    } cases[] = {
        {{"-w", "0", "-h", "0"}, "100 72"},
        {{"-w", "-5", "-h", "-5"}, "100 72"},
        {{"-w", "-5", "-h", "-5", "-aspect", "-smartCrop"}, "100 72"},
        // A missing width becomes the image's: the covering size is the image itself.
        {{"-w", "0", "-h", "50", "-smartCrop"}, "100 50"},
        {{"-w", "10000", "-h", "10"}, "10000 10"},
        {{"-w", "10", "-h", "10000"}, "10 10000"},
        {{"-w", "50", "-interpolation", "0"}, nullptr},
        {{"-w", "50", "-interpolation", "19"}, nullptr},
        {{"-w", "50", "-interpolation", "-1"}, nullptr},
        {{"-w", "50", "-interpolation", "4294967295"}, nullptr},
        {{"-cw", "0", "-ch", "0", "-cc", "#000000"}, "100 72"},
        // The fit to a 1 x 1 canvas keeps a pixel on each side.
        {{"-cw", "1", "-ch", "1"}, "1 1"},
        {{"-cw", "-10", "-ch", "100"}, "100 72"},
        {{"-cc", "#"}, "100 72"},
        {{"-cc", "#zzzzzzzzzzzz"}, "100 72"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches.join(u' ').toStdString());
        const Exit exit = Convert(source, c.switches);
        ASSERT_TRUE(exit.finished);
        EXPECT_FALSE(exit.crashed);
        EXPECT_EQ(exit.code, 0);
        // Without -outformat the output keeps the source's name and format.
        const QString output = out + QStringLiteral("/small.jpg");
        if (c.size)
            EXPECT_EQ(IdentifyFormat(output, QStringLiteral("%w %h")), QString::fromUtf8(c.size));
        else
            EXPECT_FALSE(IdentifyFormat(output, QStringLiteral("%w %h")).isEmpty());
        // Removed so the next case starts with an empty folder, which the check below confirms.
        QFile::remove(output);
        EXPECT_EQ(OutputFiles(), QStringList{});
    }
}

// A target or canvas the kit cannot hold (2^28 pixels, 2^20 a side) is a
// failure: nothing is written, an existing file stays, the status says so.
TEST_F(ConverterEndToEnd, SizeBeyondTheLimitWritesNothing)
{
    // A 300 × 100 solid red PNG made by ImageMagick, so the smart-crop case below has a 3:1
    // source.
    const QString source = home.filePath(QStringLiteral("small.png"));
    RunImageMagick(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("300x100"),
                                               QStringLiteral("xc:red"), source});
    ASSERT_TRUE(QFile::exists(source));
    // Must survive every refused size untouched.
    QFile existing(out + QStringLiteral("/small.png"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    // 30000 × 10000 is 3 × 10⁸ pixels, more than 2^28 (268,435,456). 1048577 is one more than 2^20
    // on a side. 99999999999 does not fit a 32-bit int. Covering 1 × 30000 with a 3:1 picture
    // needs 90000 × 30000. The last two cases hit the same pixel limit through the canvas.
    const QStringList tooLarge[] = {
        {"-w", "30000", "-h", "10000"},
        {"-w", "1048577", "-h", "1"},
        {"-w", "99999999999", "-h", "99999999999"},
        {"-w", "1", "-h", "30000", "-smartCrop"}, // covers 90000 x 30000
        {"-cw", "30000", "-ch", "10000"},
        {"-w", "30000", "-h", "10000", "-notSmaller", "-cw", "30000", "-ch", "10000"},
    };
    for (const QStringList& switches : tooLarge) {
        SCOPED_TRACE(switches.join(u' ').toStdString());
        const Exit exit = Convert(source, switches);
        ASSERT_TRUE(exit.finished);
        // Status 3 for every size the kit refuses.
        EXPECT_EQ(exit.code, 3);
        ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
        EXPECT_EQ(existing.readAll(), QByteArray("keep me"));
        existing.close();
        // Only the existing file may remain; no partial or temporary file is left.
        EXPECT_EQ(OutputFiles(), QStringList{QStringLiteral("small.png")});
    }

    // Within the limits: the longest side there is.
    ASSERT_EQ(Convert(source, {"-w", "1048576", "-h", "1", "-outformat", "bmp"}).code, 0);
    CxImage written(0);
    // Read back with the kit's own BMP loader to confirm the exact dimensions.
    ASSERT_TRUE(written.Load(out + QStringLiteral("/small.bmp"), CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(written.GetWidth(), 1048576u);
    EXPECT_EQ(written.GetHeight(), 1u);
}

} // namespace

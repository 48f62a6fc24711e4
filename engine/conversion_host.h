#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>

// The main dialog's five sizing check boxes, read together once per image.
struct SizingSwitches {
    bool keepAspect = false;     // keep the aspect ratio
    bool heightPriority = false; // the height is the given side
    bool switchSides = false;    // swap the target sides to match the long sides
    bool smartCrop = false;      // cover the box, then cut its centre
    bool noEnlarge = false;      // leave an image alone that would grow
};

// Everything one file's output path and conversion read from the main dialog,
// taken as one copy so that a change in the middle cannot mix two states.
struct ConversionChoices {
    SizingSwitches switches;
    bool keepFolders = false;
    QString destination;
    QString format;       // the selected format entry's text
    QString overwriteDir; // the current language's "Overwrite original files" text
};

// Names one batch run in what it reports, so that a report still on its way
// when the run is stopped can be told from one of the run that follows.
using RunId = uint64_t;

// What a conversion needs from the main dialog. The dialog implements it; tests
// and benchmarks fake it. Every call may come from a worker or the batch thread
// and is answered afresh, so a change made in the dialog during a run reaches
// the files converted after it. The dialog's implementation hops to the GUI
// thread for each call (a blocking queued call) and back.
class ConversionHost {
public:
    virtual ~ConversionHost() = default;

    // --- read for every image ---
    virtual SizingSwitches sizingSwitches() = 0;
    virtual bool keepFolders() = 0;
    virtual QString destinationText() = 0;
    // The selected format entry's text, as "JPG (*.jpg) JPEG Bitmap".
    virtual QString formatText() = 0;
    // The current language's text of the "Overwrite original files" entry.
    virtual QString overwriteDirText() = 0;
    // All of the above as one consistent copy. The default reads them one by
    // one; a host whose values change during a run answers it under one lock.
    virtual ConversionChoices choices()
    {
        return {sizingSwitches(), keepFolders(), destinationText(), formatText(),
                overwriteDirText()};
    }

    // --- the run ---
    // Under the file list's lock: the next paths of the run, at most `max`,
    // never a removed entry, never one handed out before.
    virtual QStringList takeNextPaths(int max) = 0;
    // Under the same lock: the list's current number of paths.
    virtual int fileCount() = 0;
    // The existing-file prompt: decision code 0 overwrite, 1 overwrite all,
    // 2 rename, 3 rename all, 4 skip, 5 skip all.
    virtual int askExistingFile(const QString& outputPath) = 0;
    // Stop face on the button, progress bar shown with its range. False: the
    // dialog's values cannot be taken over, and no run starts. The reports
    // below name the run; those of a run that has ended change nothing.
    [[nodiscard]] virtual bool runStarted(RunId run, int fileCount) = 0;
    // Status line text and progress position before each group of files.
    virtual void groupStarted(RunId run, const QString& statusLine, int progressPos) = 0;
    // Progress position once a group's workers have all ended.
    virtual void groupFinished(RunId run, int progressPos) = 0;
    // The closing question: true to open the destination folder. `failedCount`
    // files of the run could not be converted. The dialog hides the progress
    // bar before it asks.
    virtual bool askOpenDestination(int failedCount) = 0;
    // Asks the shell to open the destination entry's text; the result is not looked at.
    virtual void openDestinationFolder(const QString& destination) = 0;
    // Start face, progress bar hidden, status line cleared: the run has ended
    // (at Stop, even while its last group still converts).
    virtual void runEnded(RunId run, bool stopped) = 0;
};

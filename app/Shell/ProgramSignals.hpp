#pragma once

#include <QObject>

class QSocketNotifier;

namespace brenmoor {

// SIGTERM, SIGINT and SIGHUP to the window program: the first ends every
// Python run the way a stop does (its whole process tree, signal 9 after
// the grace) and then quits with 128 + the signal's number, asking nothing
// about unsaved documents; a second one kills what is left of the runs at
// once and ends the process. The handler only writes the signal's number
// into a pipe that Qt's loop reads, and no signal is blocked, so children
// of the program (Python's or the desktop's) start with every signal as
// usual.
class ProgramSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers once; a signal that arrives before the loop
    // reads the pipe waits in it.
    static void install();
    // Reads the pipe in the current thread's Qt loop (the main one).
    explicit ProgramSignals(QObject* parent = nullptr);
    ~ProgramSignals() override;

    // The first signal taken, or 0.
    static int receivedSignal();

private:
    void readSignals();
    void quitOnceRunsEnded();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace brenmoor

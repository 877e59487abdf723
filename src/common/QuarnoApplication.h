#pragma once
#include <QApplication>

// The application object: the last resort for a failure escaping an event handler, reported
// under the event loop's location instead of ending the program (slots guard themselves).
// It also makes Esc and Enter close a dialog when the key is let go.
class QuarnoApplication : public QApplication {
public:
    QuarnoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

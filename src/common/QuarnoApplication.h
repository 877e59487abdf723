#pragma once
#include <QApplication>

// The application object: a failure escaping an event handler is reported here under
// "Quarno.EventLoop" instead of ending the program.
class QuarnoApplication : public QApplication {
public:
    QuarnoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

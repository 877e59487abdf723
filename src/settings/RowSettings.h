#pragma once
#include <QString>
#include <Qt>

#include <cstdint>
#include <functional>

// The parts of a row to save, each read when it is written; a part left empty is not written.
struct RowParts {
    std::function<QString()> source {};
    std::function<QString()> destination {};
    std::function<Qt::CheckState()> tick {};
};

// One row's entries in the settings store: its source, its destination and its tick mark, under
// the row number. Every read and write of a row goes through here, at startup, when a path field
// loses the focus, on a drop and at shutdown; each caller reports a failure its own way, so none
// is caught.
class RowSettings {
public:
    // Runs one write; how it handles a failure (a message, a line on stderr, nothing, or letting
    // it through) is the caller's.
    using Step = std::function<void(const std::function<void()>& write)>;
    // The step for a caller whose own guard reports what a write throws.
    static void unguarded(const std::function<void()>& write) { write(); }

    RowSettings(QString application, int16_t row);

    QString loadSource() const;
    QString loadDestination() const;
    // A row without a stored mark comes up ticked; a mark other than 0 or 1 fails.
    Qt::CheckState loadTick() const;
    // The mark as stored ("1" when there is none), for a reader that tells a bad one itself.
    QString loadTickText() const;

    void saveSource(const QString& text) const;
    void saveDestination(const QString& text) const;
    void saveTick(Qt::CheckState state) const;
    // Saves the given parts in the order source, destination, tick, each as a step of its own, so
    // that a part whose step swallows its failure does not keep the others from being written.
    void save(const RowParts& parts, const Step& step) const;

private:
    QString application_;
    QString key_;
};

#pragma once
#include <QString>
#include <Qt>

#include <cstdint>

// One row's entries in the settings store: its source, its destination and its tick mark, under
// the row number. Every read and write of a row goes through here, at startup, when a path field
// loses the focus and at shutdown; each caller reports a failure its own way, so none is caught.
class RowSettings {
public:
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

private:
    QString application_;
    QString key_;
};

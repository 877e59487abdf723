#pragma once
#include <QPointer>
#include <QString>

#include <cstdint>

class QLineEdit;

// One row of the workbench: restores and saves its two path fields and zips the row by
// starting the outside zipper.
class cZip {
public:
    cZip() = default;
    cZip(const cZip&) = delete;
    cZip& operator=(const cZip&) = delete;

    void InitializeCtrlRow(QLineEdit* SPth, QLineEdit* DPth, const QString& PrjName, int16_t Index);
    // The row is let go at shutdown: its source and destination are saved. A row never
    // initialised saves nothing.
    void Release();

    // An empty zipper path is replaced by the default location, and the caller sees it.
    void Zip(QString& strPkPath);

private:
    // The window's fields: the window owns them and outlives its rows, so these only refer.
    QPointer<QLineEdit> source_;
    QPointer<QLineEdit> destination_;
    QString application_;
    int16_t index_ = 0;
    bool bound_ = false;
};

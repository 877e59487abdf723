#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

class QLineEdit;

// One row of the workbench: restores and saves its two path fields and zips the row by
// starting the outside zipper.
class cZip {
public:
    cZip() = default;
    cZip(const cZip&) = delete;
    cZip& operator=(const cZip&) = delete;
    // End of life: saves the row's source and destination.
    ~cZip();

    // Lets the row end without saving: its fields were never fully restored.
    void Forget() { bound_ = false; }

    void InitializeCtrlRow(QLineEdit* SPth, QLineEdit* DPth, const QString& PrjName, int16_t Index);
    // An empty zipper path is replaced by the default location, and the caller sees it.
    void Zip(QString& strPkPath);

    // The zipper beside the program.
    static QString defaultZipperPath();

private:
    QPointer<QLineEdit> source_;
    QPointer<QLineEdit> destination_;
    QString application_;
    int16_t index_ = 0;
    bool bound_ = false;
};

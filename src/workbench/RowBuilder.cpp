/*
 * Builds the four widgets of one row and puts them at fixed coordinates worked out from the row
 * number. The widgets are children of the panel, and the returned struct merely points at them. No
 * values are loaded and no signals connected here.
 */
#include "workbench/RowBuilder.h"

#include "platform/TwipLayout.h"
#include "workbench/PathField.h"

#include <QCheckBox>
#include <QPushButton>

using twiplayout::place;

RowControls buildRow(QWidget* panel, int row)
{
    const int i = row;
    // Rows lie 324 units apart: row 1 starts at 0, row 2 at 324, row 20 at 6156.
    const double base = 324.0 * (i - 1);
    // Row 11 gives 3240 - 12 = 3228, while row 20 is back at its plain base.
    const double boxTop = i == 1 ? 3 : (i >= 11 && i <= 19 ? base - 12 : base);
    // Row 7 gives 1944 + 48 = 1992, row 8 gives 2268 + 36 = 2304.
    const double tickTop = base + (i <= 7 ? 48 : 36);
    RowControls c;

    // Qt's default tab order follows creation, so the order of these blocks sets how the focus
    // moves through a row.
    c.tick = new QCheckBox(panel);
    c.tick->setObjectName(QStringLiteral("ckbxDoZip_%1").arg(i));
    c.tick->setLayoutDirection(Qt::RightToLeft);
    place(c.tick, 180, tickTop, 210, 195);
    c.tick->setAccessibleName(QStringLiteral("Tick row %1").arg(i));
    c.tick->setAccessibleDescription(QStringLiteral("Zip Selected zips row %1 while it is ticked").arg(i));

    c.source = new PathField(panel);
    c.source->setObjectName(QStringLiteral("tbxSourcePath_%1").arg(i));
    // The object name differs by row, as in tbxSourcePath_3; this property holds the part that all
    // rows share.
    c.source->setProperty("controlName", QStringLiteral("tbxSourcePath"));
    place(c.source, 684, boxTop, 3930, 285);
    c.source->setAccessibleName(QStringLiteral("Source folder, row %1").arg(i));

    c.destination = new PathField(panel);
    c.destination->setObjectName(QStringLiteral("tbxDestPath_%1").arg(i));
    c.destination->setProperty("controlName", QStringLiteral("tbxDestPath"));
    place(c.destination, 4728, boxTop, i == 1 ? 3852 : 3855, 285);
    c.destination->setAccessibleName(QStringLiteral("Destination Zip, row %1").arg(i));

    c.zip = new QPushButton(QStringLiteral("Zip"), panel);
    c.zip->setObjectName(QStringLiteral("cmdZip_%1").arg(i));
    c.zip->setToolTip(QStringLiteral("Zip this row"));
    c.zip->setAccessibleName(QStringLiteral("Zip row %1").arg(i));
    c.zip->setAccessibleDescription(QStringLiteral("Zips the source of row %1 into its destination Zip").arg(i));
    place(c.zip, 8700, base, 405, 300);
    return c;
}

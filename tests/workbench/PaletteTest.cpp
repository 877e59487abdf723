#include "WorkbenchFixture.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPalette>

#include <cmath>
#include <map>

namespace {

double luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The surface is the commonest colour of the area; the text's core is its pixel that stands out
// most from it (anti-aliased edges only blend the two).
double textContrast(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb surface = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            surface = colour;
            most = n;
        }
    double best = 1;
    for (const auto& [colour, n] : counts)
        best = std::max(best, contrast(colour, surface));
    return best;
}

QPalette uniformPalette(const QColor& colour)
{
    QPalette p;
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r)
            if (r != QPalette::NoRole)
                p.setColor(QPalette::ColorGroup(g), QPalette::ColorRole(r), colour);
    return p;
}

QPalette darkPalette()
{
    QPalette p = uniformPalette(QColor(0x35, 0x35, 0x35));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText,
                            QPalette::HighlightedText, QPalette::ToolTipText})
        p.setColor(role, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    return p;
}

struct DesktopPalette {
    const char* name;
    QPalette palette;
};

class WorkbenchUnderPalette : public Workbench {
protected:
    void TearDown() override
    {
        Workbench::TearDown();
        QApplication::setPalette(saved_);
    }
    QPalette saved_ = QApplication::palette();
};

}  // namespace

// Whatever the desktop's palette, the captions on the fixed grey stay readable and an unticked box
// stays light; a palette whose text and surfaces are one colour is drawn without harm.
TEST_F(WorkbenchUnderPalette, CaptionsAndTickBoxesReadUnderEveryPalette)
{
    const DesktopPalette palettes[] = {{"default", QApplication::palette()},
                                       {"dark", darkPalette()},
                                       {"one colour", uniformPalette(QColor(0x80, 0x80, 0x80))}};
    for (const auto& [name, palette] : palettes) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        start();
        w->ckbxDoZip(2)->setChecked(false);
        const QImage shot = w->grab().toImage();
        auto area = [&](const QWidget* child) { return QRect(child->mapTo(w, QPoint(0, 0)), child->size()); };

        for (const char* label : {"lblSelect", "lblSceFolder", "lblDestZip", "lblPkPath"})
            EXPECT_GE(textContrast(shot, area(w->findChild<QLabel*>(label))), 4.5) << label;
        for (int row : {1, 2, 13})
            EXPECT_GE(textContrast(shot, area(w->cmdZip(row)).adjusted(3, 3, -3, -3)), 4.5) << "Zip " << row;
        for (QAction* title : w->menuBar()->actions()) {
            const QRect r = w->menuBar()->actionGeometry(title).translated(area(w->menuBar()).topLeft());
            EXPECT_GE(textContrast(shot, r), 4.5) << qPrintable(title->text());
        }

        const QRect unticked = area(w->ckbxDoZip(2));
        int dark = 0;
        for (int y = unticked.top(); y <= unticked.bottom(); ++y)
            for (int x = unticked.left(); x <= unticked.right(); ++x)
                dark += luminance(shot.pixel(x, y)) < 0.2 ? 1 : 0;
        EXPECT_LT(dark, unticked.width() * unticked.height() / 4) << "an unticked box reads as filled";
        EXPECT_NE(w->ckbxDoZip(1)->grab().toImage(), w->ckbxDoZip(2)->grab().toImage());
    }
}

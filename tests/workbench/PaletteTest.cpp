/*
 * Draws the main window under several desktop palettes and measures contrast from the grabbed
 * pixels, so what the style paints counts as well as what the program sets. A palette is installed
 * for the whole application before start(), and the fixture class puts the former one back
 * afterwards. The helpers take the commonest colour of an area as its surface and compare other
 * colours with it through contrast::ratio. The limits are 4.5 for text and 3.0 for focus rings.
 */
#include "Contrast.h"
#include "WorkbenchFixture.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPalette>

#include <cmath>
#include <map>

namespace {

using contrast::luminance;

// The text's core is the pixel that stands out most from the surface (anti-aliased edges only
// blend the two).
double textContrast(const QImage& image, const QRect& area)
{
    // Gathering the distinct colours first means that the ratio is worked out once per colour and
    // not once per pixel.
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    const QRgb surface = contrast::commonest(image, area);
    // A colour has a ratio of 1 to itself, so an area without any visible text returns 1 and fails
    // the callers' limit.
    double best = 1;
    for (const auto& [colour, n] : counts)
        best = std::max(best, contrast::ratio(colour, surface));
    return best;
}

QPalette uniformPalette(const QColor& colour)
{
    QPalette p;
    // The loops run to Qt's own counts and so take in the roles of the Qt in use. NoRole lies
    // inside that range without being a real role and is left out.
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r)
            if (r != QPalette::NoRole)
                p.setColor(QPalette::ColorGroup(g), QPalette::ColorRole(r), colour);
    return p;
}

QPalette darkPalette()
{
    // Starts from one dark grey, so a role that is not set below keeps that grey and not a light
    // default.
    QPalette p = uniformPalette(QColor(0x35, 0x35, 0x35));
    // Called without a group, setColor() covers the active, inactive and disabled groups together.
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

// The name goes into the trace of a failed check and tells which palette was in use.
struct DesktopPalette {
    const char* name;
    QPalette palette;
};

// How often each colour of after shows where after differs from before.
std::map<QRgb, int> changedColours(const QImage& before, const QImage& after)
{
    // Only the part that both pictures share is compared, so grabs of different sizes are not read
    // beyond their edges.
    std::map<QRgb, int> changed;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y)
        for (int x = 0; x < std::min(before.width(), after.width()); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                ++changed[after.pixel(x, y)];
    return changed;
}

QRgb commonestOf(const std::map<QRgb, int>& counts)
{
    // An empty map returns 0. The count starts at -1 so that the first entry is taken, and on a
    // tie the lower colour value wins, since the map is sorted by colour.
    QRgb colour = 0;
    int most = -1;
    for (const auto& [c, n] : counts)
        if (n > most) {
            colour = c;
            most = n;
        }
    return colour;
}

// The palette belongs to the application and not to the window, so without this restoring it would
// carry over into the tests that follow.
class WorkbenchUnderPalette : public Workbench {
protected:
    void TearDown() override
    {
        Workbench::TearDown();
        QApplication::setPalette(saved_);
    }
    // Read while the fixture object is built, before the test body can install another palette.
    QPalette saved_ = QApplication::palette();
};

}  // namespace

// Whatever the desktop's palette, the captions on the fixed grey stay readable and an unticked box
// stays light; a palette whose text and surfaces are one colour is drawn without harm.
TEST_F(WorkbenchUnderPalette, CaptionsAndTickBoxesReadUnderEveryPalette)
{
    // The default entry is copied here, before the loop replaces the application's palette.
    const DesktopPalette palettes[] = {{"default", QApplication::palette()},
                                       {"dark", darkPalette()},
                                       {"one colour", uniformPalette(QColor(0x80, 0x80, 0x80))}};
    for (const auto& [name, palette] : palettes) {
        SCOPED_TRACE(name);
        // Installed before start(), so that the window is built and laid out under it.
        QApplication::setPalette(palette);
        start();
        w->ckbxDoZip(2)->setChecked(false);
        const QImage shot = w->grab().toImage();
        // Maps a child's rectangle to the window's coordinates, however deeply it is nested, to
        // match the picture of the whole window.
        auto area = [&](const QWidget* child) { return QRect(child->mapTo(w, QPoint(0, 0)), child->size()); };

        for (const char* label : {"lblSelect", "lblSceFolder", "lblDestZip", "lblPkPath"})
            EXPECT_GE(textContrast(shot, area(w->findChild<QLabel*>(label))), 4.5) << label;
        // Three pixels are cut from each side so that the button's frame cannot pass for its text.
        for (int row : {1, 2, 13})
            EXPECT_GE(textContrast(shot, area(w->cmdZip(row)).adjusted(3, 3, -3, -3)), 4.5) << "Zip " << row;
        for (QAction* title : w->menuBar()->actions()) {
            // Menu titles are no widgets of their own: their place comes from the menu bar and is
            // then moved by the bar's position in the window.
            const QRect r = w->menuBar()->actionGeometry(title).translated(area(w->menuBar()).topLeft());
            EXPECT_GE(textContrast(shot, r), 4.5) << qPrintable(title->text());
        }

        const QRect unticked = area(w->ckbxDoZip(2));
        // Counts pixels with a luminance below 0.2. A dark frame is tolerated, a dark inside is
        // not: of a 16 x 16 box, fewer than 64 pixels may be dark.
        int dark = 0;
        for (int y = unticked.top(); y <= unticked.bottom(); ++y)
            for (int x = unticked.left(); x <= unticked.right(); ++x)
                dark += luminance(shot.pixel(x, y)) < 0.2 ? 1 : 0;
        EXPECT_LT(dark, unticked.width() * unticked.height() / 4) << "an unticked box reads as filled";
        // Row 1 is ticked and row 2 is not, so equal pictures would mean that the tick cannot be
        // seen, even under the palette of a single colour.
        EXPECT_NE(w->ckbxDoZip(1)->grab().toImage(), w->ckbxDoZip(2)->grab().toImage());
    }
}

// The ring the style paints around a control that the keyboard reached (the commonest colour
// among the pixels the focus changed) stands out 3:1 from the grey around it and from the
// control's own face, whatever the desktop's palette; selected text stays readable.
TEST_F(WorkbenchUnderPalette, FocusRingsAndSelectionsStandOutUnderEveryPalette)
{
    const DesktopPalette palettes[] = {{"default", QApplication::palette()}, {"dark", darkPalette()}};
    for (const auto& [name, palette] : palettes) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        start();
        ASSERT_TRUE(testsupport::activate(w));
        struct Control {
            const char* what;
            QWidget* widget;
        };
        const Control controls[] = {{"source field", w->tbxSourcePath(3)},
                                    {"zipper field", w->tbxPkPath()},
                                    {"tick box", w->ckbxDoZip(3)},
                                    {"Zip button", w->cmdZip(3)}};
        for (const auto& [what, control] : controls) {
            SCOPED_TRACE(what);
            // The extra pixels around the control supply the surrounding surface that the ring is
            // compared with.
            constexpr int margin = 3;
            const QRect around
                = QRect(control->mapTo(w, QPoint(0, 0)), control->size()).adjusted(-margin, -margin, margin, margin);
            // The focus is parked on a field that is not among the controls, so the first picture
            // shows the control without its ring.
            w->tbxDestPath(5)->setFocus(Qt::TabFocusReason);
            // Lets the focus change and repaint finish before the picture is taken.
            QApplication::processEvents();
            const QImage before = w->grab(around).toImage();
            // As a Tab press leaves it: the style draws the ring of a focus the keyboard moved.
            w->setAttribute(Qt::WA_KeyboardFocusChange);
            control->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            ASSERT_TRUE(control->hasFocus());
            const QImage after = w->grab(around).toImage();

            const auto changed = changedColours(before, after);
            ASSERT_FALSE(changed.empty()) << "the focus shows nowhere";
            const QRgb ring = commonestOf(changed);
            // In the grabbed picture the control begins at (margin, margin), not at its place in
            // the window.
            const QRect inside(margin, margin, control->width(), control->height());
            std::map<QRgb, int> outside;
            for (int y = 0; y < before.height(); ++y)
                for (int x = 0; x < before.width(); ++x)
                    if (!inside.contains(x, y))
                        ++outside[before.pixel(x, y)];
            const QRgb surface = commonestOf(outside);
            // Trimming two pixels from each side keeps the control's frame out of its face colour.
            const QRgb face = contrast::commonest(before, inside.adjusted(2, 2, -2, -2));
            EXPECT_GE(contrast::ratio(ring, surface), 3.0)
                << "ring " << qPrintable(QColor(ring).name()) << " on " << qPrintable(QColor(surface).name());
            EXPECT_GE(contrast::ratio(ring, face), 3.0)
                << "ring " << qPrintable(QColor(ring).name()) << " on " << qPrintable(QColor(face).name());
        }

        PathField* field = w->tbxSourcePath(3);
        field->setText(QStringLiteral("MMMMMMMMMMMM"));
        field->setFocus(Qt::TabFocusReason);
        // QLineEdit selects its whole text when the focus arrives by Tab, so the selection has to
        // be cleared for the plain picture.
        field->deselect();
        QApplication::processEvents();
        const QImage plain = field->grab().toImage();
        field->selectAll();
        const auto selected = changedColours(plain, field->grab().toImage());
        // The background of the selection covers more pixels than the strokes of the letters, so
        // it is the commonest changed colour. The changed colour that stands out most from it is
        // then taken as the text.
        const QRgb selection = commonestOf(selected);
        double best = 1;
        for (const auto& [colour, n] : selected)
            best = std::max(best, contrast::ratio(colour, selection));
        EXPECT_GE(best, 4.5) << "selected text on " << qPrintable(QColor(selection).name());
    }
}

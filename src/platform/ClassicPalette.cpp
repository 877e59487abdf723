#include "platform/ClassicPalette.h"

namespace platform {

QColor classicGrey() { return {192, 192, 192}; }

QPalette classicPalette()
{
    // The light palette the program was drawn with, written out so no theme can change it.
    QPalette p;
    const auto all = [&p](QPalette::ColorRole role, QColor color) { p.setColor(role, color); };
    all(QPalette::WindowText, Qt::black);
    all(QPalette::Button, classicGrey());
    all(QPalette::Light, Qt::white);
    all(QPalette::Midlight, QColor(0xca, 0xca, 0xca));
    all(QPalette::Dark, QColor(0x9f, 0x9f, 0x9f));
    all(QPalette::Mid, QColor(0xb8, 0xb8, 0xb8));
    all(QPalette::Text, Qt::black);
    all(QPalette::BrightText, Qt::white);
    all(QPalette::ButtonText, Qt::black);
    all(QPalette::Base, Qt::white);
    all(QPalette::Window, classicGrey());
    all(QPalette::Shadow, QColor(0x76, 0x76, 0x76));
    // Dark enough that a focus ring keeps 3:1 on the grey, whether the style draws it in this
    // colour (as under a dark desktop palette) or a shade darker, and white selected text 4.5:1.
    all(QPalette::Highlight, QColor(0x1c, 0x64, 0x99));
    all(QPalette::HighlightedText, Qt::white);
    all(QPalette::Link, Qt::blue);
    all(QPalette::LinkVisited, Qt::magenta);
    all(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
    all(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
    all(QPalette::ToolTipText, Qt::black);
    all(QPalette::PlaceholderText, QColor(0, 0, 0, 0x80));

    const QColor disabledText(0xbe, 0xbe, 0xbe);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::Dark})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(0xef, 0xef, 0xef));
    p.setColor(QPalette::Disabled, QPalette::Shadow, QColor(0xb1, 0xb1, 0xb1));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x91, 0x91, 0x91));
    return p;
}

}  // namespace platform

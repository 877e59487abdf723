#pragma once
#include "platform/PictureBox.h"
#include "toolbar/CActiveTB.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <vector>

// A window that sets the toolbar up the way the main window does: a light grey strip across the
// top, the image strip inside it, a 250 ms hover timer, and every event forwarded.
struct DemoHost {
    QWidget window;
    platform::PictureBox pbActiveTB {&window};
    platform::PictureBox pbSourceBitmaps {&pbActiveTB};
    QTimer tmrCoolBar;
    CActiveTB atbActiveTB;
    std::vector<int32_t> clicks;

    explicit DemoHost(int width = 400)
    {
        window.resize(width, 300);
        pbActiveTB.setObjectName(QStringLiteral("pbActiveTB"));
        pbActiveTB.setGeometry(0, 0, width, 24);
        pbActiveTB.setBackColor(QColor(192, 192, 192));
        pbSourceBitmaps.setObjectName(QStringLiteral("pbSourceBitmaps"));
        pbSourceBitmaps.move(178, 2);
        pbSourceBitmaps.setAutoSize(true);
        pbSourceBitmaps.setPicture(QImage(QStringLiteral(":/toolbar_strip.png")));
        tmrCoolBar.setInterval(250);

        auto* tb = &atbActiveTB;
        QObject::connect(&pbActiveTB, &platform::PictureBox::mouseDown,
                         [tb](int b, int s, float x, float y) { tb->MouseDownEvent(b, s, x, y); });
        QObject::connect(&pbActiveTB, &platform::PictureBox::mouseMove,
                         [tb](int b, int s, float x, float y) { tb->MouseMoveEvent(b, s, x, y); });
        QObject::connect(&pbActiveTB, &platform::PictureBox::mouseUp,
                         [tb](int b, int s, float x, float y) { tb->MouseUpEvent(b, s, x, y); });
        QObject::connect(&pbActiveTB, &platform::PictureBox::resized, [tb] { tb->ResizeEvent(); });
        QObject::connect(&tmrCoolBar, &QTimer::timeout, [tb] { tb->TimerEvent(); });
        atbActiveTB.setClickHandler([this](int32_t& Index) { clicks.push_back(Index); });
        window.show();
    }

    // The main window's bar: four buttons without captions, etched edges.
    void setUpMainBar()
    {
        atbActiveTB.Create(pbActiveTB, pbSourceBitmaps, tmrCoolBar);
        for (const char* tip : {" Select All ", " Deselect All ", " Zip Selected ", " Browse "})
            atbActiveTB.AddButton(QString(), QString::fromLatin1(tip));
        atbActiveTB.EdgeStyle(1);
        atbActiveTB.ShowText(false);
        atbActiveTB.Refresh();
    }
};

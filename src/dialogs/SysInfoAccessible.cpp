/*
 * Replaces the two text columns of the stdFSysInfo window in the accessibility tree with one
 * static text per caption line. A factory installed once hands Qt a SysInfoAccessible for such a
 * window, and that object lists the facts first and the window's remaining children after them.
 * The facts store no text: they split the label captions again at each query and pair caption and
 * value by line index. Both labels must therefore keep the same line order.
 */
#include "dialogs/SysInfoAccessible.h"

#include "dialogs/stdFSysInfo.h"
#include "platform/AutoSizeLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// The lines of a column; its closing line end opens no further line.
QStringList linesOf(const QLabel* column)
{
    QStringList lines = column->text().split(kLineEnd);
    // Text closed by a line end splits into one empty piece too many: two closed lines give three
    // pieces, and the last is dropped here. An empty caption gives a single empty piece and so no
    // lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The captions column alone sets the number of facts, so a missing value line does not drop its
// fact. A form that is gone counts as 0.
int factCount(const stdFSysInfo* form) { return form ? static_cast<int>(linesOf(form->lblTitles).size()) : 0; }

bool isColumn(const stdFSysInfo* form, const QObject* o)
{
    return form && o && (o == form->lblTitles || o == form->lblData);
}

// One caption line with its value. No QObject stands behind it, so its owner registers it by hand
// and finds it by index. The QPointer lets it outlive the form and then answer as invalid.
class FactAccessible : public QAccessibleInterface {
public:
    FactAccessible(stdFSysInfo* form, int index) : form_(form), index_(index) {}

    bool isValid() const override { return index_ < factCount(form_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return form_ ? form_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(form_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        const QString caption = linesOf(form_->lblTitles).at(index_).trimmed();
        // The isValid() check covers at() above, but the values column can be shorter than the
        // captions; value() then yields an empty string and the caption stands alone. Trimming
        // first makes "Processor: " and "586" read "Processor: 586".
        const QString value = linesOf(form_->lblData).value(index_).trimmed();
        return value.isEmpty() ? caption : caption + QLatin1Char(' ') + value;
    }
    void setText(QAccessible::Text, const QString&) override {}

    // From the caption's line to the end of the value's line.
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QLabel* titles = form_->lblTitles;
        const QLabel* data = form_->lblData;
        const int lineHeight = titles->fontMetrics().lineSpacing();
        // Line index times line spacing gives the top edge: with a spacing of 14 pixels, fact 2
        // starts 28 pixels below the top of the label.
        const QPoint topLeft = titles->mapToGlobal(QPoint(0, index_ * lineHeight));
        const int right = std::max(titles->mapToGlobal(QPoint(titles->width(), 0)).x(),
                                   data->mapToGlobal(QPoint(data->width(), 0)).x());
        return {topLeft, QSize(right - topLeft.x(), lineHeight)};
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // Validity is tested first because form_ may be null by now, and isVisible() would then go
        // through a null pointer.
        if (!isValid())
            s.invalid = true;
        else if (!form_->isVisible())
            s.invisible = true;
        else
            s.readOnly = true;
        return s;
    }

private:
    QPointer<stdFSysInfo> form_;
    int index_;
};

class SysInfoAccessible : public QAccessibleWidget {
public:
    explicit SysInfoAccessible(stdFSysInfo* form) : QAccessibleWidget(form, QAccessible::Dialog) {}
    ~SysInfoAccessible() override
    {
        // Registration put the facts into QAccessible's cache, which holds them until their id is
        // deleted; without this loop they would stay there after the window's interface is gone.
        for (QAccessible::Id id : facts_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return factCount(form()) + static_cast<int>(others().size()); }
    QAccessibleInterface* child(int index) const override
    {
        // Facts take the indexes from 0 and the other children follow: with 11 facts, index 12 is
        // entry 1 of others(). Past the end value() gives null. indexOfChild must keep the same
        // numbering.
        const int facts = factCount(form());
        if (index < 0)
            return nullptr;
        if (index < facts)
            return fact(index);
        return others().value(index - facts);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const int facts = factCount(form());
        // Compares pointers among the facts created so far; the second bound leaves out those
        // whose caption line no longer exists.
        for (size_t i = 0; i < facts_.size() && static_cast<int>(i) < facts; ++i)
            if (QAccessible::accessibleInterface(facts_[i]) == child)
                return static_cast<int>(i);
        const auto shown = others();
        for (qsizetype i = 0; i < shown.size(); ++i)
            if (shown.at(i) == child)
                return facts + static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }

private:
    // The cast holds because sysInfoFactory creates this class for a stdFSysInfo. A null widget
    // stays null through it, and factCount then gives 0.
    stdFSysInfo* form() const { return static_cast<stdFSysInfo*>(widget()); }

    // The window's other children, the two columns left out.
    QList<QAccessibleInterface*> others() const
    {
        QList<QAccessibleInterface*> out;
        // The base class is named on purpose: the overriding childCount() and child() call
        // others() themselves, so an unqualified call would recurse without end.
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i)
            if (QAccessibleInterface* c = QAccessibleWidget::child(i); c && !isColumn(form(), c->object()))
                out << c;
        return out;
    }

    QAccessibleInterface* fact(int index) const
    {
        // Fills the list up to the index so that position and fact number agree: asking an empty
        // list for 3 creates facts 0 to 3. Later calls return the same objects, which indexOfChild
        // relies on.
        while (static_cast<int>(facts_.size()) <= index)
            facts_.push_back(
                QAccessible::registerAccessibleInterface(new FactAccessible(form(), static_cast<int>(facts_.size()))));
        return QAccessible::accessibleInterface(facts_[static_cast<size_t>(index)]);
    }

    mutable std::vector<QAccessible::Id> facts_;
};

QAccessibleInterface* sysInfoFactory(const QString& className, QObject* object)
{
    // Qt offers a factory all kinds of class names; null leaves the object to the other factories.
    if (className != QLatin1String("stdFSysInfo"))
        return nullptr;
    auto* form = qobject_cast<stdFSysInfo*>(object);
    return form ? new SysInfoAccessible(form) : nullptr;
}

}  // namespace

void installSysInfoAccessibility()
{
    // The initializer of a local static runs once, so the call made by each stdFSysInfo
    // constructor installs the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(sysInfoFactory);
        return true;
    }();
    (void)installed;
}

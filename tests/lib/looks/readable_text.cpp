#include "readable_text.h"

#include "lib/widgets/elided_label.h"
#include "lib/widgets/status_pill.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

double channel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// `over` laid on the opaque `under` by its own opacity.
QColor blended(const QColor &over, const QColor &under)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

// The colour covering most of `area` of the picture: what the text stands on.
QColor commonest(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area & image.rect();
    const int step = inside.width() * inside.height() > 200000 ? 2 : 1;
    for (int y = inside.top(); y <= inside.bottom(); y += step) {
        for (int x = inside.left(); x <= inside.right(); x += step)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    }
    QRgb best = 0xFF000000u;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

QString plainText(const QString &text, Qt::TextFormat format)
{
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    }
    return text;
}

// A button's text as shown: "&&" is an ampersand, a single "&" marks a shortcut.
QString shownButtonText(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

struct Candidate {
    Candidate(const QString &shown, QPalette::ColorRole drawnWith, std::optional<QColor> paintedWith = std::nullopt)
        : text(shown), role(drawnWith), painted(paintedWith)
    {
    }
    QString text;
    QPalette::ColorRole role;
    std::optional<QColor> painted;  // a colour the widget paints with, not its palette's
};

// The text `widget` shows and the palette role it is drawn with; no text when
// it shows none or is not a kind of widget that shows text.
std::optional<Candidate> candidateOf(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (!label->pixmap().isNull())
            return std::nullopt;
        return Candidate{plainText(label->text(), label->textFormat()), label->foregroundRole()};
    }
    if (auto *pill = qobject_cast<StatusPill *>(widget))
        return Candidate{pill->text(), QPalette::WindowText, pill->textColor()};
    if (auto *elided = qobject_cast<ElidedLabel *>(widget))
        return Candidate{elided->text(), QPalette::WindowText};
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        if (!edit->text().isEmpty())
            return Candidate{edit->displayText(), QPalette::Text};
        return Candidate{edit->placeholderText(), QPalette::PlaceholderText};
    }
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        if (combo->isEditable())
            return std::nullopt;  // its line edit is looked at on its own
        // The drop-down draws its hint and its value with the text colour.
        if (combo->currentIndex() < 0)
            return Candidate{combo->placeholderText(), QPalette::Text};
        return Candidate{combo->currentText(), QPalette::Text};
    }
    if (auto *tool = qobject_cast<QToolButton *>(widget)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return std::nullopt;
        return Candidate{shownButtonText(tool->text()), QPalette::ButtonText};
    }
    if (qobject_cast<QCheckBox *>(widget) || qobject_cast<QRadioButton *>(widget))
        return Candidate{shownButtonText(static_cast<QAbstractButton *>(widget)->text()), QPalette::WindowText};
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return Candidate{shownButtonText(button->text()), QPalette::ButtonText};
    return std::nullopt;
}

QString describe(const QWidget *widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name;
}

// Scrolls every scroll area between `widget` and `root` so that `widget` is in
// view; returns whether anything moved.
bool scrollIntoView(QWidget *widget, QWidget *root)
{
    bool moved = false;
    QList<QScrollArea *> areas;
    for (QWidget *w = widget->parentWidget(); w && w != root; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w))
            areas.prepend(area);
    }
    for (QScrollArea *area : areas) {
        const int h = area->horizontalScrollBar()->value();
        const int v = area->verticalScrollBar()->value();
        area->ensureWidgetVisible(widget, 0, 0);
        moved = moved || h != area->horizontalScrollBar()->value() || v != area->verticalScrollBar()->value();
    }
    return moved;
}

// The part of `widget` inside every ancestor up to `root`, in `root`'s coordinates.
QRect shownArea(const QWidget *widget, const QWidget *root)
{
    QRect area(widget->mapTo(root, QPoint(0, 0)), widget->size());
    for (const QWidget *w = widget->parentWidget(); w && w != root; w = w->parentWidget())
        area &= QRect(w->mapTo(root, QPoint(0, 0)), w->size());
    return area & root->rect();
}

// The items of an open drop-down list against the list's background.
std::optional<UnreadableText> checkOpenList(QComboBox *combo)
{
    if (combo->count() == 0)
        return std::nullopt;
    combo->showPopup();
    QCoreApplication::processEvents();
    QAbstractItemView *view = combo->view();
    const QImage image = view->viewport()->grab().toImage();
    combo->hidePopup();
    QCoreApplication::processEvents();
    if (image.isNull())
        return std::nullopt;
    const QColor background = commonest(image, image.rect());
    // The item text is the ink that stands out most from the list.
    QColor ink = background;
    double best = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgb(image.pixel(x, y) | 0xFF000000u);
            const double ratio = contrastRatio(pixel, background);
            if (ratio > best) {
                best = ratio;
                ink = pixel;
            }
        }
    }
    if (best >= 4.5)
        return std::nullopt;
    return UnreadableText{describe(combo) + QStringLiteral(" (open list)"), combo->itemText(0), ink, background, best,
                          4.5};
}

}  // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

bool isLargeText(const QWidget *widget)
{
    const QFontInfo info(widget->font());
    const int pixels = info.pixelSize();
    return pixels >= 18 || (pixels >= 14 && info.weight() >= QFont::Bold);
}

QList<UnreadableText> unreadableTexts(QWidget *root)
{
    QList<UnreadableText> found;
    // The walk scrolls; the screen is left as it was found.
    QList<std::pair<QScrollBar *, int>> positions;
    for (QScrollArea *area : root->findChildren<QScrollArea *>()) {
        for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
            positions.append({bar, bar->value()});
    }
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    QImage picture;
    for (QWidget *widget : widgets) {
        if (!widget->isVisible() || !widget->isEnabled() || widget->window() != root->window())
            continue;
        const auto candidate = candidateOf(widget);
        if (!candidate || candidate->text.trimmed().isEmpty())
            continue;
        if (scrollIntoView(widget, root) || picture.isNull())
            picture = root->grab().toImage();
        const QRect area = shownArea(widget, root);
        // A sliver at an edge (a sheet still sliding in, a field its viewport
        // cuts off) shows no whole line of letters to judge, and what covers
        // it is the widget's frame, not what its text stands on.
        if (area.height() < std::min(widget->height(), widget->fontMetrics().height()))
            continue;
        const QColor background = commonest(picture, area);
        const QColor declared =
            candidate->painted.value_or(widget->palette().color(QPalette::Active, candidate->role));
        const QColor foreground = blended(declared, background);
        const double ratio = contrastRatio(foreground, background);
        const double needed = isLargeText(widget) ? 3.0 : 4.5;
        if (ratio < needed)
            found.append({describe(widget), candidate->text.left(60), declared, background, ratio, needed});
    }
    for (const auto &[bar, value] : positions)
        bar->setValue(value);
    for (QComboBox *combo : root->findChildren<QComboBox *>()) {
        if (combo->isVisible() && combo->isEnabled()) {
            if (const auto problem = checkOpenList(combo))
                found.append(*problem);
        }
    }
    return found;
}

void expectReadableText(QWidget *root, const QString &where)
{
    for (const UnreadableText &problem : unreadableTexts(root)) {
        ADD_FAILURE() << where.toStdString() << ": " << problem.widget.toStdString() << " \""
                      << problem.text.toStdString() << "\" is " << problem.foreground.name(QColor::HexArgb).toStdString()
                      << " on " << problem.background.name().toStdString() << ", "
                      << QString::number(problem.ratio, 'f', 2).toStdString() << ":1 (needs " << problem.needed
                      << ":1)";
    }
}

}  // namespace lorvane::test

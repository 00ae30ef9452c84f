/*
 * Maps a status word to the label and colours of a pill. The constructor starts the base with an
 * empty text and an invalid colour, then fills it through setColors with what styleFor picks;
 * styleFor is static, so a style can be had without a widget.
 */
#include "lib/widgets/status_badge.h"

#include "lib/theme/app_colors.h"

namespace lorvane {
namespace {

QString capitalised(const QString &text)
{
    if (text.isEmpty()) {
        return text;
    }
    return text.left(1).toUpper() + text.mid(1);
}

}  // namespace

StatusBadge::StatusBadge(const QString &status, QWidget *parent)
    : StatusPill(QString(), QColor(), parent), status_(status)
{
    const Style style = styleFor(status);
    setColors(style.label, style.foreground, style.background);
}

StatusBadge::Style StatusBadge::styleFor(const QString &status)
{
    // Case matters only to the label: "PUBLISHED" matches here, yet its label keeps the capitals.
    const QString key = status.toLower();
    auto tinted = [](const QColor &c, const QString &label) {
        return Style{AppColors::withOpacity(c, 0.10), c, label};
    };
    if (key == u"published" || key == u"approved_published" || key == u"confirmed") {
        return tinted(AppColors::green(), capitalised(status));
    }
    if (key == u"approved") {
        return tinted(AppColors::blue(), QStringLiteral("Approved"));
    }
    if (key == u"rejected" || key == u"declined") {
        return tinted(AppColors::red(), capitalised(status));
    }
    return tinted(AppColors::amber(), QStringLiteral("Pending"));
}

}  // namespace lorvane

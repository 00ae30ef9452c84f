// The letter a school hands to a parent or student whose account waits for its
// owner's password: the account's address and the set-password link, for a
// school whose mails do not go out.
#include "lib/utils/document_export/document_blocks.h"

#include <QUrl>

namespace lorvane {

using namespace documents;

namespace {

const PageFrame kA4Letter{QPageSize::A4, QPageLayout::Portrait, 40};

// A link is typed from paper: it stands on one line, in the largest size at
// which it fits, since a reader cannot tell where a cut link was cut. Only a
// link too long for the smallest size is cut into lines, never at a blank it
// does not hold.
Items linkItems(const Canvas &canvas, double width, const QString &link)
{
    for (const double size : {11.0, 10.0, 9.0, 8.0, 7.0}) {
        const TextStyle look = style(size, true, colors::navy);
        if (canvas.textWidth(look, link) <= width)
            return {textItem(canvas, width, look, link)};
    }
    constexpr int kPerLine = 56;
    Items lines;
    for (qsizetype at = 0; at < link.size(); at += kPerLine)
        lines.push_back(textItem(canvas, width, style(11, true, colors::navy), link.mid(at, kPerLine)));
    return lines;
}

// On one computer the account page is served by the program itself.
bool opensOnThisComputerOnly(const QString &link)
{
    const QString host = QUrl(link).host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost");
}

}  // namespace

QFuture<QByteArray> DocumentExport::accountLetterPdf(const SchoolLetterhead &letterhead, const QString &name,
                                                     const QString &email, const QString &roleName,
                                                     const QString &link, bool reset)
{
    return buildPdf(letterhead, kA4Letter, QStringLiteral("Account Letter"), [=](PdfContext &ctx) {
        Canvas &canvas = ctx.canvas;
        const double width = contentWidth(kA4Letter);
        const QString school = letterhead.name.trimmed().isEmpty() ? QStringLiteral("Your school") : letterhead.name;
        Items body;
        body.push_back(gapItem(8));
        body.push_back(textItem(canvas, width, style(11, true), QStringLiteral("To: ") + name));
        body.push_back(textItem(canvas, width, style(10), QStringLiteral("Account: ") + email));
        body.push_back(gapItem(14));
        const auto paragraph = [&](const QString &text) {
            const Items lines = paragraphItems(canvas, width, style(10.5), text);
            body.insert(body.end(), lines.begin(), lines.end());
            body.push_back(gapItem(10));
        };
        if (reset)
            paragraph(QStringLiteral("%1 has reset the password of your Lorvane account. To choose a new password, open "
                                     "this link in a web browser:")
                          .arg(school));
        else
            paragraph(QStringLiteral("%1 has opened a Lorvane %2 account for you. To choose your password, open this "
                                     "link in a web browser:")
                          .arg(school, roleName.toLower()));
        body.push_back(keepTogether(linkItems(canvas, width, link)));
        body.push_back(gapItem(14));
        if (opensOnThisComputerOnly(link))
            paragraph(QStringLiteral("This link opens only on the school's computer, where Lorvane runs: type it into a "
                                     "web browser there."));
        paragraph(QStringLiteral("Then sign in to Lorvane with %1 and the password you chose.").arg(email));
        if (reset)
            paragraph(QStringLiteral("The link works once and expires in an hour. Keep this letter private: until you "
                                     "have chosen your new password, the link opens your account to whoever holds it. "
                                     "If it has expired, ask the school's administrator for a new link."));
        else
            paragraph(QStringLiteral("The link works once and expires in 7 days. Keep this letter private: until you "
                                     "have chosen your password, the link opens your account to whoever holds it. If "
                                     "it has expired, ask the school's administrator for a new letter."));
        paintFlowingDocument(ctx, kA4Letter, letterhead, QStringLiteral("YOUR LORVANE ACCOUNT"), body);
    });
}

}  // namespace lorvane

// The letter a school hands to a parent or student whose account waits for its
// owner's password: the account's address and the set-password link, for a
// school whose mails do not go out.
#include "lib/utils/document_export/document_blocks.h"

namespace lorvane {

using namespace documents;

namespace {

const PageFrame kA4Letter{QPageSize::A4, QPageLayout::Portrait, 40};

// A link is typed from paper: it is cut into lines short enough to read
// without losing one's place, never at a blank it does not hold.
QStringList linkLines(const QString &link)
{
    constexpr int kPerLine = 56;
    QStringList lines;
    for (qsizetype at = 0; at < link.size(); at += kPerLine)
        lines.append(link.mid(at, kPerLine));
    return lines;
}

}  // namespace

QFuture<QByteArray> DocumentExport::accountLetterPdf(const SchoolLetterhead &letterhead, const QString &name,
                                                     const QString &email, const QString &roleName,
                                                     const QString &link)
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
        paragraph(QStringLiteral("%1 has opened a Lorvane %2 account for you. To choose your password, open this link in "
                                 "a web browser:")
                      .arg(school, roleName.toLower()));
        Items linkBlock;
        for (const QString &line : linkLines(link))
            linkBlock.push_back(textItem(canvas, width, style(11, true, colors::navy), line));
        body.push_back(keepTogether(linkBlock));
        body.push_back(gapItem(14));
        paragraph(QStringLiteral("Then sign in to Lorvane with %1 and the password you chose.").arg(email));
        paragraph(QStringLiteral("The link works once and expires in 7 days. Keep this letter private: until you have "
                                 "chosen your password, the link opens your account to whoever holds it. If it has "
                                 "expired, ask the school's administrator for a new letter."));
        paintFlowingDocument(ctx, kA4Letter, letterhead, QStringLiteral("YOUR LORVANE ACCOUNT"), body);
    });
}

}  // namespace lorvane

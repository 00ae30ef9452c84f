// The pupil's terminal report card.

#include "lib/utils/document_export/document_blocks.h"
#include "lib/utils/document_export/document_export.h"

#include "lib/utils/formats.h"
#include "lib/utils/grading.h"
#include "lib/utils/names.h"

#include <cmath>

namespace lorvane {

using namespace documents;

namespace {

// Builds the PDF report cards, one pupil's or a whole class's in one document. Both entry points
// pack their arguments into a setting and a pupil and hand buildPdf a callback that runs
// paintCard. That function turns stored values into cell texts, lays them out as items of measured
// height, tries a tighter spacing when the roomy one spills over, and passes the chosen list to
// paintFlowingPages. Measuring comes before drawing, so the paint callbacks set here hold copies
// of what they draw. The dash marks a missing value, except that a missing total counts as zero.
const QString kCardDash = QStringLiteral("—");

QString termLabel(const QString &term)
{
    if (term == u"1")
        return QStringLiteral("First Term");
    if (term == u"2")
        return QStringLiteral("Second Term");
    if (term == u"3")
        return QStringLiteral("Third Term");
    // Any other value is shown as it stands, so "4" becomes "Term 4" and an empty term leaves just
    // the word.
    return QStringLiteral("Term ") + term;
}

// Gives the wording used both in the details box and in the heading of the scale table, so the two
// agree. The switch has no default, which lets a compiler warn when a new cluster is added without
// a label; until then such a cluster would get the Upper Primary text.
QString clusterLabel(GradeCluster cluster)
{
    switch (cluster) {
    case GradeCluster::preschool:
        return QStringLiteral("Pre-School / KG — Descriptive");
    case GradeCluster::lowerPrimary:
        return QStringLiteral("Lower Primary (P1–P3) — NaCCA Levels");
    case GradeCluster::jhs:
        return QStringLiteral("JHS — Numeric Scale (BECE-aligned)");
    case GradeCluster::upperPrimary:
        break;
    }
    return QStringLiteral("Upper Primary (P4–P6) — Letter Bands");
}

// A present, non-null value under the key.
const cloud::Value *present(const cloud::ValueMap &map, const QString &key)
{
    // The result points into the map itself, so it must not outlive the map or a change to it. A
    // key stored with null counts the same as a missing key.
    const auto it = map.constFind(key);
    return it != map.constEnd() && !it->isNull() ? &*it : nullptr;
}

// A text or number value as written; other types give an empty text.
QString valueText(const cloud::Value *value)
{
    // Accepting null lets callers pass the result of present() straight in and test one thing, the
    // empty text.
    if (!value)
        return QString();
    if (value->isString())
        return value->toString();
    if (value->isNumber())
        return formats::numberText(*value);
    return QString();
}

// A score written as text or stored as a number, read as a number: a whole
// number stays whole, anything else is a double. Not a number: nothing.
std::optional<cloud::Value> parseNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    // Whole numbers are tried first so that "72" keeps its integer type. "72.5" and "72.0" fail
    // here and are read as doubles below, as is a whole number too large for 64 bits.
    const qint64 whole = trimmed.toLongLong(&ok);
    if (ok)
        return cloud::Value(whole);
    const double real = trimmed.toDouble(&ok);
    // Qt reads words such as "inf" and "nan" as doubles and reports success, so the finite test is
    // what keeps them off the card.
    if (ok && std::isfinite(real))
        return cloud::Value(real);
    return std::nullopt;
}

// One row of the subject table with its cells already formatted. All eight are filled whichever
// table is printed; the short one leaves out the four raw and weighted cells.
struct SubjectLine {
    QString subject;
    QString sbaRaw;
    QString examRaw;
    QString sbaWeighted;
    QString examWeighted;
    QString total;
    QString grade;
    QString descriptor;
};

// Reads one grade row field by field, so a bad value spoils its own cell and not the row. The
// cluster matters for the descriptor alone.
SubjectLine subjectLine(const cloud::ValueMap &row, GradeCluster cluster, std::optional<int> sbaWeight,
                        std::optional<int> examWeight)
{
    SubjectLine line;
    const QString subject = valueText(present(row, QStringLiteral("subject")));
    // The test is on presence, not on the text: a subject stored as an empty text stays empty,
    // while a missing or null one gets the dash.
    line.subject = present(row, QStringLiteral("subject")) ? subject : kCardDash;

    // Fills the raw and the weighted cell from one key. The raw cell needs a readable number; the
    // weighted cell needs the weight as well, so without a weight the raw score still shows beside
    // a dash.
    auto raw = [&](const QString &key, std::optional<int> weight, QString &rawText, QString &weightedText) {
        const std::optional<cloud::Value> number = parseNumber(valueText(present(row, key)));
        rawText = number ? formats::numberText(*number) : kCardDash;
        weightedText = number && weight ? formats::fixed(weightedScore(*weight, number->toDouble()), 1) : kCardDash;
    };
    raw(QStringLiteral("rawSba"), sbaWeight, line.sbaRaw, line.sbaWeighted);
    raw(QStringLiteral("rawExam"), examWeight, line.examRaw, line.examWeighted);

    const std::optional<cloud::Value> score = parseNumber(valueText(present(row, QStringLiteral("score"))));
    // A missing or unreadable score is printed as zero here, unlike the raw scores, which fall
    // back to the dash.
    line.total = formats::fixed(score ? score->toDouble() : 0.0, 1);

    const QString grade = valueText(present(row, QStringLiteral("grade")));
    line.grade = grade.isEmpty() ? kCardDash : grade;
    // A subject with no grade yet has no descriptor; it has not been failed.
    line.descriptor = grade.isEmpty() ? kCardDash : gradeDescriptor(grade, cluster);
    return line;
}

// Reads a day count, giving 0 for a missing summary, a missing key, a text or a non-finite number.
// Unlike the scores, a count stored as text is not parsed.
qint64 wholeCount(const std::optional<cloud::ValueMap> &summary, const QString &key)
{
    if (!summary)
        return 0;
    const cloud::Value *value = present(*summary, key);
    if (!value)
        return 0;
    if (value->isInteger())
        return value->toInteger();
    // The cast cuts the fraction off towards zero, so 58.9 counts as 58 days.
    if (value->isDouble() && std::isfinite(value->toDouble()))
        return qint64(value->toDouble());
    return 0;
}

// One line of the details box: two label/value pairs.
Item bioRow(const Canvas &canvas, double width, double pad, const QString &label1, const QString &value1,
            const QString &label2, const QString &value2)
{
    constexpr double kLabelWidth = 90;
    const TextStyle labelStyle = style(9, false, colors::label);
    const TextStyle valueStyle = style(9, true);
    // Both labels have a fixed width and the values share the rest. With a width of 520, each
    // value column gets (520 - 180) / 2 = 170, and the columns start at 0, 90, 260 and 350.
    const double valueWidth = (width - 2 * kLabelWidth) / 2;
    // The tallest of the four texts sets the height, so one wrapped value makes the whole line
    // taller and both pairs stay aligned at the top.
    const double height = std::max({canvas.textHeight(labelStyle, label1, kLabelWidth),
                                    canvas.textHeight(valueStyle, value1, valueWidth),
                                    canvas.textHeight(labelStyle, label2, kLabelWidth),
                                    canvas.textHeight(valueStyle, value2, valueWidth)});
    Item item;
    item.height = pad + height + pad;
    // Captured by value, because painting happens after this function has returned. The width
    // passed at paint time is ignored: the columns keep the geometry the height was measured with.
    item.paint = [=](Canvas &c, double x, double y, double) {
        double cx = x;
        c.text(QRectF(cx, y + pad, kLabelWidth, height), Qt::AlignLeft | Qt::AlignTop, labelStyle, label1);
        cx += kLabelWidth;
        c.text(QRectF(cx, y + pad, valueWidth - 6, height), Qt::AlignLeft | Qt::AlignTop, valueStyle, value1);
        cx += valueWidth;
        c.text(QRectF(cx, y + pad, kLabelWidth, height), Qt::AlignLeft | Qt::AlignTop, labelStyle, label2);
        cx += kLabelWidth;
        c.text(QRectF(cx, y + pad, valueWidth, height), Qt::AlignLeft | Qt::AlignTop, valueStyle, value2);
    };
    return item;
}

// Gives the gap, the title and, if asked for, a second gap, in that order. The caller appends the
// content straight after, since the last item is chained to whatever follows. The leading gap is
// left unchained, so a page may break between it and the title.
Items heading(const Canvas &canvas, double width, double gapBefore, const QString &text, double size,
              double gapAfter)
{
    Items items{gapItem(gapBefore)};
    Item title = textItem(canvas, width, style(size, true), text);
    title.keepWithNext = true;
    items.push_back(title);
    if (gapAfter > 0) {
        Item gap = gapItem(gapAfter);
        // The chain runs from item to item, so this gap needs the flag too. Without it the title
        // and gap could stay at the foot of a page while the table starts on the next.
        gap.keepWithNext = true;
        items.push_back(gap);
    }
    return items;
}

void appendItems(Items &to, const Items &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Measuring, the one-page test, the painting and buildPdf all use this one frame. If they
// differed, texts would be wrapped for one width and painted across another.
const PageFrame kCardFrame{QPageSize::A4, QPageLayout::Portrait, 28};

// The card's vertical spacing. A card that would spill a little onto a second
// sheet is set tighter instead, so that a pupil's card stays one sheet.
struct Spacing {
    double section = 12;          // before each section heading
    double afterHeading = 4;      // between a section heading and its table
    double betweenRemarks = 8;
    double beforeSignatures = 24;
    double beforeRatingLegend = 4;
    double beforeScaleTable = 2;
    double cellInset = 5;         // left and right inside every table cell
    double cellPad = 5;           // above and below the text of every table cell
    double bioPad = 2;            // above and below each line of the details box
    double boxInset = 8;          // inside the details box
};

const Spacing kRoomy;
// The values follow the order of the fields in Spacing, so a field added in the middle shifts all
// that come after it. The cell padding saves most on a long table: 5 down to 2, above and below,
// is 6 points a row, or 60 points over ten rows.
const Spacing kTight{6, 2, 4, 16, 2, 1, 3, 2, 1, 6};

// What one printed card needs besides its pupil.
struct CardSetting {
    QString academicYear;
    QString className;
    QString term;
    // Below 2, the class position is replaced by the dash.
    int classSize = 0;
    // Both weights are optional, and each is checked on its own: a missing one blanks only its own
    // weighted column.
    std::optional<int> sbaWeight;
    std::optional<int> examWeight;
};

// Splits what the whole class shares from what belongs to one pupil, so a class run builds the
// setting once and pairs it with each pupil in turn.
struct CardInput {
    CardSetting setting;
    DocumentExport::ClassReportCard pupil;
};

// One pupil's card from a fresh sheet: the letterhead on its first page, the
// pupil named at the head of every later one.
void paintCard(PdfContext &ctx, const SchoolLetterhead &letterhead, const CardInput &card)
{
    // These names are mostly references into the card, which must therefore live until this
    // function returns.
    Canvas &canvas = ctx.canvas;
    const QString &className = card.setting.className;
    const QString &academicYear = card.setting.academicYear;
    const QString &term = card.setting.term;
    const QList<cloud::ValueMap> &gradeRows = card.pupil.gradeRows;
    const FirestoreDoc &student = card.pupil.student;
    const std::optional<cloud::ValueMap> &attendance = card.pupil.attendance;
    const std::optional<FirestoreDoc> &details = card.pupil.details;
    const std::optional<double> termAverage = card.pupil.termAverage;
    const int classPosition = card.pupil.classPosition;
    const int classSize = card.setting.classSize;
    const std::optional<int> sbaWeight = card.setting.sbaWeight;
    const std::optional<int> examWeight = card.setting.examWeight;
    const double width = contentWidth(kCardFrame);

    // The class name decides the level, and through it the descriptors, the scale named in the
    // details box and the legend at the end.
    const GradeCluster cluster = detectCluster(className);
    bool detailed = false;
    for (const cloud::ValueMap &row : gradeRows) {
        // One row holding both raw scores is enough to switch the whole table to eight columns;
        // the other rows then show dashes where they have none. A row with just one of the two
        // does not count.
        if (present(row, QStringLiteral("rawSba")) && present(row, QStringLiteral("rawExam"))) {
            detailed = true;
            break;
        }
    }
    const QString pupilName = fmtName(student.strOr(QStringLiteral("firstName")),
                                      student.strOr(QStringLiteral("lastName")),
                                      student.strOr(QStringLiteral("otherNames")));
    const QString gender = student.str(QStringLiteral("gender")).value_or(kCardDash);
    // Two keys are tried, admissionNumber first, then admissionNo, before falling back to the
    // dash.
    const QString admission = student.str(QStringLiteral("admissionNumber"))
                                  .value_or(student.str(QStringLiteral("admissionNo")).value_or(kCardDash));
    const qint64 total = wholeCount(attendance, QStringLiteral("total"));
    const qint64 presentDays = wholeCount(attendance, QStringLiteral("present"));

    cloud::ValueMap competencies;
    if (details) {
        const auto it = details->data().constFind(QStringLiteral("competencies"));
        // Anything but a map is ignored and the ratings stay empty, so each competency is printed
        // with a dash.
        if (it != details->data().constEnd() && it->isMap())
            competencies = it->toMap();
    }
    auto detailText = [&](const QString &key) {
        return details ? details->str(key).value_or(kCardDash) : kCardDash;
    };

    // Everything the body needs, laid out with the given spacing.
    auto layOut = [&](const Spacing &sp) {
        // The spacing changes the item heights and the wrapping inside cells, so a change of
        // spacing means building the whole list again. Nothing is drawn here, which is why a list
        // can be measured and thrown away.
        Items body;

        // 1. The pupil's details.
        {
            const QString average =
                termAverage && std::isfinite(*termAverage) ? formats::fixed(*termAverage, 1) + u'%' : kCardDash;
            // A rank among fewer than two pupils says nothing, so none is printed.
            const QString position = classSize >= 2 ? formats::integerText(classPosition) + QStringLiteral(" of ") +
                                                          formats::integerText(classSize)
                                                    : kCardDash;
            // With 57 days out of 60 this reads "57 / 60 days (95.0%)". Requiring a total of at
            // least 1 keeps the division away from zero, and the casts to double keep the fraction
            // that integer division would drop.
            const QString attendanceText =
                total >= 1
                    ? formats::integerText(presentDays) + QStringLiteral(" / ") + formats::integerText(total) +
                          QStringLiteral(" days (") +
                          formats::fixed(double(presentDays) / double(total) * 100.0, 1) + QStringLiteral("%)")
                    : kCardDash;
            const double boxInset = sp.boxInset;
            // The lines are wrapped for this width, so it has to match the width the box passes to
            // them when painting.
            const double inner = width - 2 * boxInset;
            const double pad = sp.bioPad;
            const Items rows{
                bioRow(canvas, inner, pad, QStringLiteral("Name"), pupilName, QStringLiteral("Gender"), gender),
                bioRow(canvas, inner, pad, QStringLiteral("Class"), className, QStringLiteral("Admission No"),
                       admission),
                bioRow(canvas, inner, pad, QStringLiteral("Academic Year"), academicYear, QStringLiteral("Term"),
                       termLabel(term)),
                bioRow(canvas, inner, pad, QStringLiteral("Term Average"), average,
                       QStringLiteral("Class Position"), position),
                bioRow(canvas, inner, pad, QStringLiteral("Attendance"), attendanceText,
                       QStringLiteral("Grading Scale"), clusterLabel(cluster)),
            };
            Item box;
            // The inset counts twice, above the first line and below the last, or 16 points in the
            // roomy spacing. The painter below steps through the lines by the same heights.
            box.height = 2 * boxInset;
            for (const Item &row : rows)
                box.height += row.height;
            // The height is copied into the callback because the local box is gone by the time it
            // is painted.
            box.paint = [rows, boxInset, height = box.height](Canvas &c, double x, double y, double w) {
                // Moving in by half a point, half the line's width, keeps a border centred on this
                // rectangle within the box's own area.
                c.roundedRect(QRectF(x + 0.5, y + 0.5, w - 1, height - 1), 4, colors::rule, 1);
                double ry = y + boxInset;
                for (const Item &row : rows) {
                    row.paint(c, x + boxInset, ry, w - 2 * boxInset);
                    ry += row.height;
                }
            };
            body.push_back(box);
        }

        // 2. Subject performance.
        appendItems(body,
               heading(canvas, width, sp.section, QStringLiteral("Subject Performance"), 12, sp.afterHeading));
        {
            TableLayout table;
            table.inset = sp.cellInset;
            table.verticalInset = sp.cellPad;
            QList<SubjectLine> lines;
            for (const cloud::ValueMap &row : gradeRows)
                lines.append(subjectLine(row, cluster, sbaWeight, examWeight));
            if (detailed) {
                table.headers = QStringList{
                    QStringLiteral("Subject"),
                    QStringLiteral("SBA Raw"),
                    QStringLiteral("Exam Raw"),
                    QStringLiteral("SBA (") + formats::integerText(sbaWeight.value_or(50)) + QStringLiteral("%)"),
                    QStringLiteral("Exam (") + formats::integerText(examWeight.value_or(50)) + QStringLiteral("%)"),
                    QStringLiteral("Total"),
                    QStringLiteral("Grade"),
                    QStringLiteral("Descriptor")};
                table.align = {Qt::AlignLeft,    Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter,
                               Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignLeft};
                // The shares add up to 10.6, so the subject column gets 2.2 / 10.6, about 21% of
                // the width. There must be one share per header.
                table.flex = {2.2, 1.1, 1.1, 1.2, 1.2, 0.9, 0.9, 2};
                // Eight columns leave little room, so this table uses 8 points where the short one
                // keeps the default 9.
                table.headerSize = table.cellSize = 8;
                for (const SubjectLine &l : lines) {
                    // The order must match the headers, the alignments and the shares above, as
                    // cells are tied to columns by position alone.
                    table.rows.append({l.subject, l.sbaRaw, l.examRaw, l.sbaWeighted, l.examWeighted, l.total,
                                       l.grade, l.descriptor});
                }
                // Seven dashes and the message make eight cells, one per column.
                table.placeholder = QStringList(7, kCardDash) << QStringLiteral("No grades recorded");
            } else {
                table.headers = QStringList{QStringLiteral("Subject"), QStringLiteral("Total"),
                                            QStringLiteral("Grade"), QStringLiteral("Descriptor")};
                table.align = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignLeft};
                table.flex = {3, 1, 1, 2.2};
                for (const SubjectLine &l : lines)
                    table.rows.append({l.subject, l.total, l.grade, l.descriptor});
                table.placeholder = QStringList{kCardDash, kCardDash, kCardDash, QStringLiteral("No grades recorded")};
            }
            // The rows stay separate items, so a long subject list can break between them. The
            // tables further down are fused into single items instead.
            appendItems(body, tableItems(canvas, width, table));
        }

        // 3. Affective development.
        appendItems(body, heading(canvas, width, sp.section, QStringLiteral("Affective Development Profile"), 12,
                             sp.afterHeading));
        {
            TableLayout table;
            table.inset = sp.cellInset;
            table.verticalInset = sp.cellPad;
            table.headers =
                QStringList{QStringLiteral("Conduct"), QStringLiteral("Attitude"), QStringLiteral("Interest")};
            table.align = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft};
            // There is one row whatever the data holds; without details its three cells are
            // dashes.
            table.rows = {{detailText(QStringLiteral("conduct")), detailText(QStringLiteral("attitude")),
                           detailText(QStringLiteral("interest"))}};
            body.push_back(keepTogether(tableItems(canvas, width, table)));  // a few rows, never split
        }

        // 4. Core competencies and their rating legend.
        appendItems(body, heading(canvas, width, sp.section, QStringLiteral("Core Competencies"), 12, sp.afterHeading));
        {
            TableLayout table;
            table.inset = sp.cellInset;
            table.verticalInset = sp.cellPad;
            table.headers = QStringList{QStringLiteral("Competency"), QStringLiteral("Rating")};
            table.align = {Qt::AlignLeft, Qt::AlignHCenter};
            table.flex = {4, 1};
            table.headerSize = table.cellSize = 8;
            // The rows come from the fixed list of competencies, not from the stored map, so the
            // order is the same on each card, unrated ones still appear, and stored keys outside
            // the list are not printed.
            for (const CompetencyDef &def : kCompetencies) {
                const QString rating = valueText(present(competencies, def.key));
                table.rows.append({def.label, rating.isEmpty() ? kCardDash : rating});
            }
            body.push_back(keepTogether(tableItems(canvas, width, table)));  // a few rows, never split
        }
        body.push_back(gapItem(sp.beforeRatingLegend));
        body.push_back(
            textItem(canvas, width, style(7, false, colors::smallPrint),
                     QStringLiteral("EE = Exceeds Expectation · ME = Meets Expectation · DV = Developing · "
                                    "EM = Emerging")));

        // 5. Remarks and signatures.
        appendItems(body, heading(canvas, width, sp.section, QStringLiteral("Class/Form Teacher's Remarks"), 10, 0));
        body.push_back(textItem(canvas, width, style(9), detailText(QStringLiteral("formTeacherRemarks"))));
        appendItems(body, heading(canvas, width, sp.betweenRemarks, QStringLiteral("Head Teacher's Remarks"), 10, 0));
        // The signatures go with the remarks they sign, never alone onto a page.
        Item remarks = textItem(canvas, width, style(9), detailText(QStringLiteral("headTeacherRemarks")));
        // The title above is chained as well, so title, remark and signatures move to a new page
        // as one group.
        remarks.keepWithNext = true;
        body.push_back(remarks);
        // The gap and the signatures are fused because the remark is chained to just the next
        // item. As two items, the chain would end at the gap and the signatures could still be
        // parted from it.
        body.push_back(keepTogether({gapItem(sp.beforeSignatures),
                                     signatureRowItem(canvas, QStringLiteral("Class/Form Teacher's Signature"),
                                                      QStringLiteral("Head Teacher's Signature & Stamp"), 140)}));

        // 6. The grading scale of the pupil's level, kept whole on one page.
        {
            TableLayout table;
            table.inset = sp.cellInset;
            table.verticalInset = sp.cellPad;
            table.headers =
                QStringList{QStringLiteral("Grade"), QStringLiteral("Descriptor"), QStringLiteral("Score Range")};
            table.align = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft};
            table.headerAlign = {Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter};
            table.headerFill = colors::legendHeader;
            table.headerSize = table.cellSize = 7;
            for (const GradeLegendEntry &entry : gradeLegend(cluster))
                table.rows.append({entry.grade, entry.descriptor, entry.scoreRange});
            Items legend =
                heading(canvas, width, sp.section, QStringLiteral("Grading Scale (") + clusterLabel(cluster) + u')',
                        9, sp.beforeScaleTable);
            // This relies on heading() putting its gap first. The gap goes into the body by itself
            // and is erased from the legend, or it would be painted twice.
            body.push_back(legend.front());  // the gap before it may fall at a page break
            legend.erase(legend.begin());
            appendItems(legend, tableItems(canvas, width, table));
            // Fused into one item, the title, the small gap, the header and the rows have a single
            // height, and the page break falls before or after all of them.
            body.push_back(keepTogether(legend));
        }

        return body;
    };

    const Item header = letterheadItem(canvas, width, letterhead, ctx.logo,
                                       QStringLiteral("PUPIL'S TERMINAL PROGRESS REPORT CARD"));
    const Item footer = footerItem(canvas, ctx.generatedAt);
    Items body = layOut(kRoomy);
    // The test uses the same frame, header and footer as the painting below, since their heights
    // decide how much room the body has.
    if (!fitsOnePage(kCardFrame, header, body, footer)) {
        Items tight = layOut(kTight);
        // The tight list is taken only if it brings the card down to one sheet. A card that needs
        // more in either case keeps the roomy spacing.
        if (fitsOnePage(kCardFrame, header, tight, footer))
            body = std::move(tight);
    }
    // Cards are printed for a whole class at once: every later sheet says
    // whose card it belongs to.
    const Item continued =
        continuationItem(canvas, pupilName + QStringLiteral(" · ") + className,
                         termLabel(term) + u' ' + academicYear + QStringLiteral(" · continued"));
    paintFlowingPages(canvas, kCardFrame, header, body, footer, continued);
}

}  // namespace

QFuture<QByteArray> DocumentExport::reportCardPdf(const QString &academicYear,
                                                  const std::optional<cloud::ValueMap> &attendance,
                                                  std::optional<double> termAverage, const QString &className,
                                                  int classPosition, int classSize, std::optional<int> examWeight,
                                                  const QList<cloud::ValueMap> &gradeRows,
                                                  const std::optional<FirestoreDoc> &details,
                                                  std::optional<int> sbaWeight, const SchoolLetterhead &letterhead,
                                                  const FirestoreDoc &student, const QString &term)
{
    // Both groups are filled by position. The two weights have the same type, as do the year,
    // class and term, so a swapped pair would still compile and print in the wrong place.
    const CardInput card{{academicYear, className, term, classSize, sbaWeight, examWeight},
                         {student, gradeRows, termAverage, classPosition, attendance, details}};
    // Captured by value: the result is a future, so the callback may run after the caller's
    // arguments are gone.
    return buildPdf(letterhead, kCardFrame, QStringLiteral("Report Card"),
                    [=](PdfContext &ctx) { paintCard(ctx, letterhead, card); });
}

QFuture<QByteArray> DocumentExport::classReportCardsPdf(const QString &academicYear, const QString &className,
                                                        int classSize, std::optional<int> sbaWeight,
                                                        std::optional<int> examWeight,
                                                        const QList<ClassReportCard> &cards,
                                                        const SchoolLetterhead &letterhead, const QString &term)
{
    const CardSetting setting{academicYear, className, term, classSize, sbaWeight, examWeight};
    return buildPdf(letterhead, kCardFrame, QStringLiteral("Report Cards"), [=](PdfContext &ctx) {
        // Each card begins a sheet of its own, so the class's stack can be
        // handed out pupil by pupil.
        for (qsizetype i = 0; i < cards.size(); ++i) {
            // The break comes before each card but the first, so three cards give two breaks and
            // no blank sheet at either end. With an empty list the loop draws nothing.
            if (i > 0)
                ctx.canvas.newPage();
            paintCard(ctx, letterhead, CardInput{setting, cards.at(i)});
        }
    });
}

}  // namespace lorvane

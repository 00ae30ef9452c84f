#include "lib/utils/document_export/standard_font_pdf.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <hpdf.h>
#include <hpdf_doc.h>
#include <mutex>
#include <variant>

namespace lorvane::documents {

namespace {

// What Windows-1252 holds at 0x80 to 0x9F; zero where it holds nothing.
constexpr std::array<char16_t, 32> kWinAnsiHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The character's WinAnsi code, or 0 when it has none. The soft hyphen has a
// code but Qt's layout hides it, so it is left to Qt's engine too.
unsigned char winAnsiCode(char16_t u)
{
    if ((u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF && u != 0xAD))
        return static_cast<unsigned char>(u);
    if (u == 0)
        return 0;
    for (size_t i = 0; i < kWinAnsiHigh.size(); ++i) {
        if (kWinAnsiHigh[i] == u)
            return static_cast<unsigned char>(0x80 + i);
    }
    return 0;
}

QByteArray winAnsi(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text)
        bytes.append(char(winAnsiCode(c.unicode())));
    return bytes;
}

constexpr std::array<const char *, 4> kFaces = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique",
                                                "Helvetica-BoldOblique"};
constexpr const char *kEncoding = "WinAnsiEncoding";

int faceOf(const TextStyle &style)
{
    return (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
}

void recordError(HPDF_STATUS error, HPDF_STATUS, void *data)
{
    auto *first = static_cast<HPDF_STATUS *>(data);
    if (*first == HPDF_OK)
        *first = error;
}

// The widths the reader sets each face's letters with (thousandths of the
// size), by WinAnsi code: the same for every document, read once.
using WidthTable = std::array<std::array<float, 256>, kFaces.size()>;
const WidthTable &faceWidths()
{
    static WidthTable widths;
    static std::once_flag once;
    std::call_once(once, [] {
        HPDF_STATUS error = HPDF_OK;
        HPDF_Doc pdf = HPDF_New(&recordError, &error);
        for (size_t face = 0; face < kFaces.size(); ++face) {
            HPDF_Font font = pdf ? HPDF_GetFont(pdf, kFaces[face], kEncoding) : nullptr;
            for (int code = 0; code < 256; ++code) {
                const char byte = char(code);
                widths[face][code] = font ? float(HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE *>(&byte), 1).width) : 0;
            }
        }
        if (pdf)
            HPDF_Free(pdf);
    });
    return widths;
}

// The school's logo as the file keeps it, whichever way is smallest: a JPEG as
// Qt's engine keeps it, or its pixels deflated without loss, as indices into
// its own colours when it has few enough. A drawn emblem of flat colours is
// kept exactly either way, and far smaller than as a JPEG; as indices the
// default logo takes a fifth fewer bytes than as red, green and blue.
// Encoded once for every document of a run that prints the same logo, where
// compressing its pixels again took about a third of a report card's time.
struct EncodedImage {
    QByteArray bytes;  // empty when the image could not be encoded
    bool jpeg = false;
    int width = 0;
    int height = 0;
    QByteArray palette;  // red, green, blue per colour when the pixels are indices
    int bitsPerComponent = 8;
};

QByteArray deflate(const QByteArray &raw)
{
    // qCompress puts the length in front of the zlib stream the file wants.
    const QByteArray deflated = qCompress(raw, 9);
    return deflated.size() > 4 ? deflated.sliced(4) : QByteArray();
}

// An emblem of a few flat colours as indices into its own colours, packed as
// tightly as their number allows: the same pixels, exactly, in a fraction of
// the bytes. Empty when the image has more colours than a palette holds.
EncodedImage indexed(const QImage &rgb)
{
    constexpr int kMaxColours = 256;
    QHash<quint32, int> index;
    QByteArray palette;
    QByteArray indices(qsizetype(rgb.width()) * rgb.height(), Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(indices.data());
    for (int line = 0; line < rgb.height(); ++line) {
        const uchar *p = rgb.constScanLine(line);
        for (int x = 0; x < rgb.width(); ++x, p += 3) {
            const quint32 key = (quint32(p[0]) << 16) | (quint32(p[1]) << 8) | p[2];
            auto it = index.constFind(key);
            if (it == index.cend()) {
                if (index.size() == kMaxColours)
                    return {};
                it = index.insert(key, int(index.size()));
                palette.append(char(p[0])).append(char(p[1])).append(char(p[2]));
            }
            *out++ = uchar(*it);
        }
    }
    const int colours = int(index.size());
    const int bits = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
    // Every row starts on a whole byte.
    const int perByte = 8 / bits;
    const qsizetype row = (qsizetype(rgb.width()) + perByte - 1) / perByte;
    QByteArray packed(row * rgb.height(), '\0');
    for (int line = 0; line < rgb.height(); ++line) {
        const auto *from = reinterpret_cast<const uchar *>(indices.constData()) + qsizetype(line) * rgb.width();
        auto *to = reinterpret_cast<uchar *>(packed.data()) + line * row;
        for (int x = 0; x < rgb.width(); ++x)
            to[x / perByte] |= uchar(from[x] << (8 - bits - (x % perByte) * bits));
    }
    EncodedImage encoded{deflate(packed), false, rgb.width(), rgb.height(), palette, bits};
    if (encoded.bytes.isEmpty())
        return {};
    return encoded;
}

EncodedImage encode(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    EncodedImage encoded{{}, false, rgb.width(), rgb.height(), {}, 8};
    const qsizetype row = qsizetype(rgb.width()) * 3;
    QByteArray packed(row * rgb.height(), Qt::Uninitialized);
    for (int line = 0; line < rgb.height(); ++line)
        std::memcpy(packed.data() + line * row, rgb.constScanLine(line), size_t(row));
    encoded.bytes = deflate(packed);
    // The colours are written out in hexadecimal, two characters a byte.
    if (EncodedImage few = indexed(rgb); !few.bytes.isEmpty()
                                         && (encoded.bytes.isEmpty()
                                             || few.bytes.size() + 2 * few.palette.size() < encoded.bytes.size()))
        encoded = few;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (buffer.open(QIODevice::WriteOnly) && rgb.save(&buffer, "JPEG", 94)
        && (encoded.bytes.isEmpty() || jpeg.size() < encoded.bytes.size())) {
        encoded.bytes = jpeg;
        encoded.jpeg = true;
    }
    return encoded;
}

// Known by the image itself: the default logo is one image for the run, and a
// downloaded logo is decoded once for the same bytes, so the same logo comes
// as the same image.
EncodedImage encodedLogo(const QImage &image)
{
    static std::mutex mutex;
    static QHash<qint64, EncodedImage> known;
    {
        std::lock_guard lock(mutex);
        if (const auto it = known.constFind(image.cacheKey()); it != known.cend())
            return *it;
    }
    EncodedImage fresh = encode(image);
    std::lock_guard lock(mutex);
    // A run prints under a handful of logos; the oldest go when more come.
    if (known.size() >= 16)
        known.clear();
    known.insert(image.cacheKey(), fresh);
    return fresh;
}

// Text is placed on a grid of an eighth of a point, finer than a 600 dpi
// printer's dot (0.12 pt). An eighth is exact in a binary real, so libharu
// writes it in at most three decimals, where an arbitrary position takes five:
// a report card's drawing deflates 7% smaller. Rules and fills keep their
// places, where a renderer snapping edges to its pixels would show a move.
HPDF_REAL onGrid(double position)
{
    return HPDF_REAL(std::round(position * 8) / 8);
}

HPDF_STATUS nameFlateFilter(HPDF_Dict, HPDF_Stream stream)
{
    return HPDF_Stream_WriteStr(stream, "/Filter /FlateDecode\012");
}

// Writes one document; libharu reports failures through `error_`, checked at the end.
class Writer {
public:
    Writer(const Canvas &canvas, QSizeF page) : canvas_(canvas), pageSize_(page), widths_(faceWidths())
    {
        pdf_ = HPDF_New(&recordError, &error_);
    }
    ~Writer()
    {
        if (pdf_)
            HPDF_Free(pdf_);
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    QByteArray write(const QString &title)
    {
        if (!pdf_)
            return {};
        HPDF_SetCompressionMode(pdf_, HPDF_COMP_ALL);
        // Info strings are written through the current encoder, as Unicode.
        HPDF_SetCurrentEncoder(pdf_, kEncoding);
        HPDF_SetInfoAttr(pdf_, HPDF_INFO_TITLE, winAnsi(title).constData());
        HPDF_SetInfoAttr(pdf_, HPDF_INFO_CREATOR, "Lorvane");
        setCreationDate();
        addPage();
        for (const drawing::Operation &operation : canvas_.operations())
            std::visit([this](const auto &op) { draw(op); }, operation);
        endText();
        if (error_ != HPDF_OK || HPDF_SaveToStream(pdf_) != HPDF_OK)
            return {};
        QByteArray bytes(qsizetype(HPDF_GetStreamSize(pdf_)), Qt::Uninitialized);
        HPDF_UINT32 read = HPDF_UINT32(bytes.size());
        HPDF_ReadFromStream(pdf_, reinterpret_cast<HPDF_BYTE *>(bytes.data()), &read);
        if (error_ != HPDF_OK || read != HPDF_UINT32(bytes.size()))
            return {};
        return bytes;
    }

private:
    // The page's y axis points up from its foot; the canvas's down from its head.
    double y(double top) const { return pageSize_.height() - top; }

    void setCreationDate()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const int offset = now.offsetFromUtc();
        HPDF_Date date{};
        date.year = now.date().year();
        date.month = now.date().month();
        date.day = now.date().day();
        date.hour = now.time().hour();
        date.minutes = now.time().minute();
        date.seconds = now.time().second();
        date.ind = offset > 0 ? '+' : offset < 0 ? '-' : 'Z';
        date.off_hour = std::abs(offset) / 3600;
        date.off_minutes = std::abs(offset) % 3600 / 60;
        HPDF_SetInfoDateAttr(pdf_, HPDF_INFO_CREATION_DATE, date);
    }

    void addPage()
    {
        page_ = HPDF_AddPage(pdf_);
        HPDF_Page_SetWidth(page_, HPDF_REAL(pageSize_.width()));
        HPDF_Page_SetHeight(page_, HPDF_REAL(pageSize_.height()));
        forgetState();
    }

    // After a page break or a restored graphics state the page's colours and
    // widths are the defaults again.
    void forgetState()
    {
        fill_ = QColor();
        stroke_ = QColor();
        lineWidth_ = -1;
        font_ = nullptr;
        fontSize_ = -1;
        charSpace_ = 0;
    }

    void setFill(const QColor &color)
    {
        if (color == fill_)
            return;
        fill_ = color;
        HPDF_Page_SetRGBFill(page_, HPDF_REAL(color.redF()), HPDF_REAL(color.greenF()),
                             HPDF_REAL(color.blueF()));
    }

    void setStroke(const QColor &color, double width)
    {
        if (color != stroke_) {
            stroke_ = color;
            HPDF_Page_SetRGBStroke(page_, HPDF_REAL(color.redF()), HPDF_REAL(color.greenF()),
                                   HPDF_REAL(color.blueF()));
        }
        if (width != lineWidth_) {
            lineWidth_ = width;
            HPDF_Page_SetLineWidth(page_, HPDF_REAL(width));
        }
    }

    void beginText()
    {
        if (!inText_)
            HPDF_Page_BeginText(page_);
        inText_ = true;
    }

    void endText()
    {
        if (inText_)
            HPDF_Page_EndText(page_);
        inText_ = false;
    }

    HPDF_Font font(int face)
    {
        if (!fonts_[face])
            fonts_[face] = HPDF_GetFont(pdf_, kFaces[face], kEncoding);
        return fonts_[face];
    }

    void draw(const drawing::Text &t)
    {
        const int face = faceOf(t.style);
        const double size = canvas_.printedSize(t.style);
        const double spacing = canvas_.printedLetterSpacing(t.style);
        const auto &widths = widths_[face];
        const PlacedText placed = canvas_.place(t, [&](QChar c) {
            return widths[winAnsiCode(c.unicode())] / 1000.0 * size + spacing;
        });
        if (placed.runs.empty())
            return;
        if (placed.clipped) {
            // Whatever runs out of the rectangle is cut off, as on Qt's page.
            endText();
            HPDF_Page_GSave(page_);
            HPDF_Page_Rectangle(page_, HPDF_REAL(t.rect.x()), HPDF_REAL(y(t.rect.bottom())),
                                HPDF_REAL(t.rect.width()), HPDF_REAL(t.rect.height()));
            HPDF_Page_Clip(page_);
            HPDF_Page_EndPath(page_);
            forgetState();
        }
        beginText();
        setFill(t.style.color);
        HPDF_Font f = font(face);
        if (f != font_ || size != fontSize_) {
            font_ = f;
            fontSize_ = size;
            HPDF_Page_SetFontAndSize(page_, f, HPDF_REAL(size));
        }
        if (spacing != charSpace_) {
            charSpace_ = spacing;
            HPDF_Page_SetCharSpace(page_, HPDF_REAL(spacing));
        }
        for (const PlacedText::Run &run : placed.runs) {
            HPDF_Page_TextOut(page_, onGrid(run.origin.x()), onGrid(y(run.origin.y())),
                              winAnsi(run.text).constData());
        }
        if (placed.clipped) {
            endText();
            HPDF_Page_GRestore(page_);
            forgetState();
        }
    }

    void draw(const drawing::Fill &f)
    {
        endText();
        setFill(f.color);
        HPDF_Page_Rectangle(page_, HPDF_REAL(f.rect.x()), HPDF_REAL(y(f.rect.bottom())),
                            HPDF_REAL(f.rect.width()), HPDF_REAL(f.rect.height()));
        HPDF_Page_Fill(page_);
    }

    void draw(const drawing::Frame &f)
    {
        endText();
        setStroke(f.color, f.width);
        HPDF_Page_Rectangle(page_, HPDF_REAL(f.rect.x()), HPDF_REAL(y(f.rect.bottom())),
                            HPDF_REAL(f.rect.width()), HPDF_REAL(f.rect.height()));
        HPDF_Page_Stroke(page_);
    }

    void draw(const drawing::RoundedFrame &f)
    {
        endText();
        setStroke(f.color, f.width);
        const QRectF r = f.rect;
        const double radius = std::min({f.radius, r.width() / 2, r.height() / 2});
        // Control points of a quarter circle drawn as one cubic curve.
        const double c = radius * (1 - 0.5522847498);
        const double left = r.left();
        const double right = r.right();
        const double top = y(r.top());
        const double bottom = y(r.bottom());
        HPDF_Page page = page_;
        HPDF_Page_MoveTo(page, HPDF_REAL(left + radius), HPDF_REAL(top));
        HPDF_Page_LineTo(page, HPDF_REAL(right - radius), HPDF_REAL(top));
        HPDF_Page_CurveTo(page, HPDF_REAL(right - c), HPDF_REAL(top), HPDF_REAL(right), HPDF_REAL(top - c),
                          HPDF_REAL(right), HPDF_REAL(top - radius));
        HPDF_Page_LineTo(page, HPDF_REAL(right), HPDF_REAL(bottom + radius));
        HPDF_Page_CurveTo(page, HPDF_REAL(right), HPDF_REAL(bottom + c), HPDF_REAL(right - c), HPDF_REAL(bottom),
                          HPDF_REAL(right - radius), HPDF_REAL(bottom));
        HPDF_Page_LineTo(page, HPDF_REAL(left + radius), HPDF_REAL(bottom));
        HPDF_Page_CurveTo(page, HPDF_REAL(left + c), HPDF_REAL(bottom), HPDF_REAL(left), HPDF_REAL(bottom + c),
                          HPDF_REAL(left), HPDF_REAL(bottom + radius));
        HPDF_Page_LineTo(page, HPDF_REAL(left), HPDF_REAL(top - radius));
        HPDF_Page_CurveTo(page, HPDF_REAL(left), HPDF_REAL(top - c), HPDF_REAL(left + c), HPDF_REAL(top),
                          HPDF_REAL(left + radius), HPDF_REAL(top));
        HPDF_Page_ClosePathStroke(page);
    }

    void draw(const drawing::Line &l)
    {
        endText();
        setStroke(l.color, l.width);
        HPDF_Page_MoveTo(page_, HPDF_REAL(l.from.x()), HPDF_REAL(y(l.from.y())));
        HPDF_Page_LineTo(page_, HPDF_REAL(l.to.x()), HPDF_REAL(y(l.to.y())));
        HPDF_Page_Stroke(page_);
    }

    void ellipse(const QRectF &r)
    {
        HPDF_Page_Ellipse(page_, HPDF_REAL(r.center().x()), HPDF_REAL(y(r.center().y())),
                          HPDF_REAL(r.width() / 2), HPDF_REAL(r.height() / 2));
    }

    void draw(const drawing::Logo &l)
    {
        endText();
        setFill(Qt::white);
        ellipse(l.rect);
        HPDF_Page_Fill(page_);
        if (HPDF_Image image = loadImage(l.image)) {
            const QRectF box = l.rect.adjusted(l.inset, l.inset, -l.inset, -l.inset);
            QRectF target(QPointF(0, 0), QSizeF(l.image.size()).scaled(box.size(), Qt::KeepAspectRatio));
            target.moveCenter(box.center());
            HPDF_Page_GSave(page_);
            ellipse(l.rect.adjusted(l.width, l.width, -l.width, -l.width));
            HPDF_Page_Clip(page_);
            HPDF_Page_EndPath(page_);
            HPDF_Page_DrawImage(page_, image, HPDF_REAL(target.x()), HPDF_REAL(y(target.bottom())),
                                HPDF_REAL(target.width()), HPDF_REAL(target.height()));
            HPDF_Page_GRestore(page_);
            forgetState();
        }
        setStroke(l.border, l.width);
        const double half = l.width / 2;
        ellipse(l.rect.adjusted(half, half, -half, -half));
        HPDF_Page_Stroke(page_);
    }

    void draw(const drawing::PageBreak &)
    {
        endText();
        addPage();
    }

    HPDF_Image loadImage(const QImage &image)
    {
        if (image.isNull())
            return nullptr;
        const EncodedImage encoded = encodedLogo(image);
        if (encoded.bytes.isEmpty())
            return nullptr;
        if (encoded.jpeg)
            return HPDF_LoadJpegImageFromMem(pdf_, reinterpret_cast<const HPDF_BYTE *>(encoded.bytes.constData()),
                                             HPDF_UINT(encoded.bytes.size()));
        return deflatedImage(encoded);
    }

    // libharu deflates an image's rows anew at every save and has no call for
    // rows deflated already. So the image is made as its own raw-image loader
    // makes one, with the stream left unfiltered for libharu and the filter
    // named in the dictionary by hand.
    HPDF_Image deflatedImage(const EncodedImage &encoded)
    {
        HPDF_Dict image = HPDF_DictStream_New(pdf_->mmgr, pdf_->xref);
        if (!image)
            return nullptr;
        image->header.obj_class |= HPDF_OSUBCLASS_XOBJECT;
        image->filter = HPDF_STREAM_FILTER_NONE;
        image->write_fn = &nameFlateFilter;
        const bool made = HPDF_Dict_AddName(image, "Type", "XObject") == HPDF_OK
                          && HPDF_Dict_AddName(image, "Subtype", "Image") == HPDF_OK
                          && addColourSpace(image, encoded)
                          && HPDF_Dict_AddNumber(image, "Width", encoded.width) == HPDF_OK
                          && HPDF_Dict_AddNumber(image, "Height", encoded.height) == HPDF_OK
                          && HPDF_Dict_AddNumber(image, "BitsPerComponent", encoded.bitsPerComponent) == HPDF_OK
                          && HPDF_Stream_Write(image->stream,
                                               reinterpret_cast<const HPDF_BYTE *>(encoded.bytes.constData()),
                                               HPDF_UINT(encoded.bytes.size())) == HPDF_OK;
        return made ? image : nullptr;
    }

    bool addColourSpace(HPDF_Dict image, const EncodedImage &encoded)
    {
        if (encoded.palette.isEmpty())
            return HPDF_Dict_AddName(image, "ColorSpace", "DeviceRGB") == HPDF_OK;
        HPDF_Array space = HPDF_Array_New(pdf_->mmgr);
        if (!space)
            return false;
        // Added at once, so the dictionary frees the array whatever fails after.
        if (HPDF_Dict_Add(image, "ColorSpace", space) != HPDF_OK)
            return false;
        // libharu copies the colours; it only lacks the const.
        auto *colours = reinterpret_cast<HPDF_BYTE *>(const_cast<char *>(encoded.palette.constData()));
        HPDF_Binary lookup = HPDF_Binary_New(pdf_->mmgr, colours, HPDF_UINT(encoded.palette.size()));
        return lookup && HPDF_Array_AddName(space, "Indexed") == HPDF_OK
               && HPDF_Array_AddName(space, "DeviceRGB") == HPDF_OK
               && HPDF_Array_AddNumber(space, HPDF_INT32(encoded.palette.size() / 3 - 1)) == HPDF_OK
               && HPDF_Array_Add(space, lookup) == HPDF_OK;
    }

    const Canvas &canvas_;
    const QSizeF pageSize_;
    const WidthTable &widths_;
    HPDF_STATUS error_ = HPDF_OK;
    HPDF_Doc pdf_ = nullptr;
    HPDF_Page page_ = nullptr;
    std::array<HPDF_Font, kFaces.size()> fonts_{};
    bool inText_ = false;
    QColor fill_;
    QColor stroke_;
    double lineWidth_ = -1;
    HPDF_Font font_ = nullptr;
    double fontSize_ = -1;
    double charSpace_ = 0;
};

}  // namespace

bool winAnsiEncodable(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u != u'\n' && u != u'\r' && u != u'\t' && winAnsiCode(u) == 0)
            return false;
    }
    return true;
}

QByteArray standardFontPdf(const Canvas &canvas, QSizeF page, const QString &title)
{
    if (!winAnsiEncodable(title))
        return {};
    for (const drawing::Operation &operation : canvas.operations()) {
        if (const auto *text = std::get_if<drawing::Text>(&operation); text && !winAnsiEncodable(text->text))
            return {};
    }
    return Writer(canvas, page).write(title);
}

}  // namespace lorvane::documents

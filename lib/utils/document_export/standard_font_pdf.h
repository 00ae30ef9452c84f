#pragma once

// The PDF output for documents whose every letter the standard PDF fonts can
// show: Helvetica and its bold and oblique faces in WinAnsi encoding, which
// every PDF reader has, so no font program is subset or embedded. Qt's engine
// embeds a subset of each face anew in every document; for a one-page card
// that is most of the file and of the time it takes.

#include "lib/utils/document_export/pdf_layout.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

namespace lorvane::documents {

// Whether every character of the text has a place in WinAnsi (Windows-1252).
bool winAnsiEncodable(QStringView text);

// The canvas's drawing as a PDF with the standard fonts, every page `page`
// points large; empty when a text or the title holds a character they cannot
// show, or when the file could not be written, so that Qt's engine writes it.
QByteArray standardFontPdf(const Canvas &canvas, QSizeF page, const QString &title);

}  // namespace lorvane::documents

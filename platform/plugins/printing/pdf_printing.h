#pragma once

#include <QByteArray>
#include <QString>

class QPrinter;

namespace lorvane::printing {

// Prints every page of a PDF (or the printer's from/to range) onto `printer`,
// each page scaled to fit the printable area without distortion. False, with
// the reason in `error`, when the bytes are no PDF or the printer cannot be
// painted on.
bool printPdf(const QByteArray &document, QPrinter &printer, QString *error = nullptr);

// Raster resolution the pages are rendered at before they go to the printer:
// the printer's own, but capped so that a 1200 dpi device does not ask for
// half a gigabyte per page.
int renderResolution(const QPrinter &printer);

}  // namespace lorvane::printing

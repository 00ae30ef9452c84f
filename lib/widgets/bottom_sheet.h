#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

class QPropertyAnimation;

namespace lorvane {

// A modal sheet that slides up from the bottom of a window over a dimmed page
// (forms, detail views, imports). It covers the whole window, so nothing under
// it can be clicked while it is open; Escape or a click on the dimmed page
// closes it when it is dismissible. It deletes itself once closed.
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    // A content's property with its title, which names the sheet for screen
    // readers ("Sheet" without one).
    static constexpr char kTitle[] = "sheetTitle";

    struct Options {
        // The tallest the sheet may be, as a share of the window's height.
        qreal maxHeightFraction = 0.92;
        // A sheet with a starting height can be dragged by its handle between
        // the minimum and the maximum; without one it is as tall as its content.
        std::optional<qreal> initialHeightFraction;
        qreal minHeightFraction = 0.5;
        bool dismissible = true;
        bool showHandle = true;
        // Wraps the content in a scroll area (content taller than the sheet scrolls).
        bool scrollable = true;
        int maxWidth = 720;
        // Shown under the content and never scrolled away (a form's buttons):
        // however tall the content, the footer stays in the window.
        QWidget *footer = nullptr;
    };

    // Opens `content` in a sheet over the window of `anchor`; the sheet owns the content.
    static BottomSheet *open(QWidget *anchor, QWidget *content, const Options &options);
    static BottomSheet *open(QWidget *anchor, QWidget *content) { return open(anchor, content, Options{}); }

    QWidget *content() const { return content_; }
    // What the sheet did, said where the focus returns as it closes (the
    // control that opened it), for a screen reader to speak: "Student added."
    void setOutcome(const QString &message) { outcome_ = message; }
    QWidget *panel() const { return panel_; }
    bool isClosing() const { return closing_; }

public slots:
    // Slides the sheet away, emits closed() and deletes it.
    void dismiss();

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // The Tab key goes round the sheet's controls: the page under it is out of reach.
    bool focusNextPrevChild(bool next) override;

private:
    BottomSheet(QWidget *window, QWidget *content, const Options &options);
    void layoutPanel(bool animate);
    // Fits the panel to content that changed while the sheet is open.
    void followContent();
    int panelHeight() const;
    QRect panelGeometry(int height) const;
    void dragTo(int globalY);
    void finishDrag();

    Options options_;
    QPointer<QWidget> window_;
    QWidget *panel_;
    QWidget *content_;
    QWidget *footer_ = nullptr;
    QWidget *handle_ = nullptr;
    QPropertyAnimation *slide_;
    std::optional<int> draggedHeight_;
    int dragStartY_ = 0;
    int dragStartHeight_ = 0;
    bool closing_ = false;
    QPointer<QWidget> opener_;
    QString outcome_;
    friend class SheetHandle;
};

}  // namespace lorvane

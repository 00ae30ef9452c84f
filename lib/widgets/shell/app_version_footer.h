#pragma once

#include <QWidget>

class QLabel;

namespace lorvane {

// The closing lines of a settings screen: "Lorvane" and "Version 1.0.0 (Build 1)".
// It takes no space until the version information has been read.
class AppVersionFooter : public QWidget {
    Q_OBJECT
public:
    explicit AppVersionFooter(QWidget *parent = nullptr);

    QString version() const { return version_; }
    QString build() const { return build_; }
    // The version line as shown ("" until known).
    QString versionLine() const;
    // Whether the footer shows anything (it takes no space before).
    bool isShowingVersion() const;

private:
    void readVersion();

    QString version_;
    QString build_;
    QWidget *content_;
    QLabel *line_;
};

}  // namespace lorvane

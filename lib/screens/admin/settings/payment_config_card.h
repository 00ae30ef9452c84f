#pragma once

#include "lib/screens/shared/settings_kit.h"
#include "platform/cloud/listener_registration.h"
#include "platform/cloud/value.h"

#include <QDialog>
#include <QMap>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace lorvane {

class SchoolSettingsService;

class Chip;
class StatusPill;

// The Payment Configuration card: the payment mode, the online gateway with
// the school's keys for it, and the accepted payment methods. The keys go to
// the server's vault; the card learns only which of them are saved.
class PaymentConfigCard : public settings::SectionCard {
    Q_OBJECT
public:
    PaymentConfigCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                       QWidget *parent = nullptr);

    // The "active" mark follows the gateway stored in the school now.
    void followDocument(const FirestoreDoc &school) override;

    QString mode() const { return mode_; }
    QString gateway() const { return gateway_; }
    QStringList methods() const { return methods_; }
    QLineEdit *firstKeyInput() const { return firstKey_; }
    QLineEdit *secondKeyInput() const { return secondKey_; }
    QWidget *gatewaySection() const { return gatewaySection_; }
    // Saves at once, or first asks when the save would remove another
    // gateway's saved keys (the server keeps the chosen gateway's keys only).
    void savePaymentConfig();
    // The open "remove the saved keys?" question, if any.
    QDialog *removalQuestion() const { return question_; }

private:
    void chooseMode(const QString &mode);
    void chooseGateway(const QString &gateway);
    void toggleMethod(const QString &method);
    void refresh();
    QStringList gatewaysLosingKeys() const;
    void save();

    SchoolSettingsService &settings_;
    QString schoolId_;
    QString mode_;
    QString gateway_;
    QStringList methods_;  // a set in the order of insertion
    QString storedGateway_;
    cloud::ValueMap savedKeys_;
    cloud::ListenerRegistration savedListener_;

    settings::Banner *banner_;
    settings::ChoiceSegments *modes_;
    QLabel *modeDescription_;
    QWidget *gatewaySection_;
    QMap<QString, Chip *> chips_;
    QMap<QString, StatusPill *> activeMarks_;
    QLabel *gatewayDescription_;
    QLabel *firstLabel_;
    QLabel *secondLabel_;
    QLineEdit *firstKey_;
    QLineEdit *secondKey_;
    QMap<QString, QCheckBox *> methodBoxes_;
    settings::SaveButton *save_;
    QPointer<QDialog> question_;
};

}  // namespace lorvane

/*
 * Fixes the shared family settings screen to the student role, so callers supply only a parent.
 */
#pragma once

#include "lib/screens/shared/family/family_settings_screen.h"

namespace lorvane {

class StudentSettingsScreen : public FamilySettingsScreen {
    Q_OBJECT
public:
    explicit StudentSettingsScreen(QWidget *parent = nullptr) : FamilySettingsScreen(FamilyRole::Student, parent) {}
};

}  // namespace lorvane

/*
 * Fixes the shared family settings screen to the parent's role and adds nothing else.
 */
#pragma once

#include "lib/screens/shared/family/family_settings_screen.h"

namespace lorvane {

class ParentSettingsScreen : public FamilySettingsScreen {
    Q_OBJECT
public:
    explicit ParentSettingsScreen(QWidget *parent = nullptr) : FamilySettingsScreen(FamilyRole::Parent, parent) {}
};

}  // namespace lorvane

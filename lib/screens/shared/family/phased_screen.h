#pragma once

#include "lib/screens/shared/family/family_kit.h"
#include "lib/screens/shared/family/family_subject.h"

namespace lorvane::family {

// A family screen whose body is about the subject's class: until the subject is
// ready it shows what every such screen shows instead.
class PhasedScreen : public FamilyScreen {
protected:
    using FamilyScreen::FamilyScreen;

    // For a subject that is not ready, sets `face` and fills the body with the
    // progress indicator (still waiting), nothing (no child) or `notLinked`
    // under the child switcher (no record or no class), and returns true. A
    // ready subject is left to the screen: false.
    template <typename Face>
    bool showUnready(const FamilySubject &subject, const QString &notLinked, Face &face)
    {
        switch (subject.phase) {
        case FamilySubject::Phase::Waiting:
            face = Face::Loading;
            showLoading();
            return true;
        case FamilySubject::Phase::NoChild:
            face = Face::Empty;
            clearBody();
            return true;
        case FamilySubject::Phase::NotLinked:
            face = Face::NotLinked;
            clearBody();
            addSwitcherIfMany();
            addToBody(notice(notLinked));
            addStretch();
            return true;
        case FamilySubject::Phase::Ready:
            break;
        }
        return false;
    }
};

}  // namespace lorvane::family

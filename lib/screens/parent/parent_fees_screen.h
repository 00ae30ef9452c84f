#pragma once

#include "lib/screens/shared/family/fees_view.h"

namespace lorvane {

// The selected child's fees with the payment-link request, term bills and
// receipts; always a page over the portal.
class ParentFeesScreen : public FeesView {
    Q_OBJECT
public:
    explicit ParentFeesScreen(QWidget *parent = nullptr);
};

}  // namespace lorvane

#!/usr/bin/env python3
"""The layer check refuses an include whichever way it is written."""
import pathlib
import sys
import unittest

TOP = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(TOP / "scripts"))
import check_layers  # noqa: E402

# (including file, include as written, refused)
CASES = [
    ("lib/screens/accountant/payments_tab.cpp", "payments_tab.h", False),
    ("lib/screens/accountant/payments_tab.cpp", "../shared/live_list.h", False),
    ("lib/screens/accountant/payments_tab.cpp", "../admin/admin_layout.h", True),
    ("lib/screens/accountant/payments_tab.cpp", "lib/screens/admin/admin_layout.h", True),
    ("lib/services/cloud_app.cpp", "../screens/admin/admin_layout.h", True),
    ("lib/widgets/busy_button.cpp", "../../platform/cloud/postgres/postgres_store.h", True),
    ("lib/screens/shared/document_preview_page.cpp", "platform/plugins/printing/printing_plugin.h", False),
    ("lib/screens/shared/document_preview_page.cpp", "platform/plugins/printing/qt_printing.h", True),
    ("lib/screens/shared/document_preview_page.cpp", "../../../platform/plugins/printing/pdf_preview.h", True),
    ("platform/cloud/database.cpp", "../../lib/services/cloud_app.h", True),
    ("lib/screens/accountant/payments_tab.cpp", "platform/cloud/database.h", True),
    ("lib/screens/shared/family/family_kit.cpp", "../../../../platform/cloud/database.h", True),
    ("lib/screens/accountant/payments_tab.cpp", "platform/cloud/listener_registration.h", False),
    ("lib/screens/accountant/payments_tab.cpp", "platform/cloud/snapshot.h", False),
    ("lib/services/finance_service.cpp", "platform/cloud/database.h", False),
    ("lib/providers/provider_container.cpp", "platform/cloud/database.h", False),
    ("lib/screens/admin/dashboard_body.cpp", "lib/services/store_steps.h", True),
    ("lib/screens/teacher/daily_roll.cpp", "../../services/portal_plumbing.h", True),
    ("lib/screens/teacher/daily_roll.cpp", "lib/services/students_service.h", False),
    ("lib/services/org_service.cpp", "portal_plumbing.h", False),
]


class IncludesWrittenAnyWay(unittest.TestCase):
    def test_table(self):
        for source, include, refused in CASES:
            with self.subTest(source=source, include=include):
                self.assertTrue((TOP / source).is_file(), source)
                rule = check_layers.check_file(TOP / source, include)
                self.assertEqual(rule is not None, refused, rule)


if __name__ == "__main__":
    unittest.main()

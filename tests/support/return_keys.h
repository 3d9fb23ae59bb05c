#pragma once

#include "views/personnel/save_file_chooser.h"
#include "widgets/file_picker.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

// Return typed in any field of a shown form asks for no file: neither an
// open nor a save dialog comes up, whichever button the form makes its
// default. The form is shown for it and may be closed by what Return does.
inline void expect_return_opens_no_file(QDialog& dialog, const char* what) {
    SCOPED_TRACE(what);
    SaveFileChooserSeam::reset();
    FileChooserSeam::reset();
    // A chooser that is asked after all gets a cancelled answer, not a person.
    for (int i = 0; i < 8; ++i) {
        SaveFileChooserSeam::set_next_answer(QString());
        FileChooserSeam::set_next_answer(QString());
    }
    dialog.show();
    QApplication::processEvents();
    for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
        QPointer<QLineEdit> alive(field);
        if (!dialog.isVisible())
            break;
        if (!field->isVisible() || !field->isEnabled())
            continue;
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_Return);
        QApplication::processEvents();
        if (!alive)
            break;
    }
    if (dialog.isVisible())
        QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_TRUE(SaveFileChooserSeam::requests().empty())
        << "asked to save " << SaveFileChooserSeam::requests().front().title.toStdString();
    EXPECT_TRUE(FileChooserSeam::requests().empty())
        << "asked to open " << FileChooserSeam::requests().front().title.toStdString();
    SaveFileChooserSeam::reset();
    FileChooserSeam::reset();
}

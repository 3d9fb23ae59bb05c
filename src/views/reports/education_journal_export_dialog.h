#pragma once

#include "core/value.h"

#include <QDialog>
#include <QStringList>

#include <vector>

class QComboBox;
class QListWidget;

// What the journal export goes on with once the dialog was accepted.
struct EducationJournalExportData {
    int year = 0;
    // Every listed class, in list order.
    QStringList class_ids;
    QStringList class_names;
};

// Picks the year of the education business journal. The journal always
// covers every class given, so the classes are only listed, never chosen.
class EducationJournalExportDialog : public QDialog {
    Q_OBJECT

public:
    explicit EducationJournalExportDialog(const std::vector<Document>& classes,
                                          const std::vector<int>& available_years = {},
                                          QWidget* parent = nullptr);

    EducationJournalExportData get_data() const;

private:
    QComboBox* _year = nullptr;
    QListWidget* _classes = nullptr;
};

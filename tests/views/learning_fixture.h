#pragma once

// Shared by the grade screen tests: the lesson fixture's class (three active
// students and one inactive on its roster, today 15/06/2026) with grade
// columns written straight into the store, and reads of what was saved.

#include "models/grade_column.h"
#include "repositories/grade_repository.h"
#include "services/grade_service.h"
#include "views/lesson_fixture.h"
#include "views/personnel/save_file_chooser.h"
#include "widgets/file_picker.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include <array>
#include <optional>
#include <tuple>

class LearningFixture : public LessonFixture {
protected:
    void SetUp() override {
        LessonFixture::SetUp();
        SaveFileChooserSeam::reset();
        FileChooserSeam::reset();
        owner = actor_of(QStringLiteral("chu"));
    }
    void TearDown() override {
        SaveFileChooserSeam::reset();
        FileChooserSeam::reset();
        LessonFixture::TearDown();
    }

    struct Mark {
        QString student_id;
        Value score;
        QString note{};
    };
    QString add_column(const QString& class_id, const QString& name, const QDate& day,
                       const std::vector<Mark>& marks, const QString& notes = {}) {
        std::vector<Document> records;
        for (const Mark& mark : marks)
            records.push_back(Document{{QStringLiteral("student_id"), mark.student_id},
                                       {QStringLiteral("score"), mark.score},
                                       {QStringLiteral("note"), mark.note}});
        Document doc =
            build_grade_entry_doc(center, class_id, name, day_value(day), records, {.notes = notes});
        return GradeRepository().insert(doc);
    }

    static Value day_value(const QDate& day) {
        return Value(DateTime::from_civil(day.year(), day.month(), day.day()));
    }

    std::vector<Document> columns_of(const QString& class_id) const {
        return GradeRepository().find_by_class(class_id);
    }

    // The student's stored record in the column; nothing without one.
    static std::optional<Document> record_of(const Document& column, const QString& student_id) {
        for (const Value& record : column[u"records"].as_array())
            if (record.as_document().value(u"student_id").text() == student_id)
                return record.as_document();
        return std::nullopt;
    }

    // The row of the student's name in a table whose first column holds names.
    static int row_of(const QTableWidget* table, const QString& name, int column = 0) {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, column) && table->item(row, column)->text() == name)
                return row;
        return -1;
    }

    static QString last_warning() {
        QString text;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            if (shown.kind == MessageBoxSeam::Kind::Warning)
                text = shown.text;
        return text;
    }

    GradeService grades;
    ActorScope owner;
    // Workbooks that tests write and read.
    QTemporaryDir files;
};

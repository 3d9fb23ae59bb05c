/*
 * Shows one assessment as a form and turns the form back into a document. The constructor fills
 * the widgets from the stored record, or from an empty document for a new one, and "Lưu" runs
 * _save, which either accepts the dialog or keeps it open. The caller then calls get_data, which
 * reads the widgets directly, so the dialog object must still exist at that point. Subject scores
 * travel as plain text, one line a subject, and the two helpers for writing and reading that text
 * must agree on its layout.
 */
#include "views/placement/placement_dialog.h"

#include "models/placement.h"
#include "utils/display_dates.h"
#include "views/centers/center_form_kit.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Empty, or text that does not read as a number, gives none.
Value score_of(const QString& text) {
    return read_placement_score(Value(text.trimmed())).value_or(Value());
}

// Reads the layout that subject_lines_text writes: subject, score and note divided by "|".
// "Speaking | 6.0 | ok" gives subject "Speaking", the score read from "6.0" and note "ok". Text
// after a third bar is dropped.
Array parse_subject_lines(const QString& text) {
    Array entries;
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        // Blank lines make no entry, so empty lines between or after the subjects do no harm.
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(u'|');
        // Gives empty text for a column the line does not have, so "Listening" alone is an entry
        // without score or note instead of a read past the end of the list.
        const auto part = [&parts](qsizetype index) {
            return index < parts.size() ? parts[index].trimmed() : QString();
        };
        entries.push_back(Document{{QStringLiteral("subject"), part(0)},
                                   {QStringLiteral("score"), score_of(part(1))},
                                   {QStringLiteral("note"), part(2)}});
    }
    return entries;
}

QString subject_lines_text(const Array& entries) {
    QStringList lines;
    for (const Value& entry : entries) {
        const Document& item = entry.as_document();
        // The bar before the score is written even when the score is missing; otherwise a note
        // would move into the second column and be read back as a score.
        QString line = item.value(u"subject").text() + QStringLiteral(" | ") +
                       format_placement_score(item.value(u"score"));
        const QString note = item.value(u"note").text();
        if (!note.isEmpty())
            line += QStringLiteral(" | ") + note;
        lines << line;
    }
    return lines.join(u'\n');
}

QLabel* section_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 600; background: transparent;"));
    return label;
}

}  // namespace

PlacementDialog::PlacementDialog(const std::vector<Document>& students, const QString& placement_type,
                                 const std::optional<Document>& record, QWidget* parent)
    : FormDialog(parent), _placement_type(placement_type), _record(record) {
    // A new record reads from an empty document, so the same lines fill the fields in both cases.
    const Document stored = record.value_or(Document());
    setWindowTitle((record ? QStringLiteral("Sửa") : QStringLiteral("Thêm")) + QStringLiteral(" — ") +
                   placement_type_label(placement_type));
    setModal(true);
    style_center_form(this);
    // The fields scroll over a footer that stays in view: on a low screen
    // they keep their heights instead of being pressed over one another.
    QVBoxLayout* footer = nullptr;
    // The call also sets `footer`: `root` is the layout of the scrolling fields, `footer` that of
    // the fixed button row.
    QVBoxLayout* root = build_scrolling_frame(this, footer);
    root->setSpacing(10);
    setMinimumSize(clamp_size_to_screen(560, 420, parent));

    auto* form = new QFormLayout();
    form->setSpacing(10);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _student = new QComboBox(this);
    // Needs _student to exist already, as it only fills the box.
    _build_student_box(students);
    form->addRow(QStringLiteral("Học viên *"), _student);
    _date = make_date_line_edit(stored.value(u"assessment_date"), !record, this);
    form->addRow(QStringLiteral("Ngày đánh giá"), _date);
    _level = add_form_text_row(form, QStringLiteral("Trình độ / xếp loại"), stored.value(u"level").text());
    _overall = add_form_text_row(form, QStringLiteral("Điểm tổng"),
                                 format_placement_score(stored.value(u"overall_score")));
    _teacher = add_form_text_row(form, QStringLiteral("Giáo viên"), stored.value(u"teacher_name").text());
    root->addLayout(form);

    root->addWidget(section_label(QStringLiteral("Điểm theo môn (mỗi dòng: Môn | Điểm | Ghi chú)"), this));
    _subjects = new QPlainTextEdit(subject_lines_text(stored.value(u"subject_scores").as_array()), this);
    _subjects->setPlaceholderText(QStringLiteral("Listening | 7.5\nSpeaking | 6.0 | Cần luyện thêm"));
    _subjects->setMaximumHeight(120);
    root->addWidget(_subjects);

    // For other types _comment stays null; _save and get_data both test for that before using it.
    if (placement_type == u"exit") {
        root->addWidget(section_label(QStringLiteral("Nhận xét giáo viên *"), this));
        _comment = new QPlainTextEdit(stored.value(u"teacher_comment").text(), this);
        _comment->setMaximumHeight(100);
        root->addWidget(_comment);
    }

    _notes = new QPlainTextEdit(stored.value(u"notes").text(), this);
    _notes->setPlaceholderText(QStringLiteral("Ghi chú thêm"));
    _notes->setMaximumHeight(60);
    root->addWidget(_notes);
    root->addStretch(1);

    QPushButton* save = add_form_footer(footer, this, QStringLiteral("Lưu"));

    // Comes after every field has been made and filled with its stored text.
    watch_unsaved_changes(save);
    // Opens as tall as its fields when the screen allows it.
    const int height =
        root->parentWidget()->sizeHint().height() + footer->parentWidget()->sizeHint().height();
    resize(clamp_size_to_screen(600, height, parent));
    connect(save, &QPushButton::clicked, this, &PlacementDialog::_save);
}

// Each item shows a name and carries the student's id as its data, which is what get_data reads.
// For a new record Qt selects the first student added, so the box has a choice from the start
// unless the list is empty.
void PlacementDialog::_build_student_box(const std::vector<Document>& students) {
    if (!_record) {
        for (const Document& student : students)
            _student->addItem(student.value(u"full_name").text(), student.value(u"_id").text());
        return;
    }
    // A saved record never moves to another student: the box names the
    // record's own student and cannot be changed, even when that student is
    // no longer offered (inactive or deleted).
    const QString own = _record->value(u"student_id").text();
    // The id is the fallback label: for a record of "s7" with no such student in the list, the box
    // reads "s7".
    QString label = own;
    for (const Document& student : students)
        if (student.value(u"_id").text() == own)
            label = student.value(u"full_name").text();
    _student->addItem(label, own);
    // A disabled box still returns its current data, so get_data hands back the same student id.
    _student->setEnabled(false);
}

// Stands between the button and accept(), and the comment is all it checks: an empty level or a
// score that does not read as a number does not hold the form open. A comment of spaces counts as
// missing.
void PlacementDialog::_save() {
    // Only a new exit assessment demands the comment; an edit saves as it is.
    if (_comment && !_record && _comment->toPlainText().trimmed().isEmpty()) {
        show_warning(this, QStringLiteral("Thiếu thông tin"),
                     QStringLiteral("Nhập nhận xét giáo viên cho đầu ra."));
        _comment->setFocus();
        return;
    }
    accept();
}

Document PlacementDialog::get_data() const {
    Document data;
    const QString student_id = _student->currentData().toString();
    // No student is passed on as an empty value, not as empty text.
    data.set(QStringLiteral("student_id"), student_id.isEmpty() ? Value() : Value(student_id));
    data.set(QStringLiteral("placement_type"), _placement_type);
    const QString date = date_line_edit_text(_date);
    // An empty date skips the formatter and stays empty text.
    data.set(QStringLiteral("assessment_date"),
             date.isEmpty() ? QString() : format_admission_date(Value(date)));
    data.set(QStringLiteral("level"), _level->text().trimmed());
    // Text that is not a number is saved as no score, the same as an empty field.
    data.set(QStringLiteral("overall_score"), score_of(_overall->text()));
    data.set(QStringLiteral("teacher_name"), _teacher->text().trimmed());
    data.set(QStringLiteral("subject_scores"), parse_subject_lines(_subjects->toPlainText()));
    // The key is set for an entrance assessment too, with empty text, so the document has the same
    // keys for both types.
    data.set(QStringLiteral("teacher_comment"), _comment ? _comment->toPlainText().trimmed() : QString());
    data.set(QStringLiteral("notes"), _notes->toPlainText().trimmed());
    return data;
}

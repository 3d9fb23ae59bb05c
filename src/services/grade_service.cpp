/*
 * Stores the score columns of classes, imports them from grade files and turns them into averages
 * and reports. Changes pass _change_refused first and then look the class up for the actor, so a
 * refusal or an unreachable class ends the call before anything is written. Both import forms
 * match file rows to students and hand their columns to save_entry, directly or through
 * save_multi_entries; score records are written nowhere else here. Reports work the other way:
 * _reports_of loads rosters, columns and teacher names for a whole set of classes, and _report_of
 * joins them in memory. Those two check no rights themselves, so their callers pass only classes
 * the actor was given.
 */
#include "services/grade_service.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/grade_column.h"
#include "reports/grade_templates.h"
#include "services/own_references.h"
#include "services/page_rights.h"
#include "utils/display_dates.h"
#include "utils/search_text.h"

#include <QHash>
#include <QSet>

#include <exception>
#include <memory>

namespace {

const QString GRADE_AUDIT_MODULE = QStringLiteral("learning");
const QString NO_RIGHT_TO_SAVE = QStringLiteral("Không có quyền nhập điểm lớp này.");
const QString NO_RIGHT_TO_CONFIGURE = QStringLiteral("Không có quyền cấu hình bảng điểm lớp này.");
const QString NO_RIGHT_TO_REMARK = QStringLiteral("Không có quyền lưu nhận xét lớp này.");
const QString ENTRY_NOT_FOUND = QStringLiteral("Không tìm thấy cột điểm.");
const QString GRADE_CLASS_NOT_FOUND = QStringLiteral("Không tìm thấy lớp.");
const QString NO_MATCH = QStringLiteral("Không khớp học viên nào trong lớp. Kiểm tra lại Họ tên/SĐT.");
// The field of the class document that holds the remarks, a map from a student's id in hex to the
// remark's text.
const QString REMARKS_FIELD = QStringLiteral("grade_report_remarks");
// The pages that let an account enter grades.
const QStringList GRADE_PAGES = {QStringLiteral("learning"), QStringLiteral("classes")};

QString id_text(const Document& doc) {
    return doc.value(u"_id").text();
}

// For the update document, which save_entry writes field by field; build_grade_entry_doc is given
// the actor's id as text instead.
Value teacher_user_value(const ActorScope& actor) {
    return Value(to_object_id(QStringView(actor.user_id)));
}

// The class's active students by name (case-folded) and by phone; a later
// student of the roster takes a shared key.
class StudentMatcher {
public:
    // Blank phones are left out of the table, or the students without one would all compete for
    // the same empty key. With two students named "An", ids a1 and then a2, the name leads to a2.
    explicit StudentMatcher(const std::vector<Document>& students) {
        for (const Document& student : students) {
            const QString id = id_text(student);
            _by_name.insert(fold_case(trimmed_field(student, u"full_name")), id);
            if (const QString phone = trimmed_field(student, u"contact_phone"); !phone.isEmpty())
                _by_phone.insert(phone, id);
        }
    }

    // The student of a file row by its name, else by its phone; empty when
    // none, and the row's name is then remembered for the answer.
    QString match(const QString& full_name, const QString& contact_phone) {
        // The name decides before the phone: a row whose name is found goes to that student even
        // when its phone belongs to another. The phone is tried only after the name has found
        // nobody.
        QString id = _by_name.value(fold_case(full_name.trimmed()));
        if (id.isEmpty() && !contact_phone.trimmed().isEmpty())
            id = _by_phone.value(contact_phone.trimmed());
        // The name is kept as the file wrote it, once for each row that failed, so the same
        // stranger on two rows counts as two.
        if (id.isEmpty())
            _unmatched << full_name;
        return id;
    }

    // A line break and "(4 dòng không khớp: A, B, C...)"; empty when every row matched.
    QString unmatched_line() const {
        if (_unmatched.isEmpty())
            return {};
        // With A, B, C and D unmatched the line says 4 and names A, B and C. The names are filled
        // in by the last arg call, so a "%1" inside a name is not taken for a placeholder.
        return QStringLiteral("\n(%1 dòng không khớp: %2...)")
            .arg(_unmatched.size())
            .arg(_unmatched.mid(0, 3).join(QStringLiteral(", ")));
    }

private:
    // Case-folded, trimmed full name to student id.
    QHash<QString, QString> _by_name;
    QHash<QString, QString> _by_phone;
    QStringList _unmatched;
};

// Copies only the ServiceResult part; the fields that belong to imports alone keep their defaults,
// so needs_confirmation has to be set afterwards where it is wanted.
GradeImportResult import_answer(const ServiceResult& result) {
    GradeImportResult answer;
    static_cast<ServiceResult&>(answer) = result;
    return answer;
}

// A file filled for another class is imported only once the user agreed.
std::optional<GradeImportResult> other_class_question(const std::optional<Document>& classroom,
                                                      const QString& file_class_name,
                                                      const GradeImportOptions& options) {
    // No question is asked when the user has already agreed, when the file names no class, when
    // the names agree apart from case and outer blanks ("10a1 " and "10A1"), or when the class
    // cannot be read. That last case is left to save_entry, which refuses it.
    const QString written = file_class_name.trimmed();
    const QString name = classroom ? trimmed_field(*classroom, u"name") : QString();
    if (options.confirm_other_class || written.isEmpty() || !classroom ||
        fold_case(written) == fold_case(name))
        return std::nullopt;
    // The question travels as a failed result, so a caller that ignores the flag still sees that
    // nothing was saved. Both names go in with one arg call, which keeps a "%2" inside the file's
    // class name from being replaced.
    GradeImportResult asked = import_answer(ServiceResult::failure(
        QStringLiteral("File điểm ghi lớp «%1», không phải lớp «%2». Vẫn nhập điểm vào lớp «%2»?")
            .arg(written, name)));
    asked.needs_confirmation = true;
    return asked;
}

Value day_value(const QDate& day) {
    return Value(DateTime::from_civil(day.year(), day.month(), day.day()));
}

// The rows of a class's roster by the text of their students' ids, for the
// columns' records. Records mostly follow the roster's order, so the row
// after the last one found is tried before the table.
class RosterPlaces {
public:
    // The students' ids must be filled in before this runs, because the tables are built from them
    // here and never refreshed.
    explicit RosterPlaces(const std::vector<GradeReportRow>& rows)
        : _rows(rows), _repeated(rows.size()), _object_ids(rows.size()) {
        _by_id.reserve(qsizetype(rows.size()));
        for (size_t row = 0; row < rows.size(); ++row) {
            const QString id = rows[row].student_id.trimmed();
            // The first row of a student wins. For the ids a, b, a only the third row is marked as
            // repeated; it gets no table entry, and first_row(2) gives 0.
            _repeated[row] = _by_id.contains(id);
            if (_repeated[row])
                continue;
            _by_id.insert(id, row);
            // A record that holds the id itself names the row whose text is its hex.
            if (const std::optional<ObjectId> object_id = ObjectId::from_hex(id);
                object_id && object_id->hex() == id) {
                // An id that parses but is spelled differently from its own hex() stays out of
                // this table, so a record holding the ObjectId finds a row only where comparing
                // the texts would find it too.
                _object_ids[row] = object_id;
                _by_object_id.insert(*object_id, row);
            }
        }
    }

    // The row whose scores a listed twice student's later row repeats; its own for others.
    size_t first_row(size_t row) const {
        return _repeated[row] ? _by_id.value(_rows[row].student_id.trimmed()) : row;
    }

    // The first row whose trimmed id is the text of the record's student id,
    // trimmed; nothing for none.
    std::optional<size_t> row_of(const Document& record) {
        // ObjectIds are compared as they are, which saves making a hex text for each record of
        // each column.
        const Value& value = record[u"student_id"];
        if (value.is_object_id())
            return _row_of(value.as_object_id());
        if (value.is_string()) {
            // Read in place: the record's text is neither copied nor trimmed
            // unless it has blanks to trim.
            const QString& id = value.as_string();
            // The empty test has to come first: front() and back() may not be called on an empty
            // string.
            if (id.isEmpty() || !(id.front().isSpace() || id.back().isSpace()))
                return _row_of(id);
        }
        // Reached by texts with outer blanks and by values that are neither a string nor an
        // ObjectId.
        return _row_of(value.text().trimmed());
    }

private:
    // Records mostly follow the roster's order: the row after the last one
    // found is tried before the tables.
    bool _next_is(const QString& id) const {
        // The bound is tested first because _next equals the row count once the last row has been
        // found. A repeated row is never offered, so the shortcut gives the same first row as the
        // table.
        return _next < _rows.size() && !_repeated[_next] && _rows[_next].student_id == id;
    }
    // Repeated rows need no test of their own here: their entry in _object_ids stays empty, and an
    // empty optional equals no id.
    bool _next_is(const ObjectId& id) const { return _next < _rows.size() && _object_ids[_next] == id; }

    // Shared by both kinds of id. For records in the order of rows 0, 1, 2 no table is searched;
    // when the next column starts again at row 0, _next is 3, the table answers 0 and _next
    // becomes 1. A record of nobody on the roster leaves _next where it was, so the following
    // record can still use the shortcut.
    template <typename Id, typename Table>
    std::optional<size_t> _found(const Id& id, const Table& table) {
        if (_next_is(id))
            return _next++;
        const auto it = table.constFind(id);
        if (it == table.constEnd())
            return std::nullopt;
        _next = *it + 1;
        return *it;
    }
    std::optional<size_t> _row_of(const QString& id) { return _found(id, _by_id); }
    std::optional<size_t> _row_of(const ObjectId& id) { return _found(id, _by_object_id); }

    // A reference, not a copy: the rows must outlive this object and keep their number, order and
    // ids while it is in use. Filling in scores and averages meanwhile does no harm.
    const std::vector<GradeReportRow>& _rows;
    std::vector<bool> _repeated;  // the student is on an earlier row too
    // Empty for a repeated row and for an id that is not the plain hex of an ObjectId.
    std::vector<std::optional<ObjectId>> _object_ids;
    QHash<QString, size_t> _by_id;
    QHash<ObjectId, size_t> _by_object_id;
    // The row to try next; it may be one past the end.
    size_t _next = 0;
};

}  // namespace

// Gives the text to show when the change is refused and nothing when it may go on. The oversight
// role is tested first, so such an account reads that it may not edit rather than the caller's
// refusal. The class is not looked at here; each caller checks it separately.
std::optional<QString> GradeService::_change_refused(const ActorScope& actor, const QString& refusal) const {
    if (const std::optional<QString> read_only =
            oversight_mutation_denied(actor.role, QStringLiteral("sửa điểm")))
        return read_only;
    if (!actor_holds_any_page(actor, GRADE_PAGES))
        return refusal;
    return std::nullopt;
}

std::vector<Document> GradeService::list_classes(const ActorScope& actor, const QString& school_year,
                                                 const QString& semester) const {
    return _classes.list_classes(actor, {.school_year = school_year, .semester = semester});
}

std::optional<Document> GradeService::get_class(const ActorScope& actor, const QString& class_id) const {
    return _classes.get_class(actor, class_id);
}

std::vector<Document> GradeService::get_class_students(const ActorScope& actor,
                                                       const QString& class_id) const {
    return _classes.get_class_students(actor, class_id, true);
}

// The given documents serve only for their ids. Each class is read again for this actor, so one
// the actor cannot get drops out together with its students, and the rosters come from the stored
// documents rather than from the caller's.
std::map<QString, std::vector<Document>> GradeService::get_classes_students(
    const ActorScope& actor, const std::vector<Document>& classes) const {
    std::vector<Document> visible;
    for (const Document& classroom : classes)
        if (std::optional<Document> stored = get_class(actor, id_text(classroom)))
            visible.push_back(std::move(*stored));
    return _classes.roster_students(visible, true);
}

// Expects a class that the caller has already obtained for its actor; no access check is made
// here.
std::vector<Document> GradeService::_entries_of(const Document& classroom) const {
    return _repo.find_by_class(id_text(classroom));
}

// An empty list means either a class without columns or one the actor cannot get; the two look the
// same to the caller.
std::vector<Document> GradeService::list_entries(const ActorScope& actor, const QString& class_id) const {
    const std::optional<Document> classroom = get_class(actor, class_id);
    return classroom ? _entries_of(*classroom) : std::vector<Document>{};
}

std::optional<Document> GradeService::get_entry(const ActorScope& actor, const QString& entry_id) const {
    std::optional<Document> entry = _repo.find_by_id(entry_id);
    // The branch check stands first because the class lookup after it reads through entry. A
    // column is also withheld when the actor cannot get its class, with the same empty answer as
    // for an unknown id.
    if (!assert_branch_access(actor, entry) || !get_class(actor, entry->value(u"class_id").text()))
        return std::nullopt;
    return entry;
}

// A given entry_id changes that column, its name and day included. Without one, the class's column
// of the same day and name is updated, and only when there is none is a new one inserted. Saving
// "Quiz 1" twice for one day therefore leaves one column with the second call's records.
ServiceResult GradeService::save_entry(const ActorScope& actor, const QString& class_id,
                                       const QString& grade_name, const Value& grade_date,
                                       const std::vector<Document>& records, const QString& notes,
                                       const QString& entry_id) {
    if (const std::optional<QString> refused = _change_refused(actor, NO_RIGHT_TO_SAVE))
        return ServiceResult::failure(*refused);
    const std::optional<Document> classroom = get_class(actor, class_id);
    if (!classroom || actor.center_id.isEmpty())
        return ServiceResult::failure(NO_RIGHT_TO_SAVE);

    GradeEntryFields fields;
    // The branch is taken from the class, not from the actor, and is left unset when the class has
    // none.
    if (const QString campus = trimmed_field(*classroom, u"branch_id"); !campus.isEmpty())
        fields.branch_id = campus;
    fields.teacher_user_id = actor.user_id;
    fields.notes = notes;
    Document built;
    try {
        built = build_grade_entry_doc(actor.center_id, id_text(*classroom), grade_name, grade_date, records,
                                      fields);
    } catch (const ValidationError& e) {
        return ServiceResult::failure(e.message());
    }
    // The ids are read from the built document, so the ones checked are the ones that will be
    // stored. A single student from elsewhere refuses the whole column.
    QStringList students;
    for (const Value& record : built[u"records"].as_array())
        students << record.as_document().value(u"student_id").text();
    if (names_foreign_documents(actor, QStringLiteral("students"), students))
        return ServiceResult::failure(QStringLiteral("Học viên không thuộc cơ sở này."));
    // From here on the name is the built one, not the argument, so the lookup, the messages and
    // the stored column agree on one spelling.
    const QString name = built.value(u"grade_name").text();
    const QString taken = QStringLiteral("Lớp đã có cột điểm «%1» ngày %2.")
                              .arg(name, format_grade_date(built.value(u"grade_date")));

    // The name and day are missing on purpose: when a column is found by its key they are already
    // right, and they are added below only for a given entry_id, which may rename or move it.
    Document update{{QStringLiteral("records"), built.value(u"records")},
                    {QStringLiteral("notes"), built.value(u"notes")},
                    {QStringLiteral("teacher_user_id"), teacher_user_value(actor)}};
    // The class's column of that day and name: checked here because the
    // local copy has no unique index to refuse a second one.
    const std::optional<Document> same_key =
        _repo.find_by_class_and_entry(id_text(*classroom), built.value(u"grade_date"), name);
    QString saved_id;
    try {
        if (const QString given = entry_id.trimmed(); !given.isEmpty()) {
            // Only a column of this class is changed through this class.
            const std::optional<Document> existing = get_entry(actor, given);
            if (!existing || existing->value(u"class_id").text() != id_text(*classroom))
                return ServiceResult::failure(ENTRY_NOT_FOUND);
            // The key may well be held by the column being saved, when neither name nor day
            // changed, hence the comparison of ids. Renaming "Quiz 1" to "Quiz 2" is refused only
            // if another column of that day has that name.
            if (same_key && id_text(*same_key) != id_text(*existing))
                return ServiceResult::failure(taken);
            update.set(QStringLiteral("grade_name"), name);
            update.set(QStringLiteral("grade_date"), built.value(u"grade_date"));
            if (!_repo.update(given, update))
                return ServiceResult::failure(ENTRY_NOT_FOUND);
            saved_id = id_text(*existing);
        } else if (same_key) {
            // The records are set as a whole and not merged: a student missing from this save has
            // no record in the column afterwards.
            saved_id = id_text(*same_key);
            if (!_repo.update(saved_id, update))
                return ServiceResult::failure(ENTRY_NOT_FOUND);
        } else {
            try {
                saved_id = _repo.insert(built);
            } catch (const DuplicateKeyError&) {
                // Another save of this day and name landed first: this one
                // takes its place as an update of that column.
                const std::optional<Document> first =
                    _repo.find_by_class_and_entry(id_text(*classroom), built.value(u"grade_date"), name);
                // If that column cannot be found or updated after all, the same error goes on to
                // the outer handler, which answers that the name and day are taken.
                if (!first || !_repo.update(id_text(*first), update))
                    throw;
                saved_id = id_text(*first);
            }
        }
    } catch (const DuplicateKeyError&) {
        // Renamed onto a column that another save created meanwhile.
        return ServiceResult::failure(taken);
    }

    // Reached only after the store has accepted the column; refused and failed saves return
    // earlier and leave no entry in the audit trail.
    _audit.log(actor.user_id, {},
               QStringLiteral("Nhập điểm lớp %1: %2").arg(classroom->value(u"name").text(), name),
               GRADE_AUDIT_MODULE, {}, actor.center_id);
    ServiceResult result = ServiceResult::success(QStringLiteral("Lưu điểm thành công."));
    // The stored column's id in all three cases, so a caller that began without an id can go on
    // editing the same column.
    result.id = saved_id;
    return result;
}

ServiceResult GradeService::save_multi_entries(const ActorScope& actor, const QString& class_id,
                                               const Value& grade_date,
                                               const std::vector<GradeColumnInput>& columns) {
    if (const std::optional<QString> refused = _change_refused(actor, NO_RIGHT_TO_SAVE))
        return ServiceResult::failure(*refused);
    // Two columns of one name and day would land in one column, the second
    // replacing the first's scores: refused before anything is saved.
    QSet<QString> names;
    for (const GradeColumnInput& column : columns) {
        // "Quiz" and " quiz " give the same key and are refused. A blank name is skipped here and
        // left to the checks of save_entry.
        const QString key = fold_case(column.grade_name.trimmed());
        if (key.isEmpty())
            continue;
        if (names.contains(key))
            return ServiceResult::failure(QStringLiteral("Tên các cột điểm không được trùng nhau."));
        names.insert(key);
    }
    // The columns are saved one by one without a common transaction, and those already stored stay
    // when a later one fails. Of three columns with one refused, the answer is a success with a
    // count of 2; a failure's text is passed on only when none was saved.
    qint64 saved = 0;
    QString last_failure;
    for (const GradeColumnInput& column : columns) {
        // No entry_id is passed, so a column that already exists for this day and name is updated.
        const ServiceResult result =
            save_entry(actor, class_id, column.grade_name, grade_date, column.records);
        if (result.ok)
            ++saved;
        else
            last_failure = result.message;
    }
    ServiceResult result =
        saved > 0
            ? ServiceResult::success(QStringLiteral("Đã lưu %1 cột điểm.").arg(saved))
            : ServiceResult::failure(last_failure.isEmpty() ? QStringLiteral("Không lưu được cột điểm nào.")
                                                            : last_failure);
    result.count = saved;
    return result;
}

// The right is checked before the file is read, so a refused account is told so rather than given
// an error about the file. import_upload repeats the check because it can also be called with an
// upload that was read earlier.
GradeImportResult GradeService::import_from_excel(const ActorScope& actor, const QString& class_id,
                                                  const QString& path, const GradeImportOptions& options) {
    if (const std::optional<QString> refused = _change_refused(actor, NO_RIGHT_TO_SAVE))
        return import_answer(ServiceResult::failure(*refused));
    return import_upload(actor, class_id, read_grade_upload(path), options);
}

GradeImportResult GradeService::import_from_excel_multi(const ActorScope& actor, const QString& class_id,
                                                        const QString& path,
                                                        const GradeImportOptions& options) {
    if (const std::optional<QString> refused = _change_refused(actor, NO_RIGHT_TO_SAVE))
        return import_answer(ServiceResult::failure(*refused));
    // The flag asks the reader for the form with several score columns, which fills upload.columns
    // instead of upload.single.
    return import_upload(actor, class_id, read_grade_upload(path, true), options);
}

GradeImportResult GradeService::import_upload(const ActorScope& actor, const QString& class_id,
                                              const GradeUpload& upload, const GradeImportOptions& options) {
    if (const std::optional<QString> refused = _change_refused(actor, NO_RIGHT_TO_SAVE))
        return import_answer(ServiceResult::failure(*refused));
    // The reader reports a bad file in the upload itself instead of throwing, so this must be
    // tested before any of the parsed rows are used.
    if (!upload.failure.isEmpty())
        return import_answer(ServiceResult::failure(upload.failure));
    StudentMatcher matcher(get_class_students(actor, class_id));
    if (upload.multi) {
        const ParsedMultiGradeFile& file = upload.columns;
        std::vector<GradeColumnInput> columns;
        // One column for each name in the file, in the file's order, because a row's scores are
        // matched to the columns by position below.
        for (const QString& name : file.column_names)
            columns.push_back({name, {}});
        bool any = false;
        for (const ParsedMultiGradeRow& row : file.rows) {
            const QString student = matcher.match(row.full_name, row.contact_phone);
            if (student.isEmpty())
                continue;
            any = true;
            // Each matched student gets a record in each column. A row with 2 scores in a file of
            // 3 columns gets an empty value in the third instead of a read past the end of its
            // scores.
            for (size_t i = 0; i < columns.size(); ++i)
                columns[i].records.push_back(Document{
                    {QStringLiteral("student_id"), student},
                    {QStringLiteral("score"), i < row.scores.size() ? Value(row.scores[i]) : Value()},
                    {QStringLiteral("note"), QString()}});
        }
        if (!any)
            return import_answer(ServiceResult::failure(NO_MATCH));
        // Asked after the matching, so a file that fits nobody fails without a question, and
        // before the save, so declining leaves the stored scores as they were.
        if (auto asked = other_class_question(get_class(actor, class_id), file.class_name, options))
            return *asked;
        ServiceResult saved = save_multi_entries(actor, class_id, day_value(file.grade_date), columns);
        // Unmatched rows do not stop the import; they are only reported behind the message of a
        // successful save.
        if (saved.ok)
            saved.message += matcher.unmatched_line();
        return import_answer(saved);
    }

    const ParsedGradeFile& file = upload.single;
    std::vector<Document> records;
    // Here a row carries one score and a note of its own, and a row without a student is left out
    // of the records.
    for (const ParsedGradeRow& row : file.rows) {
        const QString student = matcher.match(row.full_name, row.contact_phone);
        if (!student.isEmpty())
            records.push_back(Document{{QStringLiteral("student_id"), student},
                                       {QStringLiteral("score"), Value(row.score)},
                                       {QStringLiteral("note"), row.note}});
    }
    if (records.empty())
        return import_answer(ServiceResult::failure(NO_MATCH));
    if (auto asked = other_class_question(get_class(actor, class_id), file.class_name, options))
        return *asked;
    ServiceResult saved = save_entry(actor, class_id, file.grade_name, day_value(file.grade_date), records);
    if (saved.ok)
        saved.message += matcher.unmatched_line();
    return import_answer(saved);
}

// The stored formula is fitted to the columns the class has now each time it is read, since
// columns may have come or gone after it was saved. The fitted form is not written back here.
GradeFormula GradeService::_formula_of(const Document& classroom,
                                       const std::vector<Document>& columns) const {
    return normalize_formula(classroom.value(u"grade_formula"), column_id_texts(columns));
}

// A class the actor cannot get answers with the default formula, not with an error.
GradeFormula GradeService::get_grade_formula(const ActorScope& actor, const QString& class_id) const {
    const std::optional<Document> classroom = get_class(actor, class_id);
    if (!classroom)
        return default_formula();
    return _formula_of(*classroom, _entries_of(*classroom));
}

ServiceResult GradeService::save_grade_formula(const ActorScope& actor, const QString& class_id,
                                               const GradeFormula& formula) {
    if (const std::optional<QString> refused = _change_refused(actor, NO_RIGHT_TO_CONFIGURE))
        return ServiceResult::failure(*refused);
    const std::optional<Document> classroom = get_class(actor, class_id);
    if (!classroom)
        return ServiceResult::failure(NO_RIGHT_TO_CONFIGURE);
    // Passed through its document form because normalize_formula reads stored values; what is
    // saved is thus fitted to the present columns in the same way as what is read.
    const GradeFormula aligned =
        normalize_formula(Value(formula.to_document()), column_id_texts(_entries_of(*classroom)));
    if (!_class_repo.update(id_text(*classroom),
                            Document{{QStringLiteral("grade_formula"), aligned.to_document()}}))
        return ServiceResult::failure(GRADE_CLASS_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã lưu công thức tính trung bình."));
}

// The formula is fitted to the class's stored columns, not to the ones passed in, so the columns
// should come from the same class. Each given student has an entry in the map; one without an
// average holds an empty value.
std::map<QString, std::optional<double>> GradeService::compute_averages(
    const ActorScope& actor, const QString& class_id, const std::vector<Document>& students,
    const std::vector<Document>& columns) const {
    const GradeFormula formula = get_grade_formula(actor, class_id);
    std::map<QString, std::optional<double>> averages;
    for (const Document& student : students) {
        const QString id = id_text(student);
        averages[id] = compute_student_average(columns, formula, id, &GradeService::score_for_student);
    }
    return averages;
}

GradeService::ScoreMatrix GradeService::build_score_matrix(const ActorScope& actor,
                                                           const QString& class_id) const {
    return {get_class_students(actor, class_id), list_entries(actor, class_id)};
}

// The first record of the student settles the answer even when it has no readable score: with
// records (s1, none) and (s1, 8) the result for s1 is empty, not 8. An empty text can thus mean no
// record or no score. _report_of keeps the same rule.
QString GradeService::score_for_student(const Document& column, const QString& student_id) {
    const QString wanted = student_id.trimmed();
    for (const Value& element : column[u"records"].as_array()) {
        const Document& record = element.as_document();
        if (record.value(u"student_id").text().trimmed() != wanted)
            continue;
        const std::optional<double> score = read_score(record.value(u"score"));
        return score ? format_score(*score) : QString();
    }
    return {};
}

// Remembers the text of each instant and each date string it has formatted, so days that return
// across columns and classes are worked out once. Other kinds of value are formatted anew on every
// call.
QString GradeDayTexts::text_of(const Value& grade_date) {
    if (grade_date.is_date_time()) {
        const qint64 instant = grade_date.as_date_time().msecs();
        auto it = _by_instant.find(instant);
        if (it == _by_instant.end())
            it = _by_instant.emplace(instant, GradeService::format_grade_date(grade_date)).first;
        return it->second;
    }
    if (grade_date.is_string()) {
        auto it = _by_text.constFind(grade_date.as_string());
        if (it == _by_text.constEnd())
            it = _by_text.insert(grade_date.as_string(), GradeService::format_grade_date(grade_date));
        return *it;
    }
    return GradeService::format_grade_date(grade_date);
}

QString GradeService::format_grade_date(const Value& value) {
    if (const std::optional<DateTime> day = normalize_grade_date(value))
        return format_vn_date(day->to_qdatetime().date());
    // A value that cannot be read as a day is shown by its first ten characters: "sometime in May"
    // becomes "sometime i".
    return value.text().left(10);
}

// Two lines, the name above and the day in brackets below.
QString GradeService::short_column_header(const Document& column) {
    return trimmed_field(column, u"grade_name") + QStringLiteral("\n(") +
           format_grade_date(column.value(u"grade_date")) + u')';
}

QString GradeService::get_student_remark(const ActorScope& actor, const QString& class_id,
                                         const QString& student_id) const {
    const std::optional<Document> classroom = get_class(actor, class_id);
    if (!classroom)
        return {};
    // Remarks are filed under the hex text that save_student_remark makes of the id, so the id has
    // to be given in that spelling; only outer blanks are removed here.
    return classroom->value(REMARKS_FIELD).as_document().value(student_id.trimmed()).text();
}

ServiceResult GradeService::save_student_remark(const ActorScope& actor, const QString& class_id,
                                                const QString& student_id, const QString& remark) {
    if (const std::optional<QString> refused = _change_refused(actor, NO_RIGHT_TO_REMARK))
        return ServiceResult::failure(*refused);
    const std::optional<Document> classroom = get_class(actor, class_id);
    if (!classroom)
        return ServiceResult::failure(NO_RIGHT_TO_REMARK);
    // The id becomes a field name inside the map: only a real id may, so no
    // text can reach another field with a dot or an operator with a "$".
    const std::optional<ObjectId> student = to_object_id(QStringView(student_id));
    if (!student)
        return ServiceResult::failure(QStringLiteral("Học viên không hợp lệ."));
    if (names_foreign_document(actor, QStringLiteral("students"), Value(*student)))
        return ServiceResult::failure(QStringLiteral("Không tìm thấy học viên."));

    // find tells a field that is absent from one that holds something else. A dotted path can
    // create the map or go into it, but cannot go into a plain value or a null, which is why that
    // case replaces the whole field. A blank remark is stored as an empty text; its key is not
    // removed.
    const Value* stored = classroom->find(REMARKS_FIELD);
    Document fields;
    if (!stored || stored->is_document())
        // One key of the map, so remarks of other students saved meanwhile stay.
        fields.set(REMARKS_FIELD + u'.' + student->hex(), remark.trimmed());
    else
        // A map that was never a map holds no remarks to keep.
        fields.set(REMARKS_FIELD, Document{{student->hex(), remark.trimmed()}});
    if (!_class_repo.update(id_text(*classroom), fields))
        return ServiceResult::failure(GRADE_CLASS_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã lưu nhận xét."));
}

// Works on loaded data alone and reads nothing from the store. Rows follow the order of students
// and scores the order of columns, so position c means the same column in the entries, the shared
// labels, the score table and the average plan.
ClassGradeReport GradeService::_report_of(const Document& classroom, const std::vector<Document>& students,
                                          const std::vector<Document>& columns, const QString& teacher_name,
                                          GradeDayTexts& days) const {
    ClassGradeReport report;
    report.class_id = id_text(classroom);
    report.class_name = classroom.value(u"name").text();
    report.school_year = classroom.value(u"school_year").text();
    report.semester = classroom.value(u"semester").text();
    report.teacher_name = teacher_name;

    const QStringList ids = column_id_texts(columns);
    const GradeFormula formula = normalize_formula(classroom[u"grade_formula"], ids);
    // Made once for the class, then applied to each row by column position.
    const AveragePlan plan(ids, formula);

    // What every row repeats of a column, worked out once and shared.
    auto shared = std::make_shared<GradeReportScores::Columns>();
    shared->entry_ids.reserve(columns.size());
    shared->labels.reserve(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        const QString day = days.text_of(columns[c][u"grade_date"]);
        const QString name = columns[c][u"grade_name"].text();
        const QString& id = ids[qsizetype(c)];
        report.entries.push_back({id, name + QStringLiteral(" (") + day + u')', name, day});
        shared->entry_ids.push_back(id);
        shared->labels.push_back(name);
    }

    QHash<QString, QString> remarks;
    for (const auto& [student, remark] : classroom[REMARKS_FIELD].as_document())
        if (!remarks.contains(student))
            remarks.insert(student, remark.text());

    // The rows get their final number and ids here, before RosterPlaces is built over them.
    report.rows.resize(students.size());
    for (size_t row = 0; row < students.size(); ++row) {
        const Document& student = students[row];
        GradeReportRow& line = report.rows[row];
        line.student_id = id_text(student);
        line.full_name = student[u"full_name"].text();
        line.contact_phone = student[u"contact_phone"].text();
        line.remark = remarks.value(line.student_id);
    }

    // The score of each row in each column, as numbers: a student's first
    // record in a column counts, as score_for_student says.
    const size_t width = columns.size();
    // One flat table, row after row: with 3 columns, row 2 and column 1 lie at 2 * 3 + 1 = 7.
    std::vector<std::optional<double>> values(students.size() * width);
    // Kept apart from the values because an empty value may also come from a record without a
    // score. Without these marks a later record of the same student would fill that gap and break
    // the rule that the first one counts.
    std::vector<bool> taken(values.size());
    RosterPlaces places(report.rows);
    for (size_t c = 0; c < width; ++c) {
        for (const Value& element : columns[c][u"records"].as_array()) {
            const Document& record = element.as_document();
            const std::optional<size_t> row = places.row_of(record);
            // Records of students who are not on the roster are skipped; they remain stored but do
            // not show in the report.
            if (!row || taken[*row * width + c])
                continue;
            taken[*row * width + c] = true;
            values[*row * width + c] = read_score(record[u"score"]);
        }
    }
    for (size_t row = 0; row < report.rows.size(); ++row) {
        // Only a student's first row received scores above. If row 2 repeats row 0 and there are 3
        // columns, its scores are read from position 0, not from the empty stretch at 6.
        const auto first = values.begin() + std::ptrdiff_t(places.first_row(row) * width);
        GradeReportRow& line = report.rows[row];
        line.scores = GradeReportScores(
            shared, std::vector<std::optional<double>>(first, first + std::ptrdiff_t(width)));
        line.average = plan.average([&first](size_t column) { return first[std::ptrdiff_t(column)]; });
    }
    return report;
}

std::optional<ClassGradeReport> GradeService::build_class_grade_report(const ActorScope& actor,
                                                                       const QString& class_id) const {
    const std::optional<Document> classroom = get_class(actor, class_id);
    if (!classroom)
        return std::nullopt;
    // One class in gives exactly one report out, so front() is there to take.
    GradeReportSummary summary = _reports_of({*classroom});
    ClassGradeReport report = std::move(summary.reports.front());
    // Puts back the id as the caller wrote it, so that the report can be found under that same
    // text.
    report.class_id = class_id;
    return report;
}

GradeReportSummary GradeService::build_grade_reports(const ActorScope& actor, const QString& school_year,
                                                     const QString& semester, const QString& class_id) const {
    std::vector<Document> classes = list_classes(actor, school_year, semester);
    // The id only narrows the list for the year and semester; a class outside them gives an empty
    // summary. An empty id keeps the whole list.
    if (!class_id.isEmpty())
        std::erase_if(classes, [&](const Document& classroom) { return id_text(classroom) != class_id; });
    return _reports_of(classes);
}

GradeReportSummary GradeService::_reports_of(const std::vector<Document>& classes) const {
    // Each collection is read once for all the classes, then grouped here.
    QStringList class_ids;
    Array teacher_ids;
    for (const Document& classroom : classes) {
        class_ids << id_text(classroom);
        // Classes without a teacher are left out of the lookup and get an empty name below.
        if (const Value teacher = classroom.value(u"teacher_id"); !teacher.is_null())
            teacher_ids.push_back(teacher);
    }
    const std::map<QString, std::vector<Document>> rosters = _classes.roster_students(classes, true);
    const std::map<QString, std::vector<Document>> columns = _repo.find_by_classes(class_ids);
    QHash<QString, QString> teacher_names;
    for (const Document& profile : _teacher_profiles.find_by_ids(teacher_ids))
        teacher_names.insert(id_text(profile), profile.value(u"full_name").text());

    // Static because of_class returns a reference: a class without students or columns needs an
    // empty list that outlives the call.
    static const std::vector<Document> none;
    const auto of_class = [](const std::map<QString, std::vector<Document>>& by_class,
                             const QString& id) -> const std::vector<Document>& {
        const auto it = by_class.find(id);
        return it == by_class.end() ? none : it->second;
    };
    // Shared by all the classes, so a day they have in common is formatted once.
    GradeDayTexts days;
    GradeReportSummary summary;
    for (const Document& classroom : classes) {
        const QString id = id_text(classroom);
        const Value teacher = classroom.value(u"teacher_id");
        summary.reports.push_back(
            _report_of(classroom, of_class(rosters, id), of_class(columns, id),
                       teacher.is_null() ? QString() : teacher_names.value(teacher.text()), days));
        const ClassGradeReport& report = summary.reports.back();
        // Counted per class: a student of two classes in the set adds two.
        summary.student_count += qint64(report.rows.size());
        summary.entry_count += qint64(report.entries.size());
    }
    summary.class_count = qint64(summary.reports.size());
    return summary;
}

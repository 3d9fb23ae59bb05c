/*
 * Gets the path of a file to save, from a queue of prepared answers or from the real file dialog.
 * Queue and request log sit in one process-wide state, so what one test leaves there reaches the
 * next until reset() runs. The workbook helper goes through the same entry point and then settles
 * the extension.
 */
#include "views/personnel/save_file_chooser.h"

#include "widgets/file_picker.h"

#include <QFileDialog>

#include <deque>

namespace {

struct SaveChooserState {
    std::deque<QString> answers;
    std::vector<SaveFileChooserSeam::Request> requests;
};

SaveChooserState& save_chooser_state() {
    static SaveChooserState state;
    return state;
}

}  // namespace

void SaveFileChooserSeam::set_next_answer(const QString& path) {
    save_chooser_state().answers.push_back(path);
}

const std::vector<SaveFileChooserSeam::Request>& SaveFileChooserSeam::requests() {
    return save_chooser_state().requests;
}

void SaveFileChooserSeam::reset() {
    save_chooser_state() = {};
}

QString SaveFileChooserSeam::get_save_file_name(QWidget* parent, const QString& title,
                                                const QString& proposed, const QString& filter) {
    SaveChooserState& state = save_chooser_state();
    state.requests.push_back({title, proposed, filter});
    if (!state.answers.empty()) {
        // Copied out first, because pop_front destroys the element.
        const QString answer = state.answers.front();
        state.answers.pop_front();
        return answer;
    }
    // A bare proposed name would open in the program's own folder.
    const QString path = QFileDialog::getSaveFileName(parent, title, file_dialog_start(proposed), filter);
    remember_file_dialog_choice(path);
    return path;
}

QString choose_xlsx_save_path(QWidget* parent, const QString& title, const QString& proposed) {
    QString path =
        SaveFileChooserSeam::get_save_file_name(parent, title, proposed, QStringLiteral("Excel (*.xlsx)"));
    // An empty path stays empty, so a cancelled dialog never turns into a file named ".xlsx".
    // "lop" becomes "lop.xlsx", while "lop.XLSX" is left alone.
    if (!path.isEmpty() && !path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    return path;
}

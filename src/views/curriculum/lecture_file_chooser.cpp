/*
 * Opens the several-files dialog, or hands back a queued list of paths in its place, with queue
 * and request records held in one process-wide state.
 */
#include "views/curriculum/lecture_file_chooser.h"

#include <QFileDialog>

#include <deque>

namespace {

struct ChooserState {
    std::deque<QStringList> answers;
    std::vector<LectureFileChooserSeam::Request> requests;
};

ChooserState& chooser_state() {
    static ChooserState state;
    return state;
}

}  // namespace

void LectureFileChooserSeam::set_next_answer(const QStringList& paths) {
    chooser_state().answers.push_back(paths);
}

const std::vector<LectureFileChooserSeam::Request>& LectureFileChooserSeam::requests() {
    return chooser_state().requests;
}

void LectureFileChooserSeam::reset() {
    chooser_state() = {};
}

QStringList LectureFileChooserSeam::get_open_file_names(QWidget* parent, const QString& title,
                                                        const QString& filter) {
    ChooserState& state = chooser_state();
    state.requests.push_back({title, filter});
    // Queued answers are used up oldest first, one per call. A queued empty list still counts as
    // an answer, so no dialog opens for it.
    if (!state.answers.empty()) {
        const QStringList answer = state.answers.front();
        state.answers.pop_front();
        return answer;
    }
    return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
}

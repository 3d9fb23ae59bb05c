#include "views/lessons/enter_class.h"

ClassDetailTools default_class_detail_tools() {
    // The roster, lecture, schedule, grade, result-image, history and remark
    // dialogs are attached here as they come.
    return {};
}

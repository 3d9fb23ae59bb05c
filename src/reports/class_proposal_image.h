#pragma once

#include "core/value.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

// The printable sheet of a class proposal ("Phiếu đề xuất mở lớp"): the
// center's band, the class name, the students who confirmed, the opening
// details with the weekly slots, and the proposer and decision. It paints
// the map it is given and checks nothing; `status` is printed as it is, so
// callers pass the status's label.

inline constexpr int PROPOSAL_SHEET_WIDTH = 1000;
inline constexpr int PROPOSAL_SHEET_LOGO_SIZE = 72;

// The sheet's height for that many students when the rest of the content is
// short; longer content makes the sheet taller.
int proposal_sheet_base_height(qsizetype student_count);

// Where the painter put things; y values are text baselines.
struct ClassProposalSheetLayout {
    // Left end of the band's texts: past the logo when one is drawn.
    int band_text_x = 0;
    // Empty without a logo.
    QRect logo;
    std::vector<int> student_ys;
    // Empty without slots.
    std::vector<int> slot_ys;
    int decision_heading_y = 0;
    // The last line of the decision block: the status, or the note when there is one.
    int last_line_y = 0;
    int footer_y = 0;
};

struct PaintedClassProposal {
    QImage image;
    ClassProposalSheetLayout layout;
};

// One weekly slot's line: "• Thứ 2  08:00-09:30  — Phòng P1", a room named
// "Phòng …" already printed as it is; at most 90 characters. Throws
// ValidationError when `day_of_week` is no whole number.
QString proposal_slot_line(const Document& slot);

// Paints the sheet off-screen, making a Qt GUI application first when none
// exists. Throws ValidationError when a slot's `day_of_week` is no whole
// number.
PaintedClassProposal paint_class_proposal(const QString& center_name, const QString& center_logo_path,
                                          const Document& proposal);

// Paints the sheet and writes it to `output_path` as image_output_path
// settles it (".png", ".jpg" or ".jpeg" kept in any case, anything else made
// ".png"), in the format its suffix names; returns the path written. Throws
// FileError "Không ghi được file ảnh: " + path when it cannot be written.
QString export_class_proposal_image(const QString& output_path, const QString& center_name,
                                    const QString& center_logo_path, const Document& proposal);

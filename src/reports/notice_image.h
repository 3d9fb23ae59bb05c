#pragma once

#include "models/tuition_notice.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <utility>
#include <vector>

// The tuition notice as a picture: a portrait card 900 pixels wide, sized
// for a phone screen. Every block measures its wrapped texts before drawing,
// so long names, notes or addresses make the picture taller instead of
// overflowing; it is painted on a 4000-pixel canvas and cut to the height
// used.

inline constexpr int NOTICE_WIDTH = 900;
inline constexpr int CANVAS_H = 4000;
inline constexpr int NOTICE_MIN_HEIGHT = 720;

struct NoticeImageOptions {
    // The payment code's text; empty for a notice without a code.
    QString qr_payload{};
    // The center's logo; nothing is drawn when empty or unreadable.
    QString center_logo_path{};
};

// One label and value of a card, with the value's colour.
struct NoticeRow {
    QString label;
    QString value;
    QString colour;
};

// What the notice prints, decided before anything is drawn.
struct NoticeTexts {
    bool exempt = false;
    QString center_name;
    // Address and phone, those given, joined by "  ·  ".
    QString meta_line;
    QString greeting;
    std::vector<NoticeRow> student_rows;
    std::vector<NoticeRow> fee_rows;
    QString total_line;
    QString deadline_line;
    std::vector<NoticeRow> bank_rows;
    QString transfer_note;
    QString code_title;
    // Under the code of an exempt notice; empty otherwise.
    QString code_caption;
    // In place of the code of an exempt notice without one; empty otherwise.
    QString no_code_text;
    QString confirmation;
    QString support_line;
    QString thanks;
};

NoticeTexts notice_texts(const NoticePayload& payload, bool has_code);

// Where the blocks landed on the picture.
struct NoticeLayout {
    int title_x = 0;
    QRect header;
    QRect greeting;
    QRect student_card;
    QRect fee_card;
    QRect total_box;
    QRect deadline_band;
    QRect bank_panel;
    QRect note_box;
    QRect code_panel;
    // Empty without a code.
    QRect qr;
    QRect footer;
};

struct PaintedNotice {
    QImage image;
    NoticeLayout layout;
};

// Paints the notice. Throws ValidationError "Không tải được ảnh QR chuyển
// khoản." when a code is asked for and its image cannot be made.
PaintedNotice paint_tuition_notice(const NoticePayload& payload, const NoticeImageOptions& options = {});

// Paints the notice and writes it to `output_path` as image_output_path
// settles it (".png", ".jpg" or ".jpeg" kept, anything else made ".png"),
// in the format its suffix names; returns the path written. Throws as
// paint_tuition_notice and save_image_file do.
QString export_tuition_notice_image(const QString& output_path, const NoticePayload& payload,
                                    const NoticeImageOptions& options = {});

/*
 * Turns one line of a tuition bill into a printable Vietnamese cash receipt, laid out cell by cell
 * on an Excel sheet. The export first refuses an unpaid line, then settles the date, period and
 * items, and only then opens the workbook. Items pass through resolve, which fills their gaps and
 * yields the amounts that the total adds up. Rows above the table are fixed, while everything
 * below it is placed relative to the row where the table ends. Money reaches the sheet as
 * formatted text, so it is summed here and not by spreadsheet formulas.
 */
#include "reports/tuition_receipt.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "reports/education_journal.h"
#include "reports/excel_style.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "utils/vn_words.h"

#include <QDate>
#include <QDateTime>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The table's header is written at row 14, directly above, so the two must move together. Sheet
// rows and columns count from 1, unlike those of direct libxlsxwriter calls, which count from 0.
constexpr int TABLE_FIRST_ROW = 15;
constexpr int MIN_TABLE_ROWS = 3;
constexpr int RECEIPT_COLUMN_COUNT = 6;
constexpr double RECEIPT_COLUMN_WIDTHS[RECEIPT_COLUMN_COUNT] = {14, 40, 12, 10, 14, 14};
// The first four column widths, 14 + 40 + 12 + 10, for text merged across A to D; FULL_WIDTH adds
// the last two, 14 + 14. Both feed the height estimate, so a changed column width must be carried
// over to them.
constexpr double WIDTH_A_TO_D = 76;
constexpr double FULL_WIDTH = 104;
constexpr uint8_t RECEIPT_PAPER_A4 = 9;

// Receipts group thousands with dots, as Vietnamese paper forms do.
QString money_with_dots(qint64 amount) {
    return format_money(amount).replace(u',', u'.');
}

// Signed overflow is undefined behaviour in C++, so the compiler builtin detects it and the
// largest qint64 takes the place of the result. saturating_sum treats the running total the same
// way.
qint64 saturating_product(qint64 a, qint64 b) {
    qint64 product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::numeric_limits<qint64>::max();
    return product;
}

qint64 saturating_sum(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<qint64>::max();
    return sum;
}

// An item with every left-out value filled in.
struct ResolvedItem {
    QString content;
    QString unit;
    qint64 qty = 1;
    qint64 unit_price = 0;
    qint64 amount = 0;
};

// Fills the gaps of one item. A price of 500000 with quantity 3 and no amount gives an amount of
// 1500000. With only an amount of 900000, the price shown is 900000 too, whatever the quantity.
ResolvedItem resolve(const TuitionReceiptItem& item) {
    ResolvedItem resolved;
    resolved.content = item.content;
    resolved.unit = item.unit.trimmed().isEmpty() ? QStringLiteral("Tháng") : item.unit;
    // A quantity below 1 would turn the amount negative or into nothing.
    resolved.qty = std::max<qint64>(1, read_whole_number(item.qty).value_or(1));
    const bool has_price = !item.unit_price.is_null();
    const bool has_amount = !item.amount.is_null();
    resolved.unit_price = parse_money(has_price ? item.unit_price : item.amount);
    // A given amount is kept as it is and not checked against price times quantity, so a row may
    // carry an agreed sum.
    resolved.amount =
        has_amount ? parse_money(item.amount) : saturating_product(resolved.unit_price, resolved.qty);
    return resolved;
}

// The center's own day of the payment, as the journal dates it: a stored
// instant is a UTC time, and cash taken early in the morning belongs to
// that local day (and, on 1 January, to that year's book).
QDate paid_date_of(const Document& line) {
    // A timestamp is tried before a plain date, because it has to be turned into the local day
    // first. A missing or unreadable value falls through to today, so the receipt still carries a
    // date.
    if (const Value* paid_at = line.find("paid_at")) {
        if (const std::optional<QDateTime> moment = read_journal_time(*paid_at))
            return moment->date();
        if (const std::optional<QDate> date = parse_vn_date(*paid_at))
            return *date;
    }
    return local_today();
}

QString long_date(const QDate& date) {
    return QStringLiteral("Ngày %1 tháng %2 năm %3")
        .arg(two_digits(date.day()), two_digits(date.month()))
        .arg(date.year());
}

QString business_line(const std::optional<Document>& center) {
    QString owner;
    if (center) {
        // The representative comes first, then the center's name; with neither, or with no center
        // at all, dash_if_empty supplies the text.
        owner = trimmed_field(*center, u"representative");
        if (owner.isEmpty())
            owner = trimmed_field(*center, u"name");
    }
    return QStringLiteral("HỘ, CÁ NHÂN KINH DOANH: ") + dash_if_empty(owner.toUpper());
}

// The fonts, alignments and border of the receipt.
struct ReceiptStyles {
    ReportFont normal = font(11, false);
    ReportFont bold = font(11, true);
    ReportFont title = font(18, true);
    ReportFont small = font(10, false);
    ReportAlignment left = align(u"left", u"center", true);
    ReportAlignment center = align(u"center", u"center", true);
    ReportAlignment center_nowrap = align(u"center", u"center", false);
    ReportAlignment right = align(u"right", u"center", true);
    ReportAlignment top_left = align(u"left", u"top", true);
    ReportBorder border{QStringLiteral("thin"), QStringLiteral("000000")};

    static ReportFont font(double size, bool is_bold) {
        ReportFont f;
        f.name = FONT_NAME;
        f.size = size;
        f.bold = is_bold;
        return f;
    }
    static ReportAlignment align(QStringView horizontal, QStringView vertical, bool wrap) {
        return {horizontal.toString(), vertical.toString(), wrap};
    }
};

CellStyle style(const ReportFont& font, const ReportAlignment& alignment,
                const std::optional<ReportBorder>& border = std::nullopt) {
    return CellStyle{font, std::nullopt, alignment, border, QString()};
}

ReportCell receipt_cell(const QString& text, const CellStyle& cell_style) {
    return ReportCell{text, cell_style};
}

}  // namespace

// Excel does not fit row heights to merged cells, so the height is estimated from the text. A line
// is taken to hold 5 percent more characters than the width, and at least 8; text after a line
// break is counted separately. A 100-character line over width 76 gives 79 per line, so 2 lines
// and 15 × 2 + 6 = 36 points.
double estimate_receipt_row_height(const QString& text, double width, double smallest, double largest) {
    if (text.trimmed().isEmpty())
        return smallest;
    const int per_line = std::max(8, int(width * 1.05));
    int lines = 0;
    for (const QString& part : text.split(u'\n')) {
        // An empty part between two line breaks still takes up a line, hence a length of at least
        // 1.
        const qsizetype length = std::max<qsizetype>(1, part.trimmed().size());
        // Adding per_line - 1 before the integer division rounds up: at 42 per line, 42 characters
        // give 1 line and 43 give 2.
        lines += std::max(1, int((length + per_line - 1) / per_line));
    }
    return std::clamp(15.0 * lines + 6, smallest, largest);
}

std::vector<TuitionReceiptItem> build_tuition_receipt_items(const Document& bill, const Document& line) {
    const QString student = trimmed_field(line, u"student_name");
    QString content = QStringLiteral("Học phí tháng %1/%2")
                          .arg(two_digits(read_whole_number(bill["month"]).value_or(0)))
                          .arg(read_whole_number(bill["year"]).value_or(0));
    // Line breaks here drive the row height: short student and class names make 3 lines, which the
    // export turns into 15 × 3 + 6 = 51 points.
    content += u'\n' + (student.isEmpty() ? QStringLiteral("Học viên") : student);
    if (const QString class_name = trimmed_field(bill, u"class_name"); !class_name.isEmpty())
        content += QStringLiteral("\n(") + class_name + u')';

    const qint64 paid = parse_money(line["amount_paid"]);
    // With 300000 paid of 500000 due, the row shows 300000, the money received. The amount due
    // serves other callers only, since the export has already refused a line with nothing paid.
    const qint64 price = paid > 0 ? paid : parse_money(line["amount_due"]);
    return {TuitionReceiptItem{content, QStringLiteral("Tháng"), 1, price, price}};
}

QString export_tuition_cash_receipt(const QString& output_path, const TuitionCashReceiptOptions& options) {
    const Document& bill = options.bill;
    const Document& line = options.line;
    // Checked before the workbook is created, so a refused line starts no output.
    if (parse_money(line["amount_paid"]) <= 0)
        throw ValidationError(
            QStringLiteral("Học viên chưa đóng tiền cho khoản học phí này nên không thể in phiếu thu."));

    const QDate paid_date = paid_date_of(line);
    const qint64 year = read_whole_number(bill["year"]).value_or(paid_date.year());
    const qint64 month = read_whole_number(bill["month"]).value_or(paid_date.month());
    // A list that is given but empty is used as it stands: the table then holds blank rows and the
    // total is 0.
    const std::vector<TuitionReceiptItem> given_items =
        options.items ? *options.items : build_tuition_receipt_items(bill, line);
    std::vector<ResolvedItem> items;
    qint64 total = 0;
    for (const TuitionReceiptItem& item : given_items) {
        items.push_back(resolve(item));
        // The total comes from the resolved amounts, not from amount_paid, so custom items decide
        // what the receipt states.
        total = saturating_sum(total, items.back().amount);
    }
    const QString tax_code = options.center ? trimmed_field(*options.center, u"tax_code") : QString();
    const QString center_address = options.center ? trimmed_field(*options.center, u"address") : QString();
    const QString reason = QStringLiteral("Thu học phí tháng %1/%2").arg(two_digits(month)).arg(year);
    const QString date_text = long_date(paid_date);

    ReportWorkbook book(output_path);
    lxw_worksheet* worksheet = book.add_sheet(QStringLiteral("Phieu thu"));
    ReportSheet sheet(worksheet, book.formats());
    const ReceiptStyles s;
    for (int c = 0; c < RECEIPT_COLUMN_COUNT; ++c)
        worksheet_set_column(worksheet, lxw_col_t(c), lxw_col_t(c), RECEIPT_COLUMN_WIDTHS[c], nullptr);

    // The heading: business, tax code and address, then title and date.
    const QString business = business_line(options.center);
    sheet.put_merged(1, 1, 4, receipt_cell(business, style(s.bold, s.top_left)));
    // The book number follows the year of payment, not the billed year: tuition for 12/2024 paid
    // in January 2025 goes into book 1/2025.
    sheet.put_merged(
        1, 5, 6,
        receipt_cell(QStringLiteral("Quyển số: 1/%1").arg(paid_date.year()), style(s.normal, s.right)));
    sheet.set_height(1, estimate_receipt_row_height(business, WIDTH_A_TO_D, 18));
    const QString tax_line = QStringLiteral("Mã số thuế: ") + dash_if_empty(tax_code);
    sheet.put_merged(2, 1, 4, receipt_cell(tax_line, style(s.normal, s.left)));
    sheet.put_merged(
        2, 5, 6,
        receipt_cell(QStringLiteral("Số: ") + dash_if_empty(trimmed_field(line, u"receipt_number")),
                     style(s.bold, s.right)));
    sheet.set_height(2, estimate_receipt_row_height(tax_line, WIDTH_A_TO_D, 18));
    const QString address_line = QStringLiteral("Địa chỉ: ") + dash_if_empty(center_address);
    sheet.put_merged(3, 1, 6, receipt_cell(address_line, style(s.normal, s.top_left)));
    sheet.set_height(3, estimate_receipt_row_height(address_line, FULL_WIDTH, 18));

    sheet.put_merged(5, 1, 6, receipt_cell(QStringLiteral("PHIẾU THU"), style(s.title, s.center)));
    sheet.set_height(5, 28);
    sheet.put_merged(6, 1, 6, receipt_cell(date_text, style(s.normal, s.center)));

    // The payer and the payment.
    const struct {
        int row;
        QString text;
        double smallest;
    } payer_rows[] = {
        {8,
         QStringLiteral("Họ tên người nộp tiền (Phụ huynh/Học sinh): ") +
             dash_if_empty(trimmed_field(line, u"student_name")),
         20},
        {9, QStringLiteral("Địa chỉ: ") + dash_if_empty(options.payer_address.trimmed()), 18},
        {10, QStringLiteral("Lý do nộp: ") + reason, 18},
    };
    for (const auto& payer_row : payer_rows) {
        sheet.put_merged(payer_row.row, 1, 6, receipt_cell(payer_row.text, style(s.normal, s.top_left)));
        sheet.set_height(payer_row.row,
                         estimate_receipt_row_height(payer_row.text, FULL_WIDTH, payer_row.smallest));
    }
    sheet.put_merged(11, 1, 6,
                     receipt_cell(QStringLiteral("Hình thức thanh toán: ☑ Tiền mặt     ☐ Chuyển khoản"),
                                  style(s.normal, s.left)));
    sheet.put_merged(
        13, 1, 6, receipt_cell(QStringLiteral("Bảng kê chi tiết học phí/dịch vụ:"), style(s.bold, s.left)));

    // The table.
    const QString headers[RECEIPT_COLUMN_COUNT] = {
        QStringLiteral("STT"),         QStringLiteral("Nội dung (Tên khóa học/Học viên)"),
        QStringLiteral("Đơn vị tính"), QStringLiteral("Số lượng"),
        QStringLiteral("Đơn giá"),     QStringLiteral("Thành tiền")};
    for (int c = 0; c < RECEIPT_COLUMN_COUNT; ++c)
        sheet.put(14, c + 1, receipt_cell(headers[c], style(s.bold, s.center, s.border)));
    sheet.set_height(14, 36);

    int row = TABLE_FIRST_ROW;
    for (size_t i = 0; i < items.size(); ++i, ++row) {
        const ResolvedItem& item = items[i];
        sheet.put(row, 1, receipt_cell(QString::number(i + 1), style(s.normal, s.center, s.border)));
        sheet.put(row, 2, receipt_cell(item.content, style(s.normal, s.top_left, s.border)));
        sheet.put(row, 3, receipt_cell(item.unit, style(s.normal, s.center, s.border)));
        sheet.put(row, 4, receipt_cell(QString::number(item.qty), style(s.normal, s.center, s.border)));
        sheet.put(row, 5, receipt_cell(money_with_dots(item.unit_price), style(s.normal, s.right, s.border)));
        sheet.put(row, 6, receipt_cell(money_with_dots(item.amount), style(s.normal, s.right, s.border)));
        // The height follows the content column alone, between 28 and 140 points; 9 lines would
        // need 141 and are held at 140.
        sheet.set_height(row, estimate_receipt_row_height(item.content, RECEIPT_COLUMN_WIDTHS[1], 28, 140));
    }
    // row carries on from the item loop. One item fills row 15, blank rows take 16 and 17, and the
    // total lands on 18. With five items this loop does not run and the total lands on 20.
    for (; row < TABLE_FIRST_ROW + MIN_TABLE_ROWS; ++row) {
        for (int c = 1; c <= RECEIPT_COLUMN_COUNT; ++c)
            sheet.put(row, c, receipt_cell(QString(), style(s.normal, s.center, s.border)));
        sheet.set_height(row, 22);
    }

    // The total, the words and the signatures below the table.
    const int t = row;
    sheet.put_merged(t, 1, 5, receipt_cell(QStringLiteral("TỔNG CỘNG"), style(s.bold, s.center, s.border)));
    sheet.put(t, 6, receipt_cell(money_with_dots(total), style(s.bold, s.right, s.border)));
    sheet.set_height(t, 24);
    const QString words =
        QStringLiteral("Đã nhận đủ số tiền (viết bằng chữ): ") + amount_to_vn_words(total) + u'.';
    sheet.put_merged(t + 2, 1, 6, receipt_cell(words, style(s.normal, s.top_left)));
    sheet.set_height(t + 2, estimate_receipt_row_height(words, FULL_WIDTH, 24));
    sheet.put_merged(t + 4, 4, 6, receipt_cell(date_text, style(s.small, s.center)));

    const struct {
        int first;
        int last;
        QString title;
        bool wrap;
    } signers[] = {
        {1, 1, QStringLiteral("Người lập"), false},
        {2, 2, QStringLiteral("Người nộp tiền"), false},
        {3, 4, QStringLiteral("Thủ quỹ"), false},
        {5, 6, QStringLiteral("Đại diện hộ kinh doanh"), true},
    };
    for (const auto& signer : signers) {
        const ReportCell title =
            receipt_cell(signer.title, style(s.bold, signer.wrap ? s.center : s.center_nowrap));
        const ReportCell hint = receipt_cell(QStringLiteral("(Ký, họ tên)"), style(s.small, s.center_nowrap));
        // libxlsxwriter refuses to merge a single cell, so signers with one column are written
        // with put.
        if (signer.first == signer.last) {
            sheet.put(t + 5, signer.first, title);
            sheet.put(t + 6, signer.first, hint);
        } else {
            sheet.put_merged(t + 5, signer.first, signer.last, title);
            sheet.put_merged(t + 6, signer.first, signer.last, hint);
        }
    }
    sheet.set_height(t + 5, 28);
    // The hint row and the four rows below it get equal heights, which leaves room for handwritten
    // signatures.
    for (int r = t + 6; r <= t + 10; ++r)
        sheet.set_height(r, 18);

    // The page: one A4 portrait page wide, centred, the form and its signatures only.
    worksheet_set_portrait(worksheet);
    worksheet_set_paper(worksheet, RECEIPT_PAPER_A4);
    worksheet_set_margins(worksheet, 0.5, 0.5, 0.5, 0.5);
    // libxlsxwriter takes these two margins through its header and footer options; with no header
    // or footer set, the struct fields are written directly, in inches.
    worksheet->margin_header = 0.2;
    worksheet->margin_footer = 0.2;
    // One page wide; the height of 0 lets a long table run onto further pages instead of shrinking
    // to fit one.
    worksheet_fit_to_pages(worksheet, 1, 0);
    worksheet_center_horizontally(worksheet);
    // Indexes count from 0 here, so the last signature row t + 10 becomes t + 9. With the total on
    // row 18, the area is A1 to F28.
    worksheet_print_area(worksheet, 0, 0, lxw_row_t(t + 10 - 1), lxw_col_t(RECEIPT_COLUMN_COUNT - 1));

    return book.save();
}

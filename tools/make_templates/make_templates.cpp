// Writes the template workbooks that ship in the "mau" folder beside the
// program. The exporters fill fixed cells and rows of these forms, so the
// layout here has to match what they write: the first data row, the header
// cells they overwrite, the total and footer rows. Everything else (wording
// of the headings, fonts, borders, print set-up) is the forms' own look.
//
// Usage: tesmora_make_templates <output folder>
//
// The document's creation time is fixed, so a rerun gives the same bytes.

#include <xlsxwriter.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Book::format() puts this font on every format it creates. The page header and footer strings
// spell the font name out themselves, so a change here has to be repeated in them.
const char* const FONT = "Times New Roman";
// 2025-01-01 00:00:00 UTC.
constexpr time_t FIXED_CREATED = 1735689600;
// Inches: 1.5 cm left for binding, 1 cm right and top, 1.5 cm at the bottom
// for the page number, which sits 0.6 cm from the edge.
constexpr double MARGIN_LEFT = 0.59;
constexpr double MARGIN_RIGHT = 0.39;
// The teaching log replaces this value with a larger one to make room for its page header.
constexpr double MARGIN_TOP = 0.39;
constexpr double MARGIN_BOTTOM = 0.59;
// The teaching log also uses this as the distance of its page header from the top edge.
constexpr double MARGIN_FOOTER = 0.24;
constexpr int PAPER_A4 = 9;

// Four sections split by semicolons: positive, negative, zero, text. 1500000 shows as 1,500,000,
// -1500000 as (1,500,000) and zero as a dash. "_(" and "_)" reserve the width of a parenthesis, so
// positive and negative figures line up, and "* " pads the cell with spaces up to the number.
const char* const MONEY_FORMAT = "_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)";

// The look of a cell. The defaults give centred, wrapped 12 pt text without a border, and callers
// name just the fields that differ. Designated initializers must follow declaration order, so
// moving a field breaks the callers that name it.
struct Style {
    double size = 12;
    bool bold = false;
    bool italic = false;
    uint8_t align = LXW_ALIGN_CENTER;
    uint8_t valign = LXW_ALIGN_VERTICAL_CENTER;
    bool wrap = true;
    bool border = false;
    std::string number_format{};
    // Zero means no fill, so pure black cannot be asked for here.
    lxw_color_t fill = 0;

    // Identity of a style in Book's format cache. A new field that affects the look has to join
    // this tuple, otherwise two styles differing only in that field would share whichever format
    // was created first.
    auto key() const {
        return std::make_tuple(size, bold, italic, align, valign, wrap, border, number_format, fill);
    }
};

// One workbook being written, with its formats shared per distinct style.
class Book {
public:
    // Starts the workbook in memory and sets its properties. The file is written by close(), so
    // each Book has to be closed explicitly; letting it go out of scope writes nothing.
    Book(const std::filesystem::path& path, const char* title) {
        _workbook = workbook_new(path.string().c_str());
        if (_workbook == nullptr)
            throw std::runtime_error("cannot create " + path.string());
        _title = title;
        lxw_doc_properties properties{};
        properties.title = _title.data();
        // Left at zero, this field would make the library stamp the current time, and the output
        // would differ from run to run.
        properties.created = FIXED_CREATED;
        workbook_set_properties(_workbook, &properties);
    }
    // A copy would hold the same workbook pointer, and closing both would free it twice.
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // Sheets appear as tabs in the order of these calls. The workbook owns the returned sheet,
    // which is valid until close(). The name has to obey Excel's rules: at most 31 characters and
    // none of [ ] : * ? / \.
    lxw_worksheet* sheet(const char* name) { return workbook_add_worksheet(_workbook, name); }

    // Returns the format for a style, creating it on first request. The attendance form asks for a
    // format for each of its 20 body cells but ends up with three. Since cells share the result,
    // callers must not modify it: the change would reach every cell with that style. The workbook
    // owns it.
    lxw_format* format(const Style& style) {
        auto found = _formats.find(style.key());
        if (found != _formats.end())
            return found->second;
        lxw_format* format = workbook_add_format(_workbook);
        format_set_font_name(format, FONT);
        format_set_font_size(format, style.size);
        if (style.bold)
            format_set_bold(format);
        if (style.italic)
            format_set_italic(format);
        format_set_align(format, style.align);
        // Left-aligned text inside the grid keeps off the cell's border.
        if (style.border && style.align == LXW_ALIGN_LEFT)
            format_set_indent(format, 1);
        // The second align call does not undo the first: the library keeps horizontal and vertical
        // alignment as separate properties and tells them apart by value.
        format_set_align(format, style.valign);
        if (style.wrap)
            format_set_text_wrap(format);
        if (style.border)
            format_set_border(format, LXW_BORDER_THIN);
        if (!style.number_format.empty())
            format_set_num_format(format, style.number_format.c_str());
        if (style.fill != 0) {
            // With a solid pattern and no foreground colour set, the library paints the cell in
            // the background colour given next.
            format_set_pattern(format, LXW_PATTERN_SOLID);
            format_set_bg_color(format, style.fill);
        }
        _formats.emplace(style.key(), format);
        return format;
    }

    // Writes the file and frees the workbook with all its sheets and formats, whether or not
    // writing succeeds. The pointer is therefore cleared before the error is checked, and no sheet
    // or format obtained from this Book may be used afterwards.
    void close() {
        const lxw_error error = workbook_close(_workbook);
        _workbook = nullptr;
        if (error != LXW_NO_ERROR)
            throw std::runtime_error(lxw_strerror(error));
    }

private:
    lxw_workbook* _workbook = nullptr;
    std::string _title;
    // The key type is taken from Style::key(), so it follows any change to that tuple. The
    // pointers are borrowed from the workbook and die with it in close().
    std::map<decltype(Style{}.key()), lxw_format*> _formats;
};

// CELL expands to two arguments, a zero-based row and column parsed from the name: "B5" becomes 4,
// 1. Direct library calls elsewhere in this program pass those zero-based numbers themselves.
void text(lxw_worksheet* ws, const char* cell, const std::string& value, lxw_format* format) {
    worksheet_write_string(ws, CELL(cell), value.c_str(), format);
}

// RANGE expands to four zero-based arguments, first row and column, then last. The text goes into
// the top left cell and the format onto every cell of the range, which is what draws a border all
// the way round. The range must span at least two cells, as the library refuses to merge one, and
// must not overlap another merge.
void merge(lxw_worksheet* ws, const char* range, const std::string& value, lxw_format* format) {
    worksheet_merge_range(ws, RANGE(range), value.c_str(), format);
}

// Sets widths from column A onwards, in character units. Columns past the end of the list keep the
// default width, and the null format leaves cell formats alone.
void widths(lxw_worksheet* ws, const std::vector<double>& columns) {
    for (size_t i = 0; i < columns.size(); ++i)
        worksheet_set_column(ws, lxw_col_t(i), lxw_col_t(i), columns[i], nullptr);
}

// Takes the row number as the spreadsheet shows it, starting at 1, unlike the library's own calls.
void height(lxw_worksheet* ws, int row1, double points) {
    worksheet_set_row(ws, lxw_row_t(row1 - 1), points, nullptr);
}

// A4, one page wide, centred, rows first_title..last_title (1-based)
// repeated on every page.
void print_setup(lxw_worksheet* ws, bool landscape, int first_title, int last_title) {
    // Settings made here can be overridden by calling the library again afterwards, which the
    // attendance and teaching log forms do for the footer and the margins.
    worksheet_set_paper(ws, PAPER_A4);
    if (landscape)
        worksheet_set_landscape(ws);
    else
        worksheet_set_portrait(ws);
    worksheet_set_margins(ws, MARGIN_LEFT, MARGIN_RIGHT, MARGIN_TOP, MARGIN_BOTTOM);
    worksheet_center_horizontally(ws);
    // One page wide and, through the zero, as many pages tall as the rows need.
    worksheet_fit_to_pages(ws, 1, 0);
    // Passing 0 as first_title leaves out the repeated rows, and last_title is then ignored.
    if (first_title > 0)
        worksheet_repeat_rows(ws, lxw_row_t(first_title - 1), lxw_row_t(last_title - 1));
    lxw_header_footer_options footer{};
    footer.margin = MARGIN_FOOTER;
    // &C starts the centre section, &10 sets the size, &P is the page and &N the page count, so
    // the second of five pages reads "Trang 2/5". Text right after the size must not begin with a
    // digit, or it would be read as part of the size.
    worksheet_set_footer_opt(ws, "&C&\"Times New Roman,Regular\"&10Trang &P/&N", &footer);
}

// Letters for a zero-based column. There is no letter for zero, hence the c - 1 at each step. 0
// gives "A" and 25 gives "Z". For 26, c starts at 27: 26 % 26 gives 'A', c becomes 26 / 26 = 1,
// and a second 'A' goes in front, making "AA".
std::string column_name(int column0) {
    std::string name;
    for (int c = column0 + 1; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), char('A' + (c - 1) % 26));
    return name;
}

// The column counts from 0 but the row from 1: cell_name(6, 8) is "G8".
std::string cell_name(int column0, int row1) {
    return column_name(column0) + std::to_string(row1);
}

// A blank to be filled in. Being a std::string, it lets headings be joined to it with +.
const std::string DOTS = "………………";

// ---------------------------------------------------------------------------
// 8a: student list. Data rows 6..25 in A..J, footer from row 26.

void make_student_list(const std::filesystem::path& folder) {
    Book book(folder / "8a. Mẫu danh sách học viên.xlsx", "Mẫu danh sách học viên");
    lxw_worksheet* ws = book.sheet("Danh sách học viên");

    Style unit{.bold = true, .align = LXW_ALIGN_LEFT};
    Style nation{.bold = true};
    Style motto{.bold = true, .italic = true};
    Style title{.size = 15, .bold = true};
    Style head{.bold = true, .border = true, .fill = 0xF2F2F2};

    // A1 takes the center's name when an export knows it.
    merge(ws, "A1:E1", "TÊN CƠ SỞ: " + DOTS, book.format(unit));
    merge(ws, "F1:J1", "CỘNG HÒA XÃ HỘI CHỦ NGHĨA VIỆT NAM", book.format(nation));
    merge(ws, "F2:J2", "Độc lập - Tự do - Hạnh phúc", book.format(motto));
    merge(ws, "A3:J3", "DANH SÁCH HỌC VIÊN", book.format(title));

    lxw_format* h = book.format(head);
    // The heading takes two rows. Single headings are merged down over both, while the two name
    // groups are merged across row 4 and have their parts in row 5. Only B5, C5, F5 and G5 are
    // free for text there; the other cells of row 5 belong to merges.
    merge(ws, "A4:A5", "STT", h);
    merge(ws, "B4:C4", "Họ và tên học viên", h);
    text(ws, "B5", "Họ và tên đệm", h);
    text(ws, "C5", "Tên", h);
    merge(ws, "D4:D5", "Năm sinh", h);
    merge(ws, "E4:E5", "Trường đang học", h);
    merge(ws, "F4:G4", "Họ và tên phụ huynh", h);
    text(ws, "F5", "Họ và tên đệm", h);
    text(ws, "G5", "Tên", h);
    merge(ws, "H4:H5", "Số điện thoại", h);
    merge(ws, "I4:I5", "Ngày nhập học", h);
    merge(ws, "J4:J5", "Ghi chú", h);

    Style centred{.border = true};
    Style left{.align = LXW_ALIGN_LEFT, .border = true};
    Style date{.border = true, .number_format = "dd/mm/yyyy"};
    // One format per column, A to J in order, so the ninth entry puts the date format on column I.
    // The loop below reads ten entries, so this list and that bound have to change together.
    const std::vector<lxw_format*> row_formats = {
        book.format(centred), book.format(left), book.format(left), book.format(centred),
        book.format(left),    book.format(left), book.format(left), book.format(centred),
        book.format(date),    book.format(left)};
    // Twenty empty rows. A blank cell is stored only because it carries a format; it is what gives
    // the unused rows their borders, alignment and date display.
    for (int row = 6; row <= 25; ++row) {
        height(ws, row, 22);
        for (int col = 0; col < 10; ++col)
            worksheet_write_blank(ws, lxw_row_t(row - 1), lxw_col_t(col), row_formats[size_t(col)]);
    }

    // The footer as the export rebuilds it under the last student; its fourth
    // row stays empty.
    Style plain{.align = LXW_ALIGN_LEFT, .wrap = false};
    Style sign_date{.italic = true, .wrap = false};
    Style sign{.bold = true, .wrap = false};
    merge(ws, "A26:D26", "Danh sách này có …… học viên./.", book.format(plain));
    merge(ws, "H27:J27", "…......, ngày …..tháng …. năm ……", book.format(sign_date));
    merge(ws, "A28:C28", "NGƯỜI LẬP", book.format(sign));
    merge(ws, "H28:J28", "QUẢN LÝ", book.format(sign));

    widths(ws, {6, 20, 10, 9, 22, 18, 9, 14, 13, 20});
    height(ws, 1, 20);
    height(ws, 2, 18);
    height(ws, 3, 32);
    height(ws, 4, 22);
    height(ws, 5, 22);
    print_setup(ws, true, 4, 5);
    // Freezes the five rows above zero-based row 5, so the title and both heading rows stay in
    // view while scrolling.
    worksheet_freeze_panes(ws, 5, 0);
    book.close();
}

// ---------------------------------------------------------------------------
// 8b: attendance report. Title A1 (to T1), session band H2:S2, session
// headings H3:S3, absences T2:T4, students from row 5.

void make_attendance(const std::filesystem::path& folder) {
    Book book(folder / "8b. Mẫu điểm danh học viên.xlsx", "Mẫu điểm danh học viên");
    lxw_worksheet* ws = book.sheet("Điểm danh");

    Style title{.size = 14, .bold = true};
    // The line breaks show because Style wraps text by default. Row 1 is set to 78 points below,
    // 26 for each of the three lines.
    merge(ws, "A1:T1",
          "DANH SÁCH ĐIỂM DANH LỚP ……………… | THÁNG …. NĂM ……\n"
          "Ca học/Giờ học: ……………… | Chương trình: ………………\n"
          "Giáo viên phụ trách: ………………",
          book.format(title));

    lxw_format* head = book.format({.size = 10, .bold = true, .border = true, .fill = 0xF2F2F2});
    // This heading is three rows deep, rows 2 to 4. Plain columns are merged down through all
    // three; the name group takes row 2, and its two parts are merged over rows 3 and 4.
    merge(ws, "A2:A4", "STT", head);
    merge(ws, "B2:C2", "Họ và tên học viên", head);
    merge(ws, "B3:B4", "Họ và tên đệm", head);
    merge(ws, "C3:C4", "Tên", head);
    merge(ws, "D2:D4", "Năm sinh", head);
    merge(ws, "E2:E4", "Phụ huynh", head);
    merge(ws, "F2:F4", "Số điện thoại", head);
    merge(ws, "G2:G4", "Ngày nhập học", head);
    merge(ws, "H2:S2", "Điểm danh theo từng buổi học", head);
    merge(ws, "T2:T4", "Số buổi vắng", head);

    lxw_format* session = book.format({.size = 9, .bold = true, .border = true, .fill = 0xF2F2F2});
    // Row 4 stays without a merge under the sessions: a month with more
    // sessions than columns widens the band and unmerges what lies there.
    for (int col = 7; col <= 18; ++col) {
        // Row and column are zero-based here: 2 is row 3, 3 is row 4, and columns 7 to 18 are H to
        // S, twelve sessions.
        worksheet_write_string(ws, 2, lxw_col_t(col), "Ngày", session);
        worksheet_write_blank(ws, 3, lxw_col_t(col), head);
    }

    Style body{.size = 11, .border = true};
    Style body_left{.size = 11, .align = LXW_ALIGN_LEFT, .border = true};
    Style body_bold{.size = 11, .bold = true, .border = true};
    for (int col = 0; col <= 19; ++col) {
        // Columns B and E are left-aligned, T, the absence count, is bold, and the rest are
        // centred. Only row 5 is formatted in this form.
        const Style& style = (col == 1 || col == 4) ? body_left : col == 19 ? body_bold : body;
        worksheet_write_blank(ws, 4, lxw_col_t(col), book.format(style));
    }

    // These seven widths cover A to G. The twelve session columns H to S then share one width, and
    // T gets its own.
    widths(ws, {6, 18, 14, 8, 20, 14, 13});
    worksheet_set_column(ws, 7, 18, 11, nullptr);
    worksheet_set_column(ws, 19, 19, 12, nullptr);
    height(ws, 1, 78);
    height(ws, 2, 22);
    height(ws, 3, 42);
    height(ws, 4, 20);
    height(ws, 5, 22);
    print_setup(ws, true, 1, 4);
    lxw_header_footer_options footer{};
    footer.margin = MARGIN_FOOTER;
    // Has to come after print_setup(), whose plain footer it replaces. The page number is repeated
    // in the centre section because setting a footer discards the previous one entirely; the left
    // section adds the key to the attendance marks.
    worksheet_set_footer_opt(ws,
                             "&L&\"Times New Roman,Italic\"&10X: có học   P: nghỉ phép   T: học thử   "
                             "để trống: vắng&C&\"Times New Roman,Regular\"&10Trang &P/&N",
                             &footer);
    worksheet_freeze_panes(ws, 4, 0);
    book.close();
}

// ---------------------------------------------------------------------------
// 9b: teaching log. Headings in row 1, lessons in rows 2..49 (A..G), footer
// from row 50 with "GIÁO VIÊN" in its third row and the name three below.

void make_teaching_log(const std::filesystem::path& folder) {
    Book book(folder / "9b.Mẫu sổ theo doi dạy học (phần ghi).xlsx", "Mẫu sổ theo dõi dạy học");
    lxw_worksheet* ws = book.sheet("Sổ theo dõi dạy học");

    lxw_format* head = book.format({.bold = true, .border = true, .fill = 0xF2F2F2});
    const std::vector<std::string> headings = {
        "Buổi", "Ngày dạy", "Ca dạy", "Sĩ số", "Nội dung bài dạy", "Nhận xét của giáo viên", "Ký tên"};
    for (size_t col = 0; col < headings.size(); ++col)
        worksheet_write_string(ws, 0, lxw_col_t(col), headings[col].c_str(), head);
    height(ws, 1, 34);

    lxw_format* centred = book.format({.border = true});
    lxw_format* left = book.format({.align = LXW_ALIGN_LEFT, .border = true});
    for (int row = 2; row <= 49; ++row) {
        height(ws, row, 40);
        // The lesson number is the row less one: row 2 holds 1 and row 49 holds 48.
        worksheet_write_number(ws, lxw_row_t(row - 1), 0, row - 1, centred);
        for (int col = 1; col <= 6; ++col)
            worksheet_write_blank(ws, lxw_row_t(row - 1), lxw_col_t(col),
                                  (col == 4 || col == 5) ? left : centred);
    }

    lxw_format* sign_date = book.format({.italic = true, .wrap = false});
    lxw_format* sign = book.format({.bold = true, .wrap = false});
    // Same style as sign_date, so the cache returns the same format. The separate name just states
    // its use.
    lxw_format* hint = book.format({.italic = true, .wrap = false});
    // Row 50 stays empty as a gap. The rows below are tied together: "GIÁO VIÊN" in 52 and the
    // name cell in 55 have to move as a pair.
    merge(ws, "E51:G51", "…......, ngày …..tháng …. năm ……", sign_date);
    merge(ws, "B52:D52", "XÁC NHẬN CỦA QUẢN LÝ", sign);
    merge(ws, "F52:G52", "GIÁO VIÊN", sign);
    merge(ws, "B53:D53", "(Ký, ghi rõ họ tên)", hint);
    merge(ws, "F53:G53", "(Ký, ghi rõ họ tên)", hint);
    // The export writes the teacher's name here, three rows under "GIÁO VIÊN".
    merge(ws, "F55:G55", "", sign);

    widths(ws, {7, 12, 13, 7, 42, 32, 12});
    print_setup(ws, true, 1, 1);
    // The log's own title lives in the page header: row 1 already holds the
    // headings and the export writes from row 2.
    lxw_header_footer_options header{};
    header.margin = MARGIN_FOOTER;
    worksheet_set_header_opt(ws, "&C&\"Times New Roman,Bold\"&14SỔ THEO DÕI DẠY HỌC", &header);
    // Must follow print_setup(), which sets all four margins. The header starts 0.24 inches down
    // and its 14 pt line takes about 0.19 more, ending near 0.43, beyond the usual top margin of
    // 0.39; without the larger value it would run into the heading row.
    worksheet_set_margins(ws, MARGIN_LEFT, MARGIN_RIGHT, 0.79, MARGIN_BOTTOM);
    worksheet_freeze_panes(ws, 1, 0);
    book.close();
}

// ---------------------------------------------------------------------------
// Stock movement report: sheets "Nhập", "Xuất", "Tồn (Nhập-Xuất)"; header
// cells A1, A3, A4; headings in rows 6 and 7; data rows 8..19; total row 20.

struct StockSheet {
    // Describes one stock sheet. headings, widths and kinds run in parallel, one entry per column,
    // and the number of headings decides how many columns are drawn. The sheets are initialized by
    // position, so the order of these fields matters.
    const char* name;
    const char* title;
    const char* range_line;
    std::vector<std::string> headings;
    std::vector<double> widths;
    // Per column: 'n' sequence, 't' centred text, 'l' left text, 'q' quantity, 'm' money.
    std::string kinds;
    // Column indexes here and in total_columns count from 0. Each total column must also have an
    // entry in kinds, which selects the format of its sum.
    int total_label_column;
    std::vector<int> total_columns;
};

void make_stock_sheet(Book& book, const StockSheet& spec) {
    lxw_worksheet* ws = book.sheet(spec.name);
    const int columns = int(spec.headings.size());
    // Letter of the last column, so the title merges fit each sheet: ten headings give "J", eight
    // give "H".
    const std::string last = column_name(columns - 1);

    merge(ws, ("A1:" + column_name(4) + "1").c_str(), "CƠ SỞ DẠY HỌC: " + DOTS + "\nĐịa chỉ: " + DOTS,
          book.format({.bold = true, .align = LXW_ALIGN_LEFT}));
    merge(ws, ("A3:" + last + "3").c_str(), spec.title, book.format({.size = 15, .bold = true}));
    merge(ws, ("A4:" + last + "4").c_str(), spec.range_line, book.format({.italic = true}));
    height(ws, 1, 36);
    height(ws, 3, 26);
    height(ws, 4, 20);

    lxw_format* head = book.format({.bold = true, .border = true, .fill = 0xF2F2F2});
    lxw_format* index = book.format({.size = 10, .italic = true, .border = true, .fill = 0xF2F2F2});
    for (int col = 0; col < columns; ++col) {
        worksheet_write_string(ws, 5, lxw_col_t(col), spec.headings[size_t(col)].c_str(), head);
        // Column numbers under the headings, from "(1)" up to "(10)" on the widest sheet.
        const std::string number = "(" + std::to_string(col + 1) + ")";
        worksheet_write_string(ws, 6, lxw_col_t(col), number.c_str(), index);
    }
    height(ws, 6, 34);
    height(ws, 7, 16);

    std::vector<lxw_format*> formats;
    // Kinds 'n' and 't' match none of the tests and keep the centred default. Quantities are
    // centred too, with thousands separators; only money is aligned right.
    for (char kind : spec.kinds) {
        Style style{.border = true};
        if (kind == 'l')
            style.align = LXW_ALIGN_LEFT;
        if (kind == 'q')
            style.number_format = "#,##0";
        if (kind == 'm') {
            style.align = LXW_ALIGN_RIGHT;
            style.number_format = MONEY_FORMAT;
        }
        formats.push_back(book.format(style));
    }
    for (int row = 8; row <= 19; ++row) {
        height(ws, row, 20);
        for (int col = 0; col < columns; ++col)
            worksheet_write_blank(ws, lxw_row_t(row - 1), lxw_col_t(col), formats[size_t(col)]);
    }

    lxw_format* total_text = book.format({.bold = true, .border = true, .fill = 0xF2F2F2});
    lxw_format* total_money = book.format({.bold = true,
                                           .align = LXW_ALIGN_RIGHT,
                                           .border = true,
                                           .number_format = MONEY_FORMAT,
                                           .fill = 0xF2F2F2});
    lxw_format* total_quantity =
        book.format({.bold = true, .border = true, .number_format = "#,##0", .fill = 0xF2F2F2});
    height(ws, 20, 22);
    // The whole total row gets fill and border first. The label and the sums are written
    // afterwards because a later write to a cell replaces the earlier one; the other way round
    // they would be wiped.
    for (int col = 0; col < columns; ++col)
        worksheet_write_blank(ws, 19, lxw_col_t(col), total_text);
    worksheet_write_string(ws, 19, lxw_col_t(spec.total_label_column), "Tổng cộng ", total_text);
    for (int col : spec.total_columns) {
        // Function 9 is a sum that skips rows hidden by a filter. Column 6 gives
        // "=SUBTOTAL(9,G8:G19)". The bounds repeat the data rows of the loop above and have to
        // follow if those change.
        const std::string formula = "=SUBTOTAL(9," + cell_name(col, 8) + ":" + cell_name(col, 19) + ")";
        const bool money = spec.kinds[size_t(col)] == 'm';
        worksheet_write_formula(ws, 19, lxw_col_t(col), formula.c_str(),
                                money ? total_money : total_quantity);
    }

    // Signatures under the total: single cells without merges, so nothing
    // depends on where inserted rows push them.
    lxw_format* sign_date = book.format({.italic = true, .wrap = false});
    lxw_format* sign = book.format({.bold = true, .wrap = false});
    lxw_format* hint = book.format({.italic = true, .wrap = false});
    const int right = columns - 2;
    worksheet_write_string(ws, 21, lxw_col_t(right), "…......, ngày …..tháng …. năm ……", sign_date);
    worksheet_write_string(ws, 22, 1, "NGƯỜI LẬP BIỂU", sign);
    worksheet_write_string(ws, 22, lxw_col_t(right), "QUẢN LÝ", sign);
    worksheet_write_string(ws, 23, 1, "(Ký, ghi rõ họ tên)", hint);
    worksheet_write_string(ws, 23, lxw_col_t(right), "(Ký, ghi rõ họ tên)", hint);

    widths(ws, spec.widths);
    print_setup(ws, true, 6, 7);
    worksheet_freeze_panes(ws, 7, 0);
}

void make_stock_report(const std::filesystem::path& folder) {
    Book book(folder / "Xuất nhập tồn.xlsx", "Báo cáo Xuất – Nhập – Tồn");
    const char* range = "Từ ngày ……/……/………… đến ngày ……/……/…………";
    // The three calls put three sheets into one workbook, in this tab order. Here column 2, the
    // goods' name, takes the total label, and only column 6, the amount, is summed.
    make_stock_sheet(book, {"Nhập",
                            "PHIẾU THEO DÕI NHẬP HÀNG HÓA",
                            range,
                            {"STT", "Ngày nhập", "Tên hàng hóa", "Đơn vị tính", "Số lượng", "Đơn giá",
                             "Thành tiền", "Nhà cung cấp", "Người nhận hàng", "Ghi chú"},
                            {6, 12, 28, 10, 10, 14, 16, 22, 16, 22},
                            "ntltqmmlll",
                            2,
                            {6}});
    make_stock_sheet(book, {"Xuất",
                            "PHIẾU THEO DÕI XUẤT HÀNG HÓA",
                            range,
                            {"STT", "Ngày xuất", "Tên hàng hóa", "Đơn vị tính", "Số lượng", "Đơn giá",
                             "Thành tiền", "Người nhận", "Ghi chú"},
                            {6, 12, 28, 10, 10, 14, 16, 22, 24},
                            "ntltqmmll",
                            2,
                            {6}});
    // Without a date column everything after the first moves one place left, so the label goes to
    // column 1. Two columns are summed: 3 is of kind 'q' and gets the quantity format, 5 is 'm'
    // and gets the money format.
    make_stock_sheet(book, {"Tồn (Nhập-Xuất)",
                            "PHIẾU BÁO CÁO TỒN HÀNG HÓA",
                            "Thời điểm báo cáo: Ngày ……/……/………… — Kỳ: ………………",
                            {"STT", "Tên hàng hóa", "Đơn vị tính", "Số lượng tồn", "Đơn giá", "Thành tiền",
                             "Kiểm đếm thực tế", "Ghi chú"},
                            {6, 30, 10, 12, 14, 16, 14, 26},
                            "nltqmmtl",
                            1,
                            {3, 5}});
    book.close();
}

// ---------------------------------------------------------------------------
// Education business journal "SỔ S1a": header A1, A5, A6, A7; headings in
// rows 9 and 10; entries in rows 11..25; total row 26; signature I28..I31.

void make_journal(const std::filesystem::path& folder) {
    Book book(folder / "FILE SỔ NHẬT KÝ GIÁO DỤC.xlsx", "Sổ nhật ký kinh doanh giáo dục");
    lxw_worksheet* ws = book.sheet("SỔ S1a");

    // Three lines in a block of three 20-point rows, aligned to the top so that the first line is
    // level with the form number on the right.
    merge(ws, "A1:E3", "HỘ, CÁ NHÂN KINH DOANH: " + DOTS + "\nMã số thuế: " + DOTS + "\nĐịa chỉ: " + DOTS,
          book.format({.bold = true, .align = LXW_ALIGN_LEFT, .valign = LXW_ALIGN_VERTICAL_TOP}));
    merge(ws, "G1:I1", "Mẫu số S1a-HKD", book.format({.bold = true}));
    merge(ws, "A5:I5", "SỔ NHẬT KÝ KINH DOANH GIÁO DỤC NĂM ….", book.format({.size = 15, .bold = true}));
    merge(ws, "A6:I6", "Địa điểm kinh doanh: " + DOTS, book.format({.align = LXW_ALIGN_LEFT}));
    merge(ws, "A7:I7", "Kỳ kê khai: " + DOTS, book.format({.align = LXW_ALIGN_LEFT}));
    // Aligned right without wrapping, so a long text would run left into the empty H8.
    text(ws, "I8", "Đơn vị tính: đồng",
         book.format({.italic = true, .align = LXW_ALIGN_RIGHT, .wrap = false}));
    height(ws, 1, 20);
    height(ws, 2, 20);
    height(ws, 3, 20);
    height(ws, 5, 26);

    lxw_format* head = book.format({.bold = true, .border = true, .fill = 0xF2F2F2});
    lxw_format* index = book.format({.size = 10, .italic = true, .border = true, .fill = 0xF2F2F2});
    const std::vector<std::string> headings = {
        "STT",       "Ngày tháng",       "Họ và tên người nộp tiền", "Lớp",
        "Diễn giải", "Số hiệu chứng từ", "Loại hoạt động",           "Số tiền",
        "Ghi chú"};
    const std::vector<std::string> letters = {"A", "B", "C", "D", "E", "F", "G", "1", "H"};
    for (size_t col = 0; col < headings.size(); ++col) {
        worksheet_write_string(ws, 8, lxw_col_t(col), headings[col].c_str(), head);
        worksheet_write_string(ws, 9, lxw_col_t(col), letters[col].c_str(), index);
    }
    height(ws, 9, 36);
    height(ws, 10, 16);

    // Entries align to the top, so when a long description wraps, the other cells of the row stay
    // level with its first line. The number format must not be null, since it is turned into a
    // std::string.
    auto data = [&](uint8_t align, const char* number_format) {
        return book.format({.align = align,
                            .valign = LXW_ALIGN_VERTICAL_TOP,
                            .border = true,
                            .number_format = number_format});
    };
    const std::vector<lxw_format*> row_formats = {
        data(LXW_ALIGN_CENTER, ""), data(LXW_ALIGN_CENTER, "dd/mm/yyyy"),
        data(LXW_ALIGN_LEFT, ""),   data(LXW_ALIGN_CENTER, ""),
        data(LXW_ALIGN_LEFT, ""),   data(LXW_ALIGN_CENTER, ""),
        data(LXW_ALIGN_CENTER, ""), data(LXW_ALIGN_CENTER, "#,##0"),
        data(LXW_ALIGN_LEFT, "")};
    for (int row = 11; row <= 25; ++row) {
        height(ws, row, 21);
        for (int col = 0; col < 9; ++col)
            worksheet_write_blank(ws, lxw_row_t(row - 1), lxw_col_t(col), row_formats[size_t(col)]);
    }

    merge(ws, "A26:G26", "Tổng cộng", book.format({.bold = true, .border = true, .fill = 0xF2F2F2}));
    // H26, zero-based row 25 and column 7, sums the entry rows 11 to 25. The range is written out,
    // so changing the number of entry rows means changing it, the total row and the signature rows
    // together.
    worksheet_write_formula(
        ws, 25, 7, "=SUBTOTAL(9,H11:H25)",
        book.format({.bold = true, .border = true, .number_format = "#,##0", .fill = 0xF2F2F2}));
    // Continues the total row's fill and border under the notes column.
    worksheet_write_blank(ws, 25, 8, book.format({.border = true, .fill = 0xF2F2F2}));
    height(ws, 26, 22);

    const std::vector<std::string> signature = {"Ngày ... tháng ... năm ...", "NGƯỜI ĐẠI DIỆN HỘ KINH DOANH/",
                                                "CÁ NHÂN KINH DOANH", "(Ký, họ tên, đóng dấu)"};
    lxw_format* sign = book.format({.bold = true, .wrap = false});
    for (size_t i = 0; i < signature.size(); ++i) {
        // The library counts rows from 0 and height() from 1, hence 27 + i here and 28 + i below.
        // The four lines land in I28 to I31.
        worksheet_write_string(ws, lxw_row_t(27 + i), 8, signature[i].c_str(), sign);
        height(ws, int(28 + i), 18);
    }

    widths(ws, {6, 12, 24, 10, 34, 18, 13, 15, 32});
    print_setup(ws, true, 9, 10);
    worksheet_freeze_panes(ws, 10, 0);
    book.close();
}

}  // namespace

// Exit codes: 2 for a wrong argument count, 1 when a step throws, 0 when all the workbooks are
// written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder(argv[1]);
        // An existing folder is not an error. The folder has to be there before the first workbook
        // closes, because the library does not create directories.
        std::filesystem::create_directories(folder);
        // The five calls are independent of each other, but the first one to throw ends the run:
        // workbooks already closed stay on disk and the later ones are not written.
        make_student_list(folder);
        make_attendance(folder);
        make_teaching_log(folder);
        make_stock_report(folder);
        make_journal(folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

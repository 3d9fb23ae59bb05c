/*
 * Builds VietQR payment payloads and checks them against full strings, then draws one as a QR
 * image and decodes it again. A payload is a chain of fields, each a two-digit tag, a two-digit
 * length and the value, closed by a CRC over everything before its four digits. Most tests change
 * one option of example() and look at which fields appear.
 */
#include "reports/vietqr.h"
#include "core/errors.h"
#include "support/qr_reader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString EXAMPLE_NOTE = QStringLiteral("NguyenVanA_0900000000_Toan10");
const QString EXAMPLE_HOLDER = QStringLiteral("TRUNG TÂM ABC");

// The holder has accents and spaces, and the note is 28 characters long, so the default payload
// already covers folding to TRUNGTAMABC and cutting to 25.
VietQrOptions example(const Value& amount = 1'500'000, const QString& note = EXAMPLE_NOTE) {
    return {.bank_bin = QStringLiteral("970400"),
            .account_number = QStringLiteral("0123456789"),
            .amount = amount,
            .transfer_note = note,
            .account_holder = EXAMPLE_HOLDER};
}

// Returns an empty string when the payload is accepted, so comparing with an expected message
// fails in that case. Other exception types pass through and fail the test.
QString message_of(const VietQrOptions& options) {
    try {
        build_vietqr_payload(options);
    } catch (const ValidationError& error) {
        return error.message();
    }
    return {};
}

// The CRC written at the end matches the text before it.
bool crc_holds(const QString& payload) {
    // Only the four digits are cut off. The tag and length "6304" remain, because the CRC covers
    // them too.
    const QString body = payload.left(payload.size() - 4);
    return body.endsWith(QStringLiteral("6304")) &&
           payload.right(4) == QStringLiteral("%1")
                                   .arg(crc16_ccitt_false(body.toLatin1()), 4, 16, QLatin1Char('0'))
                                   .toUpper();
}

}  // namespace

TEST(VietQrTest, CrcHasTheStandardCheckValue) {
    EXPECT_EQ(crc16_ccitt_false("123456789"), 0x29B1);
    // With no input the register keeps its starting value.
    EXPECT_EQ(crc16_ccitt_false(""), 0xFFFF);
}

// An amount changes two places: the field after the version reads 010212 instead of 010211, and
// tag 54 appears after the currency. In 5407 followed by 1500000, 07 is the number of digits.
TEST(VietQrTest, PayloadsMatchTheWorkedExamplesByteForByte) {
    EXPECT_EQ(
        build_vietqr_payload(example()),
        QStringLiteral(
            "00020101021238540010A00000072701240006970400011001234567890208QRIBFTTA5303704540715000005802VN"
            "5911TRUNGTAMABC62290825NguyenVanA_0900000000_Toa6304696C"));
    EXPECT_EQ(
        build_vietqr_payload(example(0, {})),
        QStringLiteral("00020101021138540010A00000072701240006970400011001234567890208QRIBFTTA53037045802VN"
                       "5911TRUNGTAMABC63046C25"));
    // Without holder and note, tags 59 and 62 are left out.
    const QString bare = build_vietqr_payload(
        {.bank_bin = QStringLiteral("970400"), .account_number = QStringLiteral("0123456789")});
    EXPECT_TRUE(bare.startsWith(
        QStringLiteral("00020101021138540010A00000072701240006970400011001234567890208QRIBFTTA"
                       "53037045802VN6304")));
    // 6 + 6 + 58 for the account field, 7 for the currency, 6 for the country and 8 for the CRC
    // make 91.
    EXPECT_EQ(bare.size(), 91);
    EXPECT_TRUE(crc_holds(bare));
}

TEST(VietQrTest, AmountsAndFieldsAreReadAsTheBanksExpect) {
    const QString static_prefix = QStringLiteral("000201010211");
    // Zero, empty, negative, null and unreadable amounts all mean that the payer enters the sum.
    for (const Value& amount :
         {Value(0), Value(QString()), Value(-5), Value(), Value(QStringLiteral("abc"))}) {
        const QString payload = build_vietqr_payload(example(amount));
        EXPECT_TRUE(payload.startsWith(static_prefix)) << payload.toStdString();
        EXPECT_FALSE(
            payload.contains(QStringLiteral("5303704"
                                            "54")))
            << payload.toStdString();
    }
    const QString one = build_vietqr_payload(example(1));
    EXPECT_TRUE(one.startsWith(QStringLiteral("000201010212")));
    EXPECT_TRUE(
        one.contains(QStringLiteral("5303704"
                                    "54011"
                                    "5802VN")));

    const QString reference = build_vietqr_payload(example());
    // Takes the options by value, so each change starts from a fresh example.
    const auto with = [](VietQrOptions options, auto change) {
        change(options);
        return build_vietqr_payload(options);
    };
    // Separators are dropped from both numbers, and a bank code longer than six digits keeps its
    // first six.
    EXPECT_EQ(with(example(), [](auto& o) { o.bank_bin = QStringLiteral("970-400"); }), reference);
    EXPECT_EQ(with(example(), [](auto& o) { o.bank_bin = QStringLiteral("97040012"); }), reference);
    EXPECT_EQ(with(example(), [](auto& o) { o.account_number = QStringLiteral("0123 456.789"); }), reference);

    // A holder or note that folds to nothing leaves its tag out.
    const QString symbols = with(example(), [](auto& o) {
        o.account_holder = QStringLiteral("— !!! 中文 —");
        o.transfer_note = QStringLiteral("*** ...");
    });
    // The country directly followed by the CRC tag proves that nothing stands between them; the
    // last four characters are taken from the payload itself, as their value doesn't matter here.
    EXPECT_TRUE(symbols.endsWith(QStringLiteral("5802VN6304") + symbols.right(4)));
    // A note of 28 characters keeps its first 25.
    EXPECT_TRUE(reference.contains(QStringLiteral("0825NguyenVanA_0900000000_Toa6304")));
}

TEST(VietQrTest, RefusesWhatTheFormatCannotCarry) {
    const QString missing = QStringLiteral("Thiếu mã ngân hàng (BIN) hoặc số tài khoản.");
    // Five digits are too few for a bank code. An account without a single digit, as in the next
    // check, counts as missing.
    EXPECT_EQ(message_of({.bank_bin = QStringLiteral("97040"), .account_number = QStringLiteral("0123")}),
              missing);
    EXPECT_EQ(
        message_of({.bank_bin = QStringLiteral("970400"), .account_number = QStringLiteral("không có")}),
        missing);
    EXPECT_EQ(message_of({}), missing);

    // Lengths are two digits: 55 account digits fill the template to 99, one more cannot be written.
    const QString longest =
        build_vietqr_payload({.bank_bin = QStringLiteral("970400"), .account_number = QString(55, u'7')});
    EXPECT_TRUE(longest.contains(QStringLiteral("3899")));
    EXPECT_TRUE(crc_holds(longest));
    EXPECT_EQ(message_of({.bank_bin = QStringLiteral("970400"), .account_number = QString(56, u'7')}),
              QStringLiteral("Số tài khoản quá dài (tối đa 55 chữ số)."));
}

TEST(VietQrTest, CrcIsAlwaysFourDigits) {
    // Some note gives a CRC below 0x1000; it is written with its leading zero.
    QString low;
    // Each number changes the note and with it the CRC. The search stops at the first one starting
    // with 0; about one in sixteen should, so 2000 tries are ample.
    for (int n = 0; n < 2000 && low.isEmpty(); ++n) {
        const QString payload = build_vietqr_payload(example(1, QStringLiteral("HP%1").arg(n)));
        if (payload.at(payload.size() - 4) == u'0')
            low = payload;
    }
    ASSERT_FALSE(low.isEmpty());
    EXPECT_TRUE(crc_holds(low));
    EXPECT_LT(crc16_ccitt_false(low.left(low.size() - 4).toLatin1()), 0x1000);
}

TEST(VietQrTest, QrImageDecodesBackToThePayload) {
    const QString payload = build_vietqr_payload(example());
    const QImage image = generate_qr_image(payload);
    // 8 pixels a module, 2 modules of quiet border on each side, a QR size of 17 + 4 × version modules.
    ASSERT_EQ(image.width(), image.height());
    ASSERT_EQ(image.width() % 8, 0);
    // Takes off the border, two modules on each of two sides.
    const int modules = image.width() / 8 - 4;
    EXPECT_EQ((modules - 17) % 4, 0);
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::white));
    // Two border modules of 8 pixels put the symbol's first module at 16, and that corner of the
    // finder pattern is dark.
    EXPECT_EQ(QColor(image.pixel(16, 16)), QColor(Qt::black));

    EXPECT_TRUE(qr_png_bytes(payload).startsWith("\x89PNG"));
    QTemporaryDir dir;
    // The folder doesn't exist yet and has an accented name, so saving must create it and handle
    // the Unicode path.
    const QString path = dir.filePath(QStringLiteral("mã/qr.png"));
    EXPECT_EQ(save_qr_png(payload, path), path);
    EXPECT_EQ(decode_qr(path), payload);
}

// What the helper hands polkit for the authentication dialog: whatever bytes
// a program's path or an account's name holds, an agent that writes the text
// to a terminal or reads it as markup shows visible characters that say only
// what they are, and never more than the bound.

#include <QtTest>

#include "helper/ShownText.h"

namespace {

// The bytes go in as a string_view with an explicit size, and the result is copied back by its
// size, so an embedded NUL (see the "NUL, tab and DEL" row) reaches ShownText and survives. The
// default bound of 200 leaves every row of the first table uncut.
QByteArray Shown(const QByteArray& bytes, int maxLength = 200)
{
    const std::string text = ShownText(std::string_view(bytes.constData(), bytes.size()), maxLength);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

class ShownTextTest : public QObject {
    Q_OBJECT

private slots:
    void everyCharacterIsVisible_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("a plain path") << QByteArray("/usr/bin/python3.11") << QByteArray("/usr/bin/python3.11");
        QTest::newRow("letters of other scripts")
            << QByteArray("/opt/çalışan/サーバ") << QByteArray("/opt/çalışan/サーバ");
        // Escaping CR and LF keeps the whole path on one shown line, so text after a newline
        // cannot pose as a separate message.
        QTest::newRow("a forged line")
            << QByteArray("x\n==== AUTHENTICATION COMPLETE ====\r\n")
            << QByteArray("x\\x0a==== AUTHENTICATION COMPLETE ====\\x0d\\x0a");
        QTest::newRow("terminal escapes") << QByteArray("a\x1b[2J\x1b]0;t\x07" "b")
                                          << QByteArray("a\\x1b[2J\\x1b]0;t\\x07b");
        QTest::newRow("NUL, tab and DEL") << QByteArray("a\0b\tc\x7f", 6) << QByteArray("a\\x00b\\x09c\\x7f");
        QTest::newRow("C1 controls: CSI and NEL") << QByteArray("a\xc2\x9b" "2Jb\xc2\x85") << QByteArray("a\\u009b2Jb\\u0085");
        QTest::newRow("direction override") << QByteArray("evil\xe2\x80\xaetxt.exe")
                                            << QByteArray("evil\\u202etxt.exe");
        QTest::newRow("direction isolates and marks")
            << QByteArray("\xe2\x81\xa6" "a\xe2\x81\xa9\xe2\x80\x8f") << QByteArray("\\u2066a\\u2069\\u200f");
        QTest::newRow("invisible characters")
            << QByteArray("a\xe2\x80\x8b" "b\xef\xbb\xbf" "c\xc2\xad" "d\xe3\x85\xa4")
            << QByteArray("a\\u200bb\\ufeffc\\u00add\\u3164");
        QTest::newRow("line and paragraph separators")
            << QByteArray("a\xe2\x80\xa8" "b\xe2\x80\xa9") << QByteArray("a\\u2028b\\u2029");
        QTest::newRow("tag characters past the basic plane")
            << QByteArray("a\xf3\xa0\x80\x81") << QByteArray("a\\ue0001");
        QTest::newRow("markup") << QByteArray("<b>big</b> & <span foreground='red'>")
                                << QByteArray("&lt;b&gt;big&lt;/b&gt; &amp; &lt;span foreground='red'&gt;");
        // Escaping & as well keeps an entity typed in a path from being shown as the character it
        // names.
        QTest::newRow("an entity stays as typed") << QByteArray("&lt;") << QByteArray("&amp;lt;");
        QTest::newRow("a backslash cannot pass for an escape")
            << QByteArray("a\\x1b\\") << QByteArray("a\\\\x1b\\\\");
        QTest::newRow("bytes that are not UTF-8") << QByteArray("corvalis\xff\xfe") << QByteArray("corvalis\\xff\\xfe");
        // Each byte of a cut, overlong, surrogate or out-of-range sequence becomes its own \xNN,
        // and decoding resumes at the following byte, so 'b' is kept.
        QTest::newRow("a cut sequence, then text") << QByteArray("a\xe2\x80" "b") << QByteArray("a\\xe2\\x80b");
        QTest::newRow("an overlong slash") << QByteArray("a\xc0\xaf" "b") << QByteArray("a\\xc0\\xafb");
        QTest::newRow("an encoded surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xed\\xa0\\x80");
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray("\\xf4\\x90\\x80\\x80");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void everyCharacterIsVisible()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, shown);
        QCOMPARE(Shown(bytes), shown);
    }

    // The bound counts output characters, and the middle is replaced by U+2026. For example, 11
    // letters with a bound of 10 give 5 + 1 + 4 = 10. With a bound of 12, the escaped "ab" + four
    // \x1b + "cd" (20 characters) gives "ab\x1b" + 1 + "cd" = 9, because a second whole escape
    // would overrun 12.
    void longTextIsCut_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("as long as the bound") << QByteArray("abcdefghij") << 10 << QByteArray("abcdefghij");
        QTest::newRow("one past the bound") << QByteArray("abcdefghijk") << 10 << QByteArray("abcde\u2026hijk");
        QTest::newRow("a long folder keeps both ends")
            << QByteArray("/home/" + QByteArray(4000, 'd') + "/bin") << 21 << QByteArray("/home/dddd\u2026dddddd/bin");
        QTest::newRow("escapes are never cut")
            << QByteArray("ab\x1b\x1b\x1b\x1b" "cd") << 12 << QByteArray("ab\\x1b\u2026cd");
        QTest::newRow("letters of several bytes count once")
            << QByteArray("ççççççç") << 5 << QByteArray("çç\u2026çç");
    }

    void longTextIsCut()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, maxLength);
        QFETCH(QByteArray, shown);
        const QByteArray text = Shown(bytes, maxLength);
        QCOMPARE(text, shown);
        // The bound is checked as UTF-16 length of the decoded result. It is a ceiling, because
        // keeping escapes whole can leave fewer characters.
        QVERIFY(QString::fromUtf8(text).size() <= maxLength);
    }

    // Whatever the bytes, the text is valid UTF-8 without a control or
    // markup character: what the bus carries and an agent shows as it is.
    void anyBytesGiveSafeText()
    {
        // Every byte value is put in order, so lead bytes meet wrong followers and stray
        // continuations. After them come valid encodings of NEL, an override, an isolate, the BOM
        // and U+10FFFF.
        QByteArray bytes;
        for (int value = 0; value < 256; ++value)
            bytes += static_cast<char>(value);
        for (const char32_t c : {0x85, 0x202E, 0x2066, 0xFEFF, 0x10FFFF})
            bytes += QString::fromUcs4(&c, 1).toUtf8();
        // A bound this large keeps the text uncut, so every character that comes out is checked.
        const QByteArray text = Shown(bytes, 100000);
        // A stateless decoder reports through hasError any byte of the output that is not valid
        // UTF-8.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(text);
        QVERIFY(!decoder.hasError());
        for (const QChar c : decoded) {
            // This rejects C0 controls, DEL and the C1 range 0x80 to 0x9F.
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7F && (c.unicode() < 0x80 || c.unicode() > 0x9F),
                     qPrintable(QString::number(c.unicode(), 16)));
            QVERIFY(c != '<' && c != '>');
            // The format category holds direction marks, isolates, the BOM and zero-width
            // characters; line and paragraph separators are checked by their own categories.
            QVERIFY(c.category() != QChar::Other_Format && c.category() != QChar::Separator_Line
                    && c.category() != QChar::Separator_Paragraph);
        }
    }
};

QTEST_GUILESS_MAIN(ShownTextTest)
#include "tst_shown_text.moc"

// The UTF-8 to UTF-16 conversion of program paths.

#include <QtTest>

#include "platform/linux/Utf8.h"

using platform::linuxos::Utf8ToUtf16;

// Both slots feed the same check from data tables: one covers text that must convert unchanged,
// the other covers bytes that must turn into U+FFFD.
class Utf8Test : public QObject {
    Q_OBJECT

private slots:
    // The rows reach each encoded length and its edges. U+0080, U+0800 and U+10000 are the
    // smallest two-, three- and four-byte values, and U+10FFFF is the largest, so a lead-byte
    // range that is off by one fails here.
    void convertsWellFormedText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("ASCII") << QByteArray("/usr/bin/tutucu") << QStringLiteral("/usr/bin/tutucu");
        QTest::newRow("two bytes: Turkish letters") << QByteArray("\xC4\x9F\xC3\xA7\xC5\x9E\xC4\xB0")
                                                    << QString::fromUtf16(u"ğçŞİ");
        QTest::newRow("three bytes") << QByteArray("\xE2\x82\xAC") << QString::fromUtf16(u"€");
        // One four-byte sequence must become two UTF-16 units (a surrogate pair), so the expected
        // QString has length two, not one.
        QTest::newRow("four bytes: a surrogate pair") << QByteArray("\xF0\x9F\x8C\x9F")
                                                      << QString::fromUtf16(u"\U0001F31F");
        QTest::newRow("last code point") << QByteArray("\xF4\x8F\xBF\xBF") << QString::fromUtf16(u"\U0010FFFF");
        QTest::newRow("smallest of each length")
            << QByteArray("\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80") << QString::fromUtf16(u"\u0080\u0800\U00010000");
    }
    void convertsWellFormedText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // The bytes go through std::string into Utf8ToUtf16, and the std::u16string result is
        // wrapped as a QString, so a failure shows the two texts side by side.
        QCOMPARE(QString::fromStdU16String(Utf8ToUtf16(bytes.toStdString())), text);
    }

    // Replacement is per byte, not per bad sequence. For example, "\xE2\x82" followed by 'a' gives
    // two U+FFFD and then 'a'. Overlong, surrogate and past-U+10FFFF forms are rejected byte by
    // byte too, so the four bytes F4 90 80 80 give four replacements.
    void replacesEachBadByte_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("byte 0xFF") << QByteArray("a\xFF" "b") << QString::fromUtf16(u"a\uFFFDb");
        QTest::newRow("stray continuation") << QByteArray("\x80" "a") << QString::fromUtf16(u"\uFFFDa");
        QTest::newRow("cut before another character") << QByteArray("\xE2\x82" "a")
                                                       << QString::fromUtf16(u"\uFFFD\uFFFDa");
        QTest::newRow("cut at the end") << QByteArray("a\xF0\x9F\x8C") << QString::fromUtf16(u"a\uFFFD\uFFFD\uFFFD");
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QString::fromUtf16(u"\uFFFD\uFFFD");
        QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF")
                                              << QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD");
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                       << QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD\uFFFD");
        QTest::newRow("five-byte lead") << QByteArray("\xF8\x88\x80\x80\x80")
                                        << QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
        // After a bad byte, decoding starts again at the next byte, so a valid two-byte letter
        // right after 0xFF still converts.
        QTest::newRow("good text resumes") << QByteArray("\xFF\xC4\x9F") << QString::fromUtf16(u"\uFFFDğ");
    }
    void replacesEachBadByte()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdU16String(Utf8ToUtf16(bytes.toStdString())), text);
    }
};

QTEST_GUILESS_MAIN(Utf8Test)
#include "tst_processes_utf8.moc"

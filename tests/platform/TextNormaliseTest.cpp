#include <gtest/gtest.h>

#include "platform/TextNormalise.h"

namespace zarvo {
namespace {

TEST(Normalise, FoldsCaseAccentsPunctuationAndSpaces) {
    struct Case {
        const char* text;
        const char* normalised;
    };
    const Case cases[] = {
        {"Café\u2019s  Résumé-2024.pdf", "cafe's resume 2024 pdf"},
        {"Straße", "strasse"},
        {"STRASSE \u1E9E", "strasse ss"},
        {"İstanbul photos", "istanbul photos"},
        {"John\u2019s report", "john's report"},
        {"", ""},
        {"?!… -- ()", ""},
        {"  tabs\tand\nnewlines\r\n", "tabs and newlines"},
        {"Фото Отпуск", "фото отпуск"},
        {"사진 파일", "사진 파일"},
        {"budget_2024 (v2).xlsx", "budget 2024 v2 xlsx"},
        {"ab\xff"
         "cd",
         "ab cd"},
        {"rock'n'roll", "rock'n'roll"},
        {"\x01"
         "fr",
         "fr"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalise(c.text), c.normalised) << c.text;
}

TEST(Normalise, SplitsHiraganaTextAtEveryChangeOfScript) {
    EXPECT_EQ(normalise("写真のファイル"), "写真 の ファイル");
    EXPECT_EQ(normalise("私の写真、昨日。"), "私 の 写真 昨日");
    EXPECT_EQ(normalise("東京でとった写真"), "東京 でとった 写真");
    // Latin letters are not Hiragana, so they join the kanji run they touch.
    EXPECT_EQ(normalise("PDFのファイル"), "pdf の ファイル");
}

TEST(Normalise, SplitsOtherUnspacedScriptsIntoDictionaryWords) {
    // Chinese and katakana-only Japanese go through the word break iterator and its dictionaries.
    EXPECT_EQ(normalise("我的照片"), "我的 照片");
    EXPECT_EQ(normalise("去年的照片，北京"), "去年 的 照片 北京");
    EXPECT_EQ(normalise("ファイル"), "ファイル");
    // Thai: the dictionary splits the words, then the tone mark, which is neither letter nor number,
    // breaks ภาพถ่าย in two.
    EXPECT_EQ(normalise("ภาพถ่ายแมว"), "ภาพถ าย แมว");
}

TEST(Normalise, ScriptsWrittenWithoutSpaces) {
    for (const char* text : {"写真", "ファイル", "の", "㐀", "ภาพ", "report 照片"})
        EXPECT_TRUE(isUnspaced(text)) << text;
    for (const char* text : {"", "사진", "report", "фото", "φωτο", "صورة", "\xff"})
        EXPECT_FALSE(isUnspaced(text)) << text;
}

}  // namespace
}  // namespace zarvo

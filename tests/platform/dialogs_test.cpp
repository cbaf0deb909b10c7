/*
 * Tests the file dialogs without showing any: a scripted service stands in for the real one, hands
 * out queued answers in order and records each request. The tests then compare what clsDialog
 * returns, what it leaves in the shared SaveFilterFirst, and what the service was asked. Filter
 * parsing and the completion of saved names are called directly, with no service installed by the
 * test.
 */
#include "platform/dialogs.h"

#include <gtest/gtest.h>

namespace melvora {
namespace {

// The service is global to the program, so each test installs its own script and puts the previous
// service back afterwards.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto s = std::make_unique<ScriptedFileDialogService>();
        // Taken before the move, which leaves s empty; the pointer is good only while the scripted
        // service stays installed.
        script = s.get();
        previous = setFileDialogService(std::move(s));
    }
    void TearDown() override { setFileDialogService(std::move(previous)); }
    ScriptedFileDialogService* script = nullptr;
    std::unique_ptr<FileDialogService> previous;
};

TEST(FilterText, FinalBarIsOptionalAndPatternsReachQt)
{
    struct Case { QString text; QStringList qt; };
    // Descriptions and patterns alternate between bars. The brackets Qt needs are rebuilt from the
    // pattern part, so "Sound" with "*.wav;*.mp3" becomes "Sound (*.wav *.mp3)", and a pattern
    // already in the description is not doubled.
    const Case cases[] = {
        {QStringLiteral("SNG(*.sng)|*.sng"), {QStringLiteral("SNG (*.sng)")}},
        {QStringLiteral("Score Files (*.sng) |*.sng|"), {QStringLiteral("Score Files (*.sng)")}},
        {QStringLiteral("Melvora Score(*.sng)|*.sng|Midi(*.mid)|*.mid"),
         {QStringLiteral("Melvora Score (*.sng)"), QStringLiteral("Midi (*.mid)")}},
        {QStringLiteral("Sound|*.wav;*.mp3|"), {QStringLiteral("Sound (*.wav *.mp3)")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qtNameFilters(parseFilter(c.text)), c.qt) << c.text.toStdString();
    }
    // Parsing keeps the description as written; the tidying seen above belongs to qtNameFilters.
    EXPECT_EQ(parseFilter(QStringLiteral("Keys(*.key)|*.key"))[0].description, QStringLiteral("Keys(*.key)"));
}

TEST_F(DialogsTest, SaveDialogReportsFirstFilterAndCancel)
{
    const QString filter = QStringLiteral("Melvora Score(*.sng)|*.sng|Midi(*.mid)|*.mid");
    // The number is the filter chosen in the dialog, counted from 1. Answers are used up in the
    // order queued, so the four calls below must keep this order.
    script->queueAnswer(QStringLiteral("/Music/Tune"), 1);
    script->queueAnswer(QStringLiteral("/Music/Tune"), 2);
    script->queueCancel(1);
    script->queueCancel(2);
    clsDialog d;
    // The name comes back with the chosen file type's extension.
    EXPECT_EQ(d.SaveDialog(nullptr, filter, QStringLiteral("Save music file"), QString()),
              QStringLiteral("/Music/Tune.sng"));
    EXPECT_EQ(SaveFilterFirst, 1);
    EXPECT_EQ(d.SaveDialog(nullptr, filter, QStringLiteral("Save music file"), QString()),
              QStringLiteral("/Music/Tune.mid"));
    // The second filter was chosen, so the flag drops to 0; it is 1 only for the first.
    EXPECT_EQ(SaveFilterFirst, 0);
    // A cancelled dialog still reports the filter it ended with.
    EXPECT_EQ(d.SaveDialog(nullptr, filter, QString(), QString()), QString());
    EXPECT_EQ(SaveFilterFirst, 1);
    EXPECT_EQ(d.SaveDialog(nullptr, filter, QString(), QString()), QString());
    EXPECT_EQ(SaveFilterFirst, 0);
    ASSERT_EQ(script->shown().size(), 4u);
    EXPECT_EQ(script->shown()[0].kind, FileDialogRequest::Save);
    EXPECT_EQ(script->shown()[0].title, QStringLiteral("Save music file"));
    EXPECT_EQ(script->shown()[0].filters.size(), 2u);
}

TEST_F(DialogsTest, PathsComeBackUnchangedWithoutNulOrLengthLimit)
{
    // 316 characters in all, and the upper-case extension must survive too.
    const QString longPath = QStringLiteral("/Music/") + QString(300, QLatin1Char('A')) + QStringLiteral("/Tune.SNG");
    script->queueAnswer(longPath);
    script->queueAnswer(QStringLiteral("/C/Music/Tune.SNG"));
    // The name is cut at the NUL: what follows is the tail of a longer name, and only "/a.mp3"
    // comes back.
    script->queueAnswer(QStringLiteral("/a.mp3") + QChar(0) + QStringLiteral("ame.mp3"));
    clsDialog d;
    EXPECT_EQ(d.OpenDialog(nullptr, QStringLiteral("Score Files (*.sng) |*.sng|"), QStringLiteral("Open Score File"), QString()),
              longPath);
    EXPECT_EQ(d.OpenDialog(nullptr, QStringLiteral("SNG|*.sng"), QString(), QString()), QStringLiteral("/C/Music/Tune.SNG"));
    // SaveDialog1, unlike SaveDialog, must leave this flag as it was.
    const int16_t before = SaveFilterFirst;
    EXPECT_EQ(d.SaveDialog1(nullptr, QStringLiteral("MP3|*.mp3"), QString(), QString(), QStringLiteral("/music/longname.mp3")),
              QStringLiteral("/a.mp3"));
    EXPECT_EQ(SaveFilterFirst, before);
    // The suggested name reaches the dialog whole.
    EXPECT_EQ(script->shown()[2].fileName, QStringLiteral("/music/longname.mp3"));
}

// The name a save dialog hands back: the chosen file type's extension added
// where the name lacks it; nothing added where the caller completes the name
// itself or the file type is no single extension.
TEST(SavedName, TheChosenFileTypeCompletesTheName)
{
    FileDialogRequest r;
    r.kind = FileDialogRequest::Save;
    r.filters = parseFilter(QStringLiteral("Melvora Score(*.sng)|*.sng|Midi(*.mid)|*.mid|Sound|*.wav;*.mp3|All|*"));
    struct Case { const char* typed; int filter; bool confirm; const char* handed; };
    // Case is ignored when looking for the extension, and outer spaces are trimmed. Another type's
    // ending counts as part of the name: "lamb.sng" saved as filter 2 becomes "lamb.sng.mid".
    // Filters 3 and 4 offer two patterns and a bare "*", so neither adds anything, and an empty
    // name stays empty.
    const Case cases[] = {
        {"/m/lamb", 1, true, "/m/lamb.sng"},
        {"/m/lamb", 2, true, "/m/lamb.mid"},
        {"/m/Lamb.SNG", 1, true, "/m/Lamb.SNG"},
        {"/m/lamb.sng", 2, true, "/m/lamb.sng.mid"},
        {"/m/lamb.v2", 1, true, "/m/lamb.v2.sng"},
        {" /m/lamb ", 1, true, "/m/lamb.sng"},
        {"/m/lamb", 3, true, "/m/lamb"},
        {"/m/lamb", 4, true, "/m/lamb"},
        {"/m/lamb", 1, false, "/m/lamb"},
        {"", 1, true, ""},
    };
    for (const Case& c : cases) {
        r.confirmReplace = c.confirm;
        EXPECT_EQ(savedFileName(r, QString::fromLatin1(c.typed), c.filter), QString::fromLatin1(c.handed))
            << c.typed << " " << c.filter;
    }
}

} // namespace
} // namespace melvora

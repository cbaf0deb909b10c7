// The layers of the source tree point down only: a file may include its own
// folder and the folders below it, never one above. (CMake enforces the same
// through what each library links; this test names the offending line.)
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// Each folder with the folders it may include besides itself.
const std::map<QString, std::set<QString>>& below()
{
    static const std::map<QString, std::set<QString>> b = {
        {"platform", {}},
        {"backends", {"platform"}},
        {"song", {"platform"}},
        {"framework", {"platform"}},
        {"scorelayout", {"song", "platform"}},
        {"songui", {"song", "framework", "platform"}},
        {"composer", {"songui", "song", "framework", "platform"}},
        {"synth", {"composer", "songui", "song", "framework", "platform"}},
        {"recording", {"composer", "songui", "song", "framework", "platform"}},
        {"score", {"composer", "scorelayout", "songui", "song", "framework", "platform"}},
        {"tutorial", {"score", "recording", "synth", "composer", "scorelayout", "songui", "song", "framework", "platform"}},
        {"app", {"tutorial", "score", "recording", "synth", "composer", "scorelayout", "songui", "song", "framework",
                 "platform", "backends"}},
    };
    return b;
}

// "folder/file.h:12 includes other/" for every include that points up, in
// every form: "other/x.h", <other/x.h>, "../other/x.h", "./other/x.h".
QStringList upwardIncludes(const QString& srcDir)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[\"<](?:\\.\\.?/)*([a-z]+)/"));
    QStringList out;
    QDirIterator it(srcDir, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(srcDir).relativeFilePath(path);
        const QString folder = rel.section('/', 0, 0);
        const auto allowed = below().find(folder);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            out << rel + QStringLiteral(": unreadable");
            continue;
        }
        int line = 0;
        while (!f.atEnd()) {
            ++line;
            const auto m = include.match(QString::fromUtf8(f.readLine()));
            if (!m.hasMatch()) continue;
            const QString target = m.captured(1);
            if (target == folder || !below().count(target)) continue;   // its own, or not ours (<sys/stat.h>)
            if (allowed == below().end() || !allowed->second.count(target))
                out << QStringLiteral("%1:%2 includes %3/").arg(rel).arg(line).arg(target);
        }
    }
    return out;
}

TEST(Layering, NoFileIncludesAFolderAboveItsOwn)
{
    const QString src = QStringLiteral(MELVORA_SOURCE_DIR "/src");
    ASSERT_TRUE(QDir(src).exists());
    EXPECT_EQ(upwardIncludes(src).join('\n').toStdString(), "");
}

TEST(Layering, AnUpwardIncludeIsFoundInEveryForm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("song"));
    QFile f(dir.filePath("song/model.cpp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#include \"song/songstate.h\"\n"
            "#include \"platform/basic.h\"\n"
            "#include <sys/stat.h>\n"
            "#include <gtest/gtest.h>\n"
            "#include \"songui/setupwindow.h\"\n"
            "#include <composer/menuholder.h>\n"
            "#include \"../score/scorewindow.h\"\n"
            "  #  include \"./framework/tooltip.h\"\n"
            "#include \"../../tutorial/wizard.h\"\n"
            "#include \"../song/songfile.h\"\n"
            "#include <platform/clock.h>\n");
    f.close();
    EXPECT_EQ(upwardIncludes(dir.path()),
              (QStringList{"song/model.cpp:5 includes songui/", "song/model.cpp:6 includes composer/",
                           "song/model.cpp:7 includes score/", "song/model.cpp:8 includes framework/",
                           "song/model.cpp:9 includes tutorial/"}));
}

} // namespace
